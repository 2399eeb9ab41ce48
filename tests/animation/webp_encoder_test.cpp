#include "webp_encoder.h"

#include "animation_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace crossfade {
namespace {

using test::CrossFadeFrames;
using test::EncodeFrames;
using test::ReadWebP;
using test::RunDurations;
using testing::TempDir;

// The frames written straight to a WebPEncoder, lossy at `quality` when one is given.
void EncodeWebP(const std::string& path, const std::vector<TBitmap>& frames, const std::vector<int>& durations,
                std::optional<int> quality)
{
    AnimationFile file(path);
    WebPEncoder encoder(file, frames.front().Width(), frames.front().Height(), kMemoryBudgetCeiling, quality);
    for (std::size_t i = 0; i < frames.size(); ++i)
        encoder.AddFrame(frames[i], durations[i]);
    encoder.Finish();
    file.Commit();
}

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

// A frame of grain like the second's of a cross-fade between photographs: `first` with every
// pixel but about `unchangedPercent` in a hundred, scattered, given a new value.
TBitmap ChangedGrain(const TBitmap& first, int unchangedPercent)
{
    TBitmap second = first;
    std::uint32_t state = 777;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (int y = 0; y < second.Height(); ++y) {
        std::uint8_t* row = second.ScanLine(y);
        for (int x = 0; x < second.Width(); ++x)
            if (static_cast<int>(next() % 100) >= unchangedPercent)
                row[3 * x + 1] = static_cast<std::uint8_t>(row[3 * x + 1] + 1 + next() % 8);
    }
    return second;
}

struct WayCase {
    const char* name;
    TBitmap first;
    TBitmap second;
    bool blend;
};

// Large enough (76 800 pixels) for the estimate to be asked which way a frame is smaller.
TEST(WebPEncoder, StoresALosslessFrameTheWayThatIsSmaller)
{
    const int width = 320, height = 240;
    const TBitmap grain = test::NoisePicture(width, height);
    const std::vector<TBitmap> smooth = CrossFadeFrames(test::GradientPicture(width, height), test::DiagonalPicture(width, height));
    const WayCase kCases[] = {
        // Each unchanged pixel of grain costs a colour's worth of bits opaque and little more
        // than its alpha transparent, so even one in five, in short runs, pays for the alpha.
        {"GrainOneInFiveUnchanged", grain, ChangedGrain(grain, 19), true},
        {"GrainHalfUnchanged", grain, ChangedGrain(grain, 50), true},
        // A smooth blend predicts its unchanged pixels from their neighbours for next to
        // nothing; made transparent, they break the prediction of the others.
        {"SmoothBlendsInTheMiddle", smooth[50], smooth[51], false},
    };
    for (const WayCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("way.webp");
        EncodeFrames(AnimationFormat::WebP, path, {row.first, row.second}, {100, 100});

        const test::WebPAnimation webp = ReadWebP(path);
        ASSERT_EQ(webp.frames.size(), 2u);
        EXPECT_EQ(webp.frames[1].blend, row.blend);
        EXPECT_TRUE(test::SamePixels(webp.canvases[0], row.first));
        EXPECT_TRUE(test::SamePixels(webp.canvases[1], row.second));
    }
}

TEST(WebPEncoder, StoresTheLastFrameOpaqueWhereThatIsSmaller)
{
    // The last frame of a cross-fade is picture 2 itself, clean where the blend before it has
    // scattered rounding: most of it is unchanged, so the rules alone would draw it over the
    // canvas, and the scattered transparent pixels would cost more than the clean picture.
    const TBitmap clean = test::FlatArtPicture(96, 64, 0);
    TBitmap speckled = clean;
    for (int y = 0; y < speckled.Height(); ++y)
        for (int x = (y * 7) % 9; x < speckled.Width(); x += 9)
            speckled.ScanLine(y)[3 * x] ^= 0x01;
    const TempDir dir;
    const std::string path = dir.File("last.webp");
    EncodeFrames(AnimationFormat::WebP, path, {speckled, clean}, {100, 100});

    const test::WebPAnimation webp = ReadWebP(path);
    ASSERT_EQ(webp.frames.size(), 2u);
    EXPECT_FALSE(webp.frames[1].blend);
    EXPECT_TRUE(test::SamePixels(webp.canvases[0], speckled));
    EXPECT_TRUE(test::SamePixels(webp.canvases[1], clean));
}

struct LossyCase {
    const char* name;
    TBitmap first;
    TBitmap second;
    int quality;
    int blockSide;     // of the PSNR (test::Psnr)
    double leastPsnr;  // of every frame against what is shown at its time
};

std::vector<LossyCase> LossyCases()
{
    const TBitmap gradient = test::GradientPicture(96, 64);
    const TBitmap noise = test::NoisePicture(96, 64);
    const TBitmap diagonal = test::DiagonalPicture(96, 64);
    // Single pixels of grain are beyond any lossy frame (VP8 halves the colour's resolution: 12
    // to 13 dB at every quality), so the grainy pair is judged on the means of 4 x 4 blocks.
    // Measured, the worst frames: 26.4, 31.5 and 34.5 dB for the grain, 29.6, 33.2 and 40.2
    // for the smooth pair.
    return {{"GrainQ10", gradient, noise, 10, 4, 24.0},   {"GrainQ50", gradient, noise, 50, 4, 29.0},
            {"GrainQ90", gradient, noise, 90, 4, 32.0},   {"SmoothQ10", gradient, diagonal, 10, 1, 28.0},
            {"SmoothQ50", gradient, diagonal, 50, 1, 31.0}, {"SmoothQ90", gradient, diagonal, 90, 1, 38.0}};
}

// A lossy animation may show one frame in the time of several alike, but every frame given is
// near what a player shows at the time it starts, the durations add up to the whole timing
// and picture 1 and picture 2 keep their holds.
TEST(WebPEncoder, LossyShowsEachFrameNearTheBlendAtItsTimeAndKeepsTheTiming)
{
    for (const LossyCase& row : LossyCases()) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("lossy.webp");
        const std::vector<TBitmap> frames = CrossFadeFrames(row.first, row.second);
        const std::vector<int> durations = RunDurations(frames.size(), {700, 30});
        EncodeWebP(path, frames, durations, row.quality);

        const test::WebPAnimation webp = ReadWebP(path);
        ASSERT_FALSE(webp.frames.empty());
        ASSERT_EQ(webp.canvases.size(), webp.frames.size());
        EXPECT_LT(webp.frames.size(), frames.size()) << "alike frames are shown as one";
        EXPECT_EQ(webp.frames.front().durationMs, 700);
        EXPECT_EQ(webp.frames.back().durationMs, 700);
        int totalMs = 0;
        for (const test::WebPFrameInfo& frame : webp.frames)
            totalMs += frame.durationMs;
        EXPECT_EQ(totalMs, 700 + 99 * 30 + 700);
        EXPECT_EQ(webp.endTimestamps.back(), totalMs);
        EXPECT_TRUE(webp.allOpaque);

        const std::vector<std::size_t> shown = test::ShownIndexAtEachStart(webp, durations);
        ASSERT_EQ(shown.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_GE(test::Psnr(frames[i], webp.canvases[shown[i]], row.blockSide), row.leastPsnr)
                << "shown: stored frame " << shown[i];
        }
        EXPECT_EQ(shown.back(), webp.canvases.size() - 1) << "picture 2 is shown last, on its own";
    }
}

