/*
 * Checks how a picture's fractional size becomes whole pixels, with neither side above 4096 or
 * below 1.
 */
#include "metafile_raster.h"

#include <gtest/gtest.h>

namespace crossfade {
namespace {

struct SizeCase {
    const char* name;
    double width, height;
    PixelSize expected;
};

TEST(PictureSizeFor, RoundsAndScalesDownPastTheLimit)
{
    // One factor scales both sides, set by the longer: 8000 x 4000 is multiplied by 4096/8000 =
    // 0.512, giving 4096 x 2048.
    const SizeCase kCases[] = {
        {"WholePixels",         40, 20,      {40, 20}},
        {"RoundsToNearest",     39.6, 20.4,  {40, 20}},
        {"NeverBelowOnePixel",  100, 0.2,    {100, 1}},
        {"AtTheLimit",          4096, 4096,  {4096, 4096}},
        {"WiderThanTheLimit",   8000, 4000,  {4096, 2048}},
        {"TallerThanTheLimit",  1000, 16384, {250, 4096}},
        {"FarPastTheLimit",     1e12, 1,     {4096, 1}},  // the short side is kept at a pixel
    };
    for (const SizeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PictureSizeFor(c.width, c.height), c.expected);
    }
}

}  // namespace
}  // namespace crossfade
