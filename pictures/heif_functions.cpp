/*
 * Binds libheif at run time, taking the soname from the header's version and the pointers from one
 * macro list.
 */
#include "heif_functions.h"

#include "shared_library.h"

#include <libheif/heif_version.h>

namespace crossfade {

std::string HeifSoname()
{
    // The top byte is the major version: 0x01110000 gives 1.
    return "libheif.so." + std::to_string((LIBHEIF_NUMERIC_VERSION >> 24) & 0xFF);
}

const HeifFunctions& Heif()
{
    // An exception leaves this static uninitialised, so a later call runs the lambda again.
    static const HeifFunctions functions = [] {
        const SharedLibrary library(HeifSoname());
        HeifFunctions table;
#define CROSSFADE_BIND_HEIF_FUNCTION(name) table.name = library.Function<decltype(&::name)>(#name);
        CROSSFADE_HEIF_FUNCTIONS(CROSSFADE_BIND_HEIF_FUNCTION)
#undef CROSSFADE_BIND_HEIF_FUNCTION
        return table;
    }();
    return functions;
}

}  // namespace crossfade
