#include "gif_encoder.h"

#include "animation_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <numeric>
#include <optional>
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

// Writes the frames through a GIF encoder tuned as given.
void EncodeGif(const std::string& path, const std::vector<TBitmap>& frames, const std::vector<int>& durations,
               const GifTuning& tuning)
{
    AnimationFile file(path);
    GifEncoder encoder(file, frames.front().Width(), frames.front().Height(), kMemoryBudgetCeiling, tuning);
    for (std::size_t i = 0; i < frames.size(); ++i)
        encoder.AddFrame(frames[i], durations[i]);
    encoder.Finish();
    file.Commit();
}

// The largest squared distance of a pixel from the one wanted, the three channels added.
// How many pixels of `shown` are closer to `next` than to `wanted`: with a steady fade, none
// that is drawn exactly or left as an earlier frame drew it, only one drawn ahead.
int PixelsCloserToNext(const TBitmap& wanted, const TBitmap& next, const TBitmap& shown)
{
    int count = 0;
    for (int y = 0; y < wanted.Height(); ++y)
        for (int x = 0; x < wanted.Width(); ++x) {
            int toWanted = 0;
            int toNext = 0;
            for (int c = 0; c < 3; ++c) {
                const int s = shown.ScanLine(y)[3 * x + c];
                toWanted += (s - wanted.ScanLine(y)[3 * x + c]) * (s - wanted.ScanLine(y)[3 * x + c]);
                toNext += (s - next.ScanLine(y)[3 * x + c]) * (s - next.ScanLine(y)[3 * x + c]);
            }
            count += toNext < toWanted ? 1 : 0;
        }
    return count;
}

int WorstSquaredDistance(const TBitmap& wanted, const TBitmap& shown)
{
    int worst = 0;
    for (int y = 0; y < wanted.Height(); ++y)
        for (int x = 0; x < wanted.Width(); ++x) {
            int sum = 0;
            for (int c = 0; c < 3; ++c) {
                const int d = int(wanted.ScanLine(y)[3 * x + c]) - int(shown.ScanLine(y)[3 * x + c]);
                sum += d * d;
            }
            worst = std::max(worst, sum);
        }
    return worst;
}

std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(GifTuningFor, LowersThePixelSlackOfFlatArtWithTheQualityAndNarrowsTheBlockSlackAboveNinety)
{
    const GifTuning defaults;
    EXPECT_EQ(defaults.pixelSlack, 0.0) << "without a quality every pixel is remapped";
    EXPECT_EQ(GifTuningFor(100).pixelSlack, 0.0);
    double slack = 0;
    for (int q = 99; q >= 1; --q) {
        SCOPED_TRACE("quality " + std::to_string(q));
        EXPECT_GT(GifTuningFor(q).pixelSlack, slack);
        slack = GifTuningFor(q).pixelSlack;
    }
    // From 90 up the block slack falls to none at 100, below the default's from 91 on, and
    // the dithering rises to the default's.
    EXPECT_EQ(GifTuningFor(100).blockSlack, 0.0);
    EXPECT_EQ(GifTuningFor(100).ditheringLevel, defaults.ditheringLevel);
    EXPECT_EQ(GifTuningFor(100).firstDitheringLevel, defaults.firstDitheringLevel);
    for (int q = 91; q <= 100; ++q) {
        SCOPED_TRACE("quality " + std::to_string(q));
        EXPECT_LT(GifTuningFor(q).blockSlack, GifTuningFor(q - 1).blockSlack);
        EXPECT_LT(GifTuningFor(q).blockSlack, defaults.blockSlack);
        EXPECT_GT(GifTuningFor(q).ditheringLevel, GifTuningFor(q - 1).ditheringLevel);
    }
    EXPECT_EQ(GifTuningFor(89).ditheringLevel, 0.0f) << "undithered below 90";
    EXPECT_EQ(GifTuningFor(89).firstDitheringLevel, 0.0f);
    EXPECT_GT(GifTuningFor(90).firstDitheringLevel, 0.0f) << "the first frame dithered from 90";
}

