#include "webp_encoder.h"

#include "animation_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crossfade {
namespace {

using test::CrossFadeFrames;
using test::EncodeFrames;
using test::ReadWebP;
using test::RunDurations;
using testing::TempDir;

struct SizeCase {
    const char* name;
    int width;
    int height;
};

TEST(WebPEncoder, DecodesToEveryFrameByteForByteWithItsTimeAndLoopsForever)
{
    const SizeCase kCases[] = {{"Even", 64, 48}, {"OddSides", 63, 47}, {"OnePixel", 1, 1}};
    for (const SizeCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("fade.webp");
        const std::vector<TBitmap> frames =
            CrossFadeFrames(test::GradientPicture(row.width, row.height), test::NoisePicture(row.width, row.height));
        const std::vector<int> durations = RunDurations(frames.size(), {700, 30});
        EncodeFrames(AnimationFormat::WebP, path, frames, durations);

        const test::WebPAnimation webp = ReadWebP(path);
        EXPECT_EQ(webp.width, row.width);
        EXPECT_EQ(webp.height, row.height);
        EXPECT_EQ(webp.loopCount, 0) << "0 repeats for ever";
        EXPECT_TRUE(webp.allOpaque);
        ASSERT_EQ(webp.canvases.size(), frames.size());
        int shownMs = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_TRUE(test::SamePixels(webp.canvases[i], frames[i]));
            shownMs += durations[i];
            EXPECT_EQ(webp.endTimestamps[i], shownMs);
        }
    }
}

TEST(WebPEncoder, StoresOnlyTheRectangleThatChanged)
{
    const TempDir dir;
    const std::string path = dir.File("square.webp");
    const std::vector<TBitmap> frames = test::MovingSquareFrames(64, 48, 12);
    EncodeFrames(AnimationFormat::WebP, path, frames, RunDurations(frames.size()));

    const test::WebPAnimation webp = ReadWebP(path);
    ASSERT_EQ(webp.frames.size(), frames.size());
    EXPECT_EQ(webp.frames[0].width, 64);
    EXPECT_EQ(webp.frames[0].height, 48);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(test::SamePixels(webp.canvases[i], frames[i]));
        if (i == 0)
            continue;
        const test::WebPFrameInfo& frame = webp.frames[i];
        EXPECT_EQ(frame.left % 2, 0);
        EXPECT_EQ(frame.top % 2, 0);
        if (i % 3 == 0)
            EXPECT_EQ(frame.width * frame.height, 1) << "a copy of the frame before";
        else
            EXPECT_LE(frame.width * frame.height, 10 * 8);
    }
}

TEST(WebPEncoder, DrawsAFrameOfFewChangesOverTheCanvas)
{
    // Two dots far apart change: their rectangle is nearly the whole picture, nearly all of
    // it unchanged, so the frame is drawn with those pixels transparent.
    const TempDir dir;
    const std::string path = dir.File("dots.webp");
    const TBitmap first = test::NoisePicture(64, 48);
    TBitmap second = first;
    second.ScanLine(1)[3] ^= 0xFF;
    second.ScanLine(46)[3 * 62] ^= 0xFF;
    EncodeFrames(AnimationFormat::WebP, path, {first, second}, {100, 100});

    const test::WebPAnimation webp = ReadWebP(path);
    ASSERT_EQ(webp.frames.size(), 2u);
    EXPECT_TRUE(webp.frames[1].blend);
    EXPECT_GE(webp.frames[1].width, 60);
    EXPECT_TRUE(test::SamePixels(webp.canvases[1], second));
}

}  // namespace
}  // namespace crossfade
