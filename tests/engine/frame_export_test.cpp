/*
 * Checks which frame numbers an interval selects, how a frame's file name is built, and that
 * offering a frame writes a file only for a selected number. The selection is tested through two
 * functions that must agree: one asked number by number, the other returning the whole list.
 */
#include "frame_export.h"
#include "bmp_writer.h"
#include "encode_bmp.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

namespace crossfade {
namespace {

std::set<int> SavedFrames(int interval)
{
    std::set<int> saved;
    for (int n = 1; n <= 99; ++n)
        if (ShouldSaveFrame(n, interval))
            saved.insert(n);
    return saved;
}

TEST(ShouldSaveFrame, SavesFirstLastAndEveryMultipleOfTheInterval)
{
    struct Case {
        const char* name;
        int interval;
        std::set<int> saved;
    };
    // Frames 1 and 99 are in each row whatever the interval, so 100 and 250, which have no
    // multiple in 1 to 99, leave just those two. Zero must not end up as a divisor, and INT32_MIN
    // has a magnitude of 2147483648, which an int cannot hold.
    const Case cases[] = {
        {"Default", 10, {1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 99}},
        {"Fifty", 50, {1, 50, 99}},
        {"Hundred", 100, {1, 99}},
        {"PastTheRangeAsTypedDuringARun", 250, {1, 99}},
        {"ZeroHasNoMultiplesInTheRun", 0, {1, 99}},
        {"NegativeCountsByMagnitude", -30, {1, 30, 60, 90, 99}},
        {"MostNegative", INT32_MIN, {1, 99}},
        {"Seven", 7, {1, 7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 98, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SavedFrames(c.interval), c.saved);
        // A set iterates in rising order without repeats, so this also fails on a list that is
        // unsorted or names a frame twice.
        EXPECT_EQ(SavedFrameNumbers(c.interval), std::vector<int>(c.saved.begin(), c.saved.end())) << "in order";
    }
    EXPECT_EQ(SavedFrames(1).size(), 99u);
}

TEST(FrameFileName, IsTheFrameNumberWithAGifEnding)
{
    EXPECT_EQ(FrameFileName("/opt/crossfade/source", 7), "/opt/crossfade/source/7.gif");
    EXPECT_EQ(FrameFileName("out", 99), "out/99.gif");
}

TEST(OfferFrame, WritesTheFrameAsABmpFileOnlyWhenItIsDue)
{
    const testing::TempDir dir;
    const TBitmap frame(3, 2, TPixelFormat::pf16bit, 0x42);
    // With interval 10, frame 20 is a multiple and is written; 21 is neither a multiple nor an end
    // frame, so no file may appear. The contents are BMP although the name ends in .gif.
    OfferFrame(frame, 20, 10, dir.Path().string());
    OfferFrame(frame, 21, 10, dir.Path().string());
    EXPECT_EQ(testing::ReadFile(dir.File("20.gif")), EncodeBmp(frame));
    EXPECT_FALSE(std::filesystem::exists(dir.File("21.gif")));
}

}  // namespace
}  // namespace crossfade