// With a quality the blocks that stay or are drawn whole are larger, largest in frames
// without grain, which are also dithered from 88, as much as the default from 96.
TEST(GifTuningFor, KeepsLargerBlocksWithAQualityAndDithersSmoothFramesFromEightyEight)
{
    const GifTuning defaults;
    EXPECT_EQ(defaults.blockSide, 4);
    EXPECT_FALSE(defaults.TellsGrain()) << "the default treats every frame alike";
    for (const int q : {1, 50, 87, 100}) {
        SCOPED_TRACE("quality " + std::to_string(q));
        EXPECT_EQ(GifTuningFor(q).blockSide, 16);
        EXPECT_EQ(GifTuningFor(q).smoothBlockSide, 48);
        EXPECT_TRUE(GifTuningFor(q).TellsGrain());
    }
    EXPECT_EQ(GifTuningFor(87).smoothDitheringLevel, 0.0f);
    for (int q = 89; q <= 96; ++q) {
        SCOPED_TRACE("quality " + std::to_string(q));
        EXPECT_GT(GifTuningFor(q).smoothDitheringLevel, GifTuningFor(q - 1).smoothDitheringLevel);
    }
    for (const int q : {96, 100})
        EXPECT_EQ(GifTuningFor(q).smoothDitheringLevel, defaults.ditheringLevel);
}

// A block is kept or drawn whole, of the side its frame's grain calls for: the second frame
// moves every pixel two levels (well within the slack) and puts a white square on the blocks
// at its place, so those blocks alone are drawn, and most of them change on the screen (the
// frame has its own palette).
TEST(GifEncoder, KeepsOrDrawsEachBlockWhole)
{
    struct BlockCase {
        const char* name;
        bool grainy;
        int blockSide;
        int smoothBlockSide;
        int side;  // the blocks expected
    };
    const BlockCase kCases[] = {{"SmoothBlocksOf4", false, 4, 0, 4},
                                {"SmoothBlocksOf16", false, 16, 0, 16},
                                {"SmoothFramesTheirOwn48", false, 16, 48, 48},
                                {"GrainyFramesKeepTheir16", true, 16, 48, 16}};
    constexpr int kSide = 96;
    constexpr int kSquare = 50;  // its top left corner, both ways
    constexpr int kSquareSide = 8;
    for (const BlockCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const TBitmap first = row.grainy ? test::NoisePicture(kSide, kSide) : test::GradientPicture(kSide, kSide);
        const TBitmap second = test::PaintedBitmap(kSide, kSide, [&](int x, int y) {
            if (x >= kSquare && x < kSquare + kSquareSide && y >= kSquare && y < kSquare + kSquareSide)
                return std::array<std::uint8_t, 3>{255, 255, 255};
            std::array<std::uint8_t, 3> bgr{};
            for (int c = 0; c < 3; ++c)
                bgr[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(std::min(first.ScanLine(y)[3 * x + c] + 2, 255));
            return bgr;
        });
        GifTuning tuning;
        tuning.blockSide = row.blockSide;
        tuning.smoothBlockSide = row.smoothBlockSide;
        tuning.blockSlack = 200;
        const TempDir dir;
        const std::string path = dir.File("blocks.gif");
        EncodeGif(path, {first, second}, {40, 40}, tuning);

        const test::GifAnimation gif = ReadGif(path);
        ASSERT_EQ(gif.screens.size(), 2u);
        // The blocks under the square, both ways.
        const int low = kSquare / row.side * row.side;
        const int high = std::min((kSquare + kSquareSide + row.side - 1) / row.side * row.side, kSide);
        int changedInBlock = 0;
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const bool changed = std::memcmp(gif.screens[0].ScanLine(y) + 3 * x, gif.screens[1].ScanLine(y) + 3 * x, 3) != 0;
                const bool inBlock = x >= low && x < high && y >= low && y < high;
                if (!inBlock) {
                    ASSERT_FALSE(changed) << "pixel " << x << ", " << y;
                }
                changedInBlock += changed ? 1 : 0;
            }
        EXPECT_GT(changedInBlock, (high - low) * (high - low) / 4);
        EXPECT_EQ(std::memcmp(gif.screens[1].ScanLine(kSquare) + 3 * kSquare, "\xff\xff\xff\xff\xff\xff", 6), 0);
    }
}

struct FileFigures {
    std::uintmax_t size = 0;
    double meanPsnr = 0;
    double meanBlockPsnr = 0;  // of 4 x 4 averages
};

FileFigures EncodeAndMeasure(const std::string& path, const std::vector<TBitmap>& frames, const GifTuning& tuning)
{
    EncodeGif(path, frames, RunDurations(frames.size()), tuning);
    const test::GifAnimation gif = ReadGif(path);
    EXPECT_EQ(gif.screens.size(), frames.size());
    FileFigures figures{std::filesystem::file_size(path)};
    for (std::size_t i = 0; i < frames.size() && i < gif.screens.size(); ++i) {
        figures.meanPsnr += std::min(test::Psnr(frames[i], gif.screens[i]), 99.0) / static_cast<double>(frames.size());
        figures.meanBlockPsnr += std::min(test::Psnr(frames[i], gif.screens[i], 4), 99.0) / static_cast<double>(frames.size());
    }
    return figures;
}

