#include "gif_encoder.h"

#include "animation_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace crossfade {
namespace {

using test::CrossFadeFrames;
using test::EncodeFrames;
using test::ReadGif;
using test::RunDurations;
using testing::TempDir;

struct DelayCase {
    const char* name;
    std::vector<int> durationsMs;
    std::vector<int> delaysCs;
};

TEST(GifDelayRounder, RoundsEachDelayAndCarriesTheRestSoTheTotalStays)
{
    const DelayCase kCases[] = {
        {"WholeHundredths", {1000, 40, 40, 1000}, {100, 4, 4, 100}},
        {"HalvesAlternate", {45, 45, 45, 45}, {5, 4, 5, 4}},          // 180 ms in all
        // Players show a delay under 2 hundredths as 10: every delay is at least 2, and what
        // that adds is taken off the longer frames after it.
        {"ShortFramesTakeTheLeastDelay", {4, 4, 4, 4, 4}, {2, 2, 2, 2, 2}},
        {"TheHoldAfterShortFramesGivesBackTheirExtra", {1000, 4, 4, 4, 1000}, {100, 2, 2, 2, 95}},  // 201 in all
        {"ZeroIsTheLeastDelayToo", {0, 1000}, {2, 98}},
        {"ThirdsOfAHundredth", {33, 33, 34}, {3, 4, 3}},             // 100 ms: 10
        {"NegativeCountsAsZero", {-20, 40}, {2, 2}},
        {"LongestFieldValue", {700000, 20}, {65535, 2}},             // 16 bits; the rest is dropped
    };
    for (const DelayCase& row : kCases) {
        SCOPED_TRACE(row.name);
        GifDelayRounder rounder;
        std::vector<int> delays;
        for (const int duration : row.durationsMs)
            delays.push_back(rounder.Next(duration));
        EXPECT_EQ(delays, row.delaysCs);
    }
}

TEST(GifEncoder, WritesEveryFrameWithItsDelayOnTheOneBeforeAndLoopsForever)
{
    const TempDir dir;
    const std::string path = dir.File("fade.gif");
    const std::vector<TBitmap> frames = CrossFadeFrames(test::GradientPicture(64, 48), test::NoisePicture(64, 48));
    EncodeFrames(AnimationFormat::Gif, path, frames, RunDurations(frames.size(), {1000, 45}));

    const test::GifAnimation gif = ReadGif(path);
    EXPECT_EQ(gif.version, "GIF89a");
    EXPECT_EQ(gif.width, 64);
    EXPECT_EQ(gif.height, 48);
    EXPECT_EQ(gif.loopCount, 0) << "0 repeats for ever";
    ASSERT_EQ(gif.screens.size(), 101u);
    EXPECT_EQ(gif.delaysCs.front(), 100);
    EXPECT_EQ(gif.delaysCs.back(), 100);
    EXPECT_EQ(gif.delaysCs[1], 5);
    EXPECT_EQ(gif.delaysCs[2], 4);
    EXPECT_EQ(std::accumulate(gif.delaysCs.begin(), gif.delaysCs.end(), 0), 200 + (99 * 45 + 5) / 10);
    for (std::size_t i = 0; i < gif.disposals.size(); ++i)
        EXPECT_EQ(gif.disposals[i], DISPOSE_DO_NOT) << "frame " << i << " is drawn on what the one before left";
    EXPECT_EQ(gif.rects.front().width, 64);
    EXPECT_EQ(gif.rects.front().height, 48);
}

TEST(GifEncoder, ShowsEveryFrameCloseToTheFrameGiven)
{
    const TempDir dir;
    const std::string path = dir.File("fade.gif");
    const std::vector<TBitmap> frames = CrossFadeFrames(test::GradientPicture(96, 64), test::DiagonalPicture(96, 64));
    EncodeFrames(AnimationFormat::Gif, path, frames, RunDurations(frames.size()));

    const test::GifAnimation gif = ReadGif(path);
    ASSERT_EQ(gif.screens.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // A swapped channel, a frame out of place or a wrong palette entry costs far more.
        // Dithering trades single pixels for the means of blocks: both are held.
        EXPECT_GT(test::Psnr(frames[i], gif.screens[i]), 32.0);
        EXPECT_GT(test::Psnr(frames[i], gif.screens[i], 4), 43.0);
    }
}

TEST(GifEncoder, StoresOnlyWhatChangedAndShowsFewColoursExactly)
{
    const TempDir dir;
    const std::string path = dir.File("square.gif");
    const std::vector<TBitmap> frames = test::MovingSquareFrames(64, 48, 12);
    EncodeFrames(AnimationFormat::Gif, path, frames, RunDurations(frames.size()));

    const test::GifAnimation gif = ReadGif(path);
    ASSERT_EQ(gif.screens.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(test::SamePixels(gif.screens[i], frames[i]));
        if (i == 0)
            continue;
        const test::GifRect& rect = gif.rects[i];
        if (i % 3 == 0) {
            // A copy of the frame before: one transparent pixel.
            EXPECT_EQ(rect.width * rect.height, 1);
            continue;
        }
        // The square moved one column: its old left column and its new right one changed.
        EXPECT_LE(rect.width, 12);
        EXPECT_GE(rect.top, 10 / 4 * 4);
        EXPECT_LE(rect.top + rect.height, 20);
    }
}

struct SizeCase {
    const char* name;
    int width;
    int height;
};

TEST(GifEncoder, WritesPicturesOfAnySize)
{
    const SizeCase kCases[] = {{"OnePixel", 1, 1}, {"OneRow", 7, 1}, {"OddSides", 65, 33}, {"TallerThanABand", 5, 150}};
    for (const SizeCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("size.gif");
        std::vector<TBitmap> frames = CrossFadeFrames(test::GradientPicture(row.width, row.height),
                                                      test::DiagonalPicture(row.width, row.height));
        frames.resize(6);
        EncodeFrames(AnimationFormat::Gif, path, frames, RunDurations(frames.size()));
        const test::GifAnimation gif = ReadGif(path);
        EXPECT_EQ(gif.width, row.width);
        EXPECT_EQ(gif.height, row.height);
        ASSERT_EQ(gif.screens.size(), frames.size());
        EXPECT_GT(test::Psnr(frames.back(), gif.screens.back()), 30.0);
    }
}

}  // namespace
}  // namespace crossfade
