/*
 * Cuts an executable's path down to its bare name and evens out the case to make a title.
 */
#include "application_title.h"

#include <cstddef>

namespace crossfade {

std::string ApplicationTitleFor(std::string_view executablePath)
{
    std::string_view name = executablePath;
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    // The first dot cuts, so "a.b.c" gives "a" and ".a" an empty title.
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos)
        name = name.substr(0, dot);

    std::string title(name);
    // Starting at 1 leaves the first character as it is: "MyApp" becomes "Myapp".
    for (std::size_t index = 1; index < title.size(); ++index) {
        if (title[index] >= 'A' && title[index] <= 'Z')
            title[index] = static_cast<char>(title[index] - 'A' + 'a');
    }
    return title;
}

}  // namespace crossfade