// Above 90 each quality spends more bytes than the one below it for closer 4 x 4 averages,
// and 100 more than the default for frames at least as close to the ones given (pixel by
// pixel and on 4 x 4 averages): a quality that only matched the default would leave the largest sizes out of
// reach.
TEST(GifEncoder, SpendsMoreThanTheDefaultFromNinetyToAHundredForCloserFrames)
{
    std::vector<TBitmap> frames = CrossFadeFrames(test::GradientPicture(96, 64), test::NoisePicture(96, 64));
    frames.resize(24);
    const TempDir dir;
    const FileFigures byDefault = EncodeAndMeasure(dir.File("default.gif"), frames, GifTuningFor(std::nullopt));
    FileFigures last;
    for (const int q : {90, 95, 100}) {
        SCOPED_TRACE("quality " + std::to_string(q));
        const FileFigures figures = EncodeAndMeasure(dir.File(std::to_string(q) + ".gif"), frames, GifTuningFor(q));
        EXPECT_GT(figures.size, last.size);
        // More dithering towards 100 may cost single pixels a little; the averages gain.
        EXPECT_GT(figures.meanBlockPsnr, last.meanBlockPsnr);
        last = figures;
    }
    EXPECT_GT(last.size, byDefault.size);
    EXPECT_GE(last.meanPsnr, byDefault.meanPsnr);
    EXPECT_GE(last.meanBlockPsnr, byDefault.meanBlockPsnr);
}

TEST(GifTuningFor, DithersGrainyFramesALittleFromTwentyAndNotWithoutAQuality)
{
    EXPECT_EQ(GifTuning{}.grainDitheringLevel, 0.0f) << "the default dithers every frame alike";
    EXPECT_EQ(GifTuningFor(19).grainDitheringLevel, 0.0f);
    for (const int q : {20, 50, 89}) {
        SCOPED_TRACE("quality " + std::to_string(q));
        EXPECT_GT(GifTuningFor(q).grainDitheringLevel, 0.0f);
        EXPECT_LT(GifTuningFor(q).grainDitheringLevel, GifTuning{}.ditheringLevel);
    }
}

// Below 90 a grainy frame (neighbouring pixels far apart) is dithered a little, which brings
// its 4 x 4 averages closer; a smooth one is not, and is written as without that dithering.
TEST(GifEncoder, DithersOnlyGrainyFramesBelowNinety)
{
    struct GrainCase {
        const char* name;
        TBitmap picture2;
        bool grainy;
    };
    const GrainCase kCases[] = {{"Grain", test::NoisePicture(96, 64), true},
                                {"Smooth", test::DiagonalPicture(96, 64), false}};
    for (const GrainCase& row : kCases) {
        SCOPED_TRACE(row.name);
        std::vector<TBitmap> frames = CrossFadeFrames(test::GradientPicture(96, 64), row.picture2);
        frames.erase(frames.begin() + 8, frames.end() - 8);  // the grain shows in the last frames
        GifTuning undithered = GifTuningFor(50);
        undithered.grainDitheringLevel = 0;
        const TempDir dir;
        const FileFigures with = EncodeAndMeasure(dir.File("with.gif"), frames, GifTuningFor(50));
        const FileFigures without = EncodeAndMeasure(dir.File("without.gif"), frames, undithered);
        if (row.grainy) {
            EXPECT_GT(with.meanBlockPsnr, without.meanBlockPsnr + 0.1);
        } else {
            EXPECT_EQ(with.size, without.size);
            EXPECT_EQ(with.meanPsnr, without.meanPsnr);
        }
    }
}

