/*
 * Splits paths by text alone, without asking the file system, and folds ASCII case; the path
 * functions return views into the caller's characters, so a result must not outlive them.
 */
#include "path_parts.h"

namespace crossfade {

namespace {

char AsciiLower(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view PathFileName(std::string_view path) noexcept
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view PathFolder(std::string_view path) noexcept
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return ".";
    // Cutting at index 0 would leave an empty folder for "/a.png".
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string_view PathExtension(std::string_view path) noexcept
{
    const std::string_view name = PathFileName(path);
    const std::size_t dot = name.rfind('.');
    // A leading dot counts: ".png" gives "png", and "a." gives an empty extension.
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

std::string AsciiLowered(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = AsciiLower(c);
    return lowered;
}

bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lowerCase) noexcept
{
    // Equal lengths keep the index below within both views.
    if (text.size() != lowerCase.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only `text` is folded, so a capital in `lowerCase` never matches.
        if (AsciiLower(text[i]) != lowerCase[i])
            return false;
    }
    return true;
}

}  // namespace crossfade