TEST(WebPEncoder, LossyFileIsSmallerAtALowerQuality)
{
    const TBitmap gradient = test::GradientPicture(96, 64);
    const TBitmap second[] = {test::NoisePicture(96, 64), test::DiagonalPicture(96, 64)};
    for (const TBitmap& picture : second) {
        const TempDir dir;
        const std::vector<TBitmap> frames = CrossFadeFrames(gradient, picture);
        std::uintmax_t larger = 0;
        for (const int quality : {100, 90, 50, 10, 1}) {
            SCOPED_TRACE("quality " + std::to_string(quality));
            std::string name = std::to_string(quality);
            name.append(".webp");
            const std::string path = dir.File(name);
            EncodeWebP(path, frames, RunDurations(frames.size()), quality);
            const std::uintmax_t size = std::filesystem::file_size(path);
            if (larger != 0) {
                EXPECT_LT(size, larger);
            }
            larger = size;
        }
    }
}

// A fade in a small part of the picture is held no longer than one over the whole: the
// error a frame may show is measured where it changes, not thinned out by the rest.
TEST(WebPEncoder, LossyJudgesASmallChangeWhereItIs)
{
    const TBitmap gradient = test::GradientPicture(96, 64);
    const TBitmap diagonal = test::DiagonalPicture(96, 64);
    TBitmap corner = gradient;
    for (int y = 0; y < 16; ++y)
        std::memcpy(corner.ScanLine(y), diagonal.ScanLine(y), 3 * 16);
    const std::vector<TBitmap> whole = CrossFadeFrames(gradient, diagonal);
    const std::vector<TBitmap> small = CrossFadeFrames(gradient, corner);
    const TempDir dir;
    EncodeWebP(dir.File("whole.webp"), whole, RunDurations(whole.size()), 50);
    EncodeWebP(dir.File("small.webp"), small, RunDurations(small.size()), 50);

    const test::WebPAnimation wholeWebP = ReadWebP(dir.File("whole.webp"));
    const test::WebPAnimation smallWebP = ReadWebP(dir.File("small.webp"));
    EXPECT_GE(smallWebP.frames.size(), wholeWebP.frames.size() * 3 / 4);
    const std::vector<TBitmap> shown = test::ShownAtEachStart(smallWebP, RunDurations(small.size()));
    ASSERT_EQ(shown.size(), small.size());
    for (std::size_t i = 0; i < small.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_GE(test::Psnr(test::Cropped(small[i], 16, 16), test::Cropped(shown[i], 16, 16)), 30.0);
    }
}

// Frames all alike: those between the first and the last are shown as one, for their time
// together, unless that is longer than a frame's duration can hold.
TEST(WebPEncoder, LossyMergesAlikeFramesBetweenTheHolds)
{
    struct Case {
        const char* name;
        std::vector<int> durations;
        std::vector<int> stored;
    };
    const Case kCases[] = {
        {"Still", {700, 30, 30, 30, 700}, {700, 90, 700}},
        {"LongerThanOneFrameHolds", {700, 0x600000, 0x600000, 0x600000, 700}, {700, 0xC00000, 0x600000, 700}},
        {"OnlyTheHolds", {700, 500}, {700, 500}},
        {"OneFrame", {700}, {700}},
    };
    const TBitmap picture = test::GradientPicture(16, 16);
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("still.webp");
        EncodeWebP(path, std::vector<TBitmap>(row.durations.size(), picture), row.durations, 50);

        const test::WebPAnimation webp = ReadWebP(path);
        std::vector<int> stored;
        for (const test::WebPFrameInfo& frame : webp.frames)
            stored.push_back(frame.durationMs);
        EXPECT_EQ(stored, row.stored);
        for (const TBitmap& canvas : webp.canvases)
            EXPECT_GT(test::Psnr(picture, canvas), 24.0);
    }
}

}  // namespace
}  // namespace crossfade