// Picture 1's palette keeps its colours to the last bit: a background of one colour with odd
// levels, among more colours than a table holds, is shown exactly, at every quality. Rounded
// to 7 bits it would be a level off everywhere, and every later frame that keeps the screen
// would keep that error.
TEST(GifEncoder, ShowsTheFlatBackgroundOfPicture1ExactlyAmongManyColours)
{
    using Bgr = std::array<std::uint8_t, 3>;
    const Bgr background{0xF5, 0xF7, 0x33};
    const TBitmap noise = test::NoisePicture(96, 64);
    const TBitmap picture = test::PaintedBitmap(96, 64, [&](int x, int y) {
        if (x < 64)
            return background;
        const std::uint8_t* pixel = noise.ScanLine(y) + 3 * x;
        return Bgr{pixel[0], pixel[1], pixel[2]};
    });
    const std::vector<TBitmap> frames{picture, test::GradientPicture(96, 64)};
    for (const std::optional<int> quality : {std::optional<int>(), std::optional<int>(1), std::optional<int>(100)}) {
        SCOPED_TRACE(quality ? "quality " + std::to_string(*quality) : std::string("default"));
        const TempDir dir;
        const std::string path = dir.File("background.gif");
        EncodeGif(path, frames, RunDurations(frames.size()), GifTuningFor(quality));
        const test::GifAnimation gif = ReadGif(path);
        ASSERT_EQ(gif.screens.size(), frames.size());
        int off = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                off += std::equal(background.begin(), background.end(), gif.screens[0].ScanLine(y) + 3 * x) ? 0 : 1;
        EXPECT_EQ(off, 0);
    }
}

// Below quality 100 a frame of few colours keeps each pixel the screen shows within the pixel
// slack and draws the others ahead (closer to the next frame than to their own): every shown
// frame is within the slack of the frame given
// (the last, held 25 times as long as the one before it, within a 25th of it), the mean PSNR
// is about what the quality aims at, and lower qualities make smaller files.
TEST(GifEncoder, KeepsFlatArtWithinThePixelSlackAndShrinksWithTheQuality)
{
    struct QualityCase {
        const char* name;
        std::optional<int> quality;
        double leastMeanPsnr;
    };
    const QualityCase kCases[] = {
        {"Default", std::nullopt, 45.0}, {"Q90", 90, 40.0}, {"Q50", 50, 32.0}, {"Q10", 10, 26.0}};
    const std::vector<TBitmap> frames =
        CrossFadeFrames(test::FlatArtPicture(128, 96, 0), test::FlatArtPicture(128, 96, 1));
    const std::vector<int> durations = RunDurations(frames.size());
    ASSERT_EQ(durations.back(), 25 * durations[durations.size() - 2]);
    const TempDir dir;
    std::uintmax_t lastSize = 0;
    for (const QualityCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.File(std::string(row.name) + ".gif");
        const GifTuning tuning = GifTuningFor(row.quality);
        EncodeGif(path, frames, durations, tuning);
        const std::uintmax_t size = std::filesystem::file_size(path);
        if (lastSize > 0) {
            EXPECT_LT(size, lastSize);
        }
        lastSize = size;

        const test::GifAnimation gif = ReadGif(path);
        ASSERT_EQ(gif.screens.size(), frames.size());
        EXPECT_TRUE(test::SamePixels(gif.screens.front(), frames.front())) << "picture 1 exact";
        double psnrSum = 0;
        int drawnAhead = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            psnrSum += std::min(test::Psnr(frames[i], gif.screens[i]), 99.0);
            if (i + 1 < frames.size())
                drawnAhead += PixelsCloserToNext(frames[i], frames[i + 1], gif.screens[i]);
            if (!row.quality)
                continue;
            const double slack = i + 1 == frames.size() ? tuning.pixelSlack / 25 : tuning.pixelSlack;
            EXPECT_LE(WorstSquaredDistance(frames[i], gif.screens[i]), slack);
        }
        EXPECT_GT(psnrSum / static_cast<double>(frames.size()), row.leastMeanPsnr);
        if (row.quality) {
            EXPECT_GT(drawnAhead, 0);
        } else {
            EXPECT_EQ(drawnAhead, 0) << "the default remaps onto the frame's own colours";
        }
    }
}

// A frame whose colours drawn ahead would not fit into a colour table is drawn with its own
// colours, exactly: 16 colours here, each going towards 16 others in the next frame, in 16
// directions far enough apart for the colours ahead of them to differ.
TEST(GifEncoder, DrawsFlatArtExactlyWhenItsColoursAheadDoNotFitATable)
{
    using Bgr = std::array<std::uint8_t, 3>;
    const auto level = [](int i) { return static_cast<std::uint8_t>(40 + 11 * i); };
    const std::vector<TBitmap> frames{
        test::PaintedBitmap(64, 64, [](int, int) { return Bgr{0x80, 0x80, 0x80}; }),
        test::PaintedBitmap(64, 64, [&](int x, int) { return Bgr{level(x / 4), 0x10, 0xF0}; }),
        test::PaintedBitmap(64, 64, [&](int x, int y) {
            return Bgr{level(x / 4), static_cast<std::uint8_t>(0x10 + 12 * (y / 4)),
                       static_cast<std::uint8_t>(0xF0 - 12 * (15 - y / 4))};
        }),
    };
    const TempDir dir;
    const std::string path = dir.File("ahead.gif");
    EncodeGif(path, frames, RunDurations(frames.size(), {40, 40}), GifTuningFor(10));
    const test::GifAnimation gif = ReadGif(path);
    ASSERT_EQ(gif.screens.size(), frames.size());
    EXPECT_TRUE(test::SamePixels(gif.screens[1], frames[1]));
}

