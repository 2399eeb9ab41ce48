/*
 * Fills the tables of FFmpeg function pointers by looking up each listed name in its library, and
 * keeps each finished table in a function-local static.
 */
#include "ffmpeg_functions.h"

#include "shared_library.h"

namespace crossfade {

// Expects locals named `functions` and `library` where it is expanded.
#define CROSSFADE_BIND_FUNCTION(name) functions.name = library.Function<decltype(&::name)>(#name);

namespace {

void BindSwscale(SwscaleFunctions& functions)
{
    // The pointers outlive this local object, so its destruction must leave the library mapped.
    const SharedLibrary library(kSwscaleSoname);
    CROSSFADE_SWSCALE_FUNCTIONS(CROSSFADE_BIND_FUNCTION)
}

FfmpegFunctions LoadFfmpeg()
{
    FfmpegFunctions functions;
    {
        const SharedLibrary library(kAvutilSoname);
        CROSSFADE_AVUTIL_FUNCTIONS(CROSSFADE_BIND_FUNCTION)
    }
    {
        const SharedLibrary library(kAvcodecSoname);
        CROSSFADE_AVCODEC_FUNCTIONS(CROSSFADE_BIND_FUNCTION)
    }
    {
        const SharedLibrary library(kAvformatSoname);
        CROSSFADE_AVFORMAT_FUNCTIONS(CROSSFADE_BIND_FUNCTION)
    }
    // FfmpegFunctions derives from SwscaleFunctions, so the same binder fills its base part.
    BindSwscale(functions);
    return functions;
}

}  // namespace

const SwscaleFunctions& Swscale()
{
    // A throw leaves the static uninitialised, which is why a later call runs the lambda again.
    static const SwscaleFunctions functions = [] {
        SwscaleFunctions table;
        BindSwscale(table);
        return table;
    }();
    return functions;
}

const FfmpegFunctions& Ffmpeg()
{
    static const FfmpegFunctions functions = LoadFfmpeg();
    return functions;
}

}  // namespace crossfade
