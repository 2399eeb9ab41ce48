/*
 * Checks the arithmetic that picks a target size apart from the resampling that fills it. The size
 * cases run through one table, with a side that was not asked for as an empty optional. The pixel
 * checks then give ScalePicture sizes written out by hand, so a wrong size rule cannot hide or
 * cause a failure there. Pixels are read straight from the scan lines, three bytes each.
 */
#include "picture_scale.h"

#include "animation_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace crossfade {
namespace {

struct SizeCase {
    const char* name;
    PictureSize pictures;
    std::optional<int> width;
    std::optional<int> height;
    PictureSize scaled;
};

// With one side given the other follows from the aspect, and a side that would vanish is held at
// 1: 4000 x 3 at width 100 gives 3 * 100 / 4000 = 0.075, so 1.
TEST(ScaledSize, OneSideKeepsTheAspectAndNeverEnlargesBothGiveExactlyThatSize)
{
    const SizeCase kCases[] = {
        {"NeitherKeepsThePictures", {1920, 1080}, std::nullopt, std::nullopt, {1920, 1080}},
        {"WidthKeepsTheAspect", {1920, 1080}, 640, std::nullopt, {640, 360}},
        {"HeightKeepsTheAspect", {1920, 1080}, std::nullopt, 540, {960, 540}},
        {"RoundedToNearest", {1921, 1081}, 640, std::nullopt, {640, 360}},  // 360.1
        {"NeverBelowOnePixel", {4000, 3}, 100, std::nullopt, {100, 1}},
        {"LargerWidthLeavesThemAsTheyAre", {320, 240}, 640, std::nullopt, {320, 240}},
        {"LargerHeightLeavesThemAsTheyAre", {320, 240}, std::nullopt, 480, {320, 240}},
        {"BothStretchAsAsked", {1920, 1080}, 500, 500, {500, 500}},
        {"BothMayEnlarge", {320, 240}, 640, 480, {640, 480}},
    };
    for (const SizeCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ScaledSize(row.pictures, row.width, row.height), row.scaled);
    }
}

TEST(ScalePicture, HalvingIsTheMeanOfEachBlockAndAFlatColourStaysExact)
{
    const TBitmap gradient = test::GradientPicture(64, 48);
    const TBitmap half = ScalePicture(gradient, {32, 24});
    ASSERT_EQ(half.Width(), 32);
    ASSERT_EQ(half.Height(), 24);
    int worst = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += gradient.ScanLine(2 * y + dy)[3 * (2 * x + dx) + c];
                // Adding 2 before dividing by 4 rounds the mean to nearest: a block summing to 7
                // expects 2, where plain division would give 1.
                worst = std::max(worst, std::abs(half.ScanLine(y)[3 * x + c] - (sum + 2) / 4));
            }
    EXPECT_LE(worst, 1) << "a box average, within libswscale's rounding";

    const TBitmap flat(37, 23, TPixelFormat::pf24bit, 0x5A);
    // Both sides shrunk, both doubled, and the height alone changed.
    for (const PictureSize size : {PictureSize{20, 11}, PictureSize{74, 46}, PictureSize{37, 9}}) {
        const TBitmap scaled = ScalePicture(flat, size);
        EXPECT_TRUE(test::SamePixels(scaled, TBitmap(size.width, size.height, TPixelFormat::pf24bit, 0x5A)))
            << size.width << " x " << size.height << ": no detour through another colour space";
    }
    EXPECT_TRUE(ScalePicture(gradient, {64, 48}).SharesPixelsWith(gradient)) << "the same size is the picture";
}

}  // namespace
}  // namespace crossfade