// Every later frame is drawn on the first, and picture 1 is shown for the hold: its palette
// is as good as at the default whatever the quality.
TEST(GifEncoder, DrawsPicture1AsWellAtAnyQuality)
{
    std::vector<TBitmap> frames = CrossFadeFrames(test::GradientPicture(96, 64), test::DiagonalPicture(96, 64));
    frames.resize(3);
    const TempDir dir;
    double psnr[2] = {};
    for (int i = 0; i < 2; ++i) {
        const std::string path = dir.File(std::to_string(i) + ".gif");
        EncodeGif(path, frames, RunDurations(frames.size()), GifTuningFor(i == 0 ? std::nullopt : std::optional<int>(1)));
        const test::GifAnimation gif = ReadGif(path);
        ASSERT_EQ(gif.screens.size(), frames.size());
        psnr[i] = test::Psnr(frames[0], gif.screens[0]);
    }
    // Undithered at quality 1, it may be closer than the default's (35 dB against 34 here; a
    // palette of quality 1 made it 23).
    EXPECT_GT(psnr[1], psnr[0] - 0.5);
}

// The remap's bands do not follow the threads: a budget that leaves room for one thread only
// gives the same file as the whole machine, dithered (the default) and not (Q 50). The
// picture is tall enough for several bands, each of which goes on to the next frame on its
// own; the mixed run puts frames of few colours, drawn ahead on the whole screen at once,
// between frames of many, which are remapped band by band.
TEST(GifEncoder, WritesTheSameFileOnAnyNumberOfThreads)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 200;
    const std::vector<TBitmap> fade =
        CrossFadeFrames(test::GradientPicture(kWidth, kHeight), test::NoisePicture(kWidth, kHeight));
    const std::vector<TBitmap> firstEight(fade.begin(), fade.begin() + 8);
    std::vector<TBitmap> mixed(fade.begin(), fade.begin() + 24);
    const std::vector<TBitmap> flat =
        CrossFadeFrames(test::FlatArtPicture(kWidth, kHeight, 0), test::FlatArtPicture(kWidth, kHeight, 1));
    for (std::size_t at : {std::size_t{3}, std::size_t{12}, std::size_t{13}, std::size_t{23}})
        mixed[at] = flat[at];
    struct RunCase {
        const char* name;
        std::optional<int> quality;
        const std::vector<TBitmap>& frames;
    };
    const RunCase kCases[] = {{"default", std::nullopt, firstEight}, {"Q50", 50, firstEight}, {"mixed Q50", 50, mixed}};
    // The pipeline's own count (gif_encoder.cpp): the screen, two frames and one task, 44 bytes
    // a pixel, and less than the 32 a pixel that a second thread would take besides.
    const std::size_t oneThread = std::size_t{kWidth} * kHeight * (44 + 16);
    for (const RunCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::vector<TBitmap>& frames = row.frames;
        const std::vector<int> durations = RunDurations(frames.size());
        const TempDir dir;
        const GifTuning tuning = GifTuningFor(row.quality);
        for (const auto& [name, budget] : {std::pair{"one.gif", oneThread}, std::pair{"all.gif", kMemoryBudgetCeiling}}) {
            AnimationFile file(dir.File(name));
            GifEncoder encoder(file, kWidth, kHeight, budget, tuning);
            for (std::size_t i = 0; i < frames.size(); ++i)
                encoder.AddFrame(frames[i], durations[i]);
            encoder.Finish();
            file.Commit();
        }
        EXPECT_EQ(FileBytes(dir.File("one.gif")), FileBytes(dir.File("all.gif")));
        const test::GifAnimation gif = ReadGif(dir.File("all.gif"));
        ASSERT_EQ(gif.screens.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_GT(test::Psnr(frames[i], gif.screens[i]), 28.0) << "frame " << i;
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
