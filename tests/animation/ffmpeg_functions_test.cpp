#include "ffmpeg_functions.h"

#include <gtest/gtest.h>

namespace crossfade {
namespace {

// The sonames made from the headers' version macros open the libraries of those headers:
// each reports the version its header says (the library and its -dev package are one version).
TEST(FfmpegFunctions, LoadTheLibrariesOfTheHeadersTheProgramIsBuiltWith)
{
    const FfmpegFunctions& ffmpeg = Ffmpeg();
    EXPECT_EQ(ffmpeg.avutil_version(), unsigned{LIBAVUTIL_VERSION_INT});
    EXPECT_EQ(ffmpeg.avcodec_version(), unsigned{LIBAVCODEC_VERSION_INT});
    EXPECT_EQ(ffmpeg.avformat_version(), unsigned{LIBAVFORMAT_VERSION_INT});
    EXPECT_EQ(ffmpeg.swscale_version(), unsigned{LIBSWSCALE_VERSION_INT});
    // Filled once: the same table at every call, libswscale's the same in both.
    EXPECT_EQ(&Ffmpeg(), &ffmpeg);
    EXPECT_EQ(Swscale().sws_scale, ffmpeg.sws_scale);
}

}  // namespace
}  // namespace crossfade
