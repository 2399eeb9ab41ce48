/*
 * Checks that FrameSequence fills a caller's bitmap with the same stored bytes BlendFrame gives,
 * whatever the number of threads. A sequence is built once from two pictures and then asked for
 * many frames through one reused bitmap. The tests also hold it to making no allocation once that
 * bitmap has its size, to leaving its pictures unchanged, and to starting no worker when the
 * process may use one processor.
 */
#include "frame_sequence.h"

#include "allocation_counter.h"
#include "blend.h"
#include "one_processor.h"
#include "recording_host.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace crossfade {
namespace {

using testing::Pattern;
using testing::StoredBytes;

TEST(FrameSequence, BlendsEachFrameAsBlendFrameDoesOnAnyNumberOfThreads)
{
    struct Case {
        const char* name;
        int width;
        int height;
        TPixelFormat format;
    };
    // The single row of the first case leaves nothing for most of the seven threads to do. Rows of
    // 5 and of 301 pixels take 15 and 903 bytes and carry one byte of padding, which the
    // comparison of stored bytes includes.
    const Case cases[] = {
        {"OnePixel", 1, 1, TPixelFormat::pf24bit},
        {"RowsWithPadding", 5, 3, TPixelFormat::pf24bit},
        {"ManyBandsAndALastShortOne", 301, 200, TPixelFormat::pf24bit},
        {"OneColumnManyRows", 1, 1000, TPixelFormat::pf24bit},
        {"SixteenBits", 123, 150, TPixelFormat::pf16bit},
    };
    for (const Case& row : cases) {
        for (const unsigned threads : {1u, 2u, 7u, FrameSequence::DefaultThreads()}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(threads) + " threads");
            const TBitmap first = Pattern(row.width, row.height, 1, row.format);
            const TBitmap second = Pattern(row.width, row.height, 2, row.format);
            FrameSequence frames(first, second, threads);
            // It starts out empty, so the first BlendInto has to size it and the later ones
            // overwrite what the last frame left.
            TBitmap frame;
            for (const int frameNumber : {kFirstFrame, 2, 50, 98, kLastFrame}) {
                frames.BlendInto(frameNumber, frame);
                // A new zero-filled bitmap for each frame keeps the expected bytes free of
                // anything from the frame before.
                TBitmap expected(row.width, row.height, row.format, 0);
                BlendFrame(first, second, frameNumber, expected);
                ASSERT_EQ(StoredBytes(frame), StoredBytes(expected)) << "frame " << frameNumber;
            }
        }
    }
}

TEST(FrameSequence, ReusesTheFrameItIsGivenAndLeavesThePicturesAsTheyWere)
{
    const TBitmap first = Pattern(640, 480, 3);
    const TBitmap second = Pattern(640, 480, 4);
    FrameSequence frames(first, second, 4);
    TBitmap frame;
    // Frame 1 is blended before counting starts, because sizing the empty bitmap has to allocate.
    // The 98 frames after it must allocate nothing and leave the pixels at the same address.
    frames.BlendInto(1, frame);
    const std::uint8_t* const store = frame.Bits();
    const long before = testing::AllocationCount();
    for (int frameNumber = 2; frameNumber <= 99; ++frameNumber)
        frames.BlendInto(frameNumber, frame);
    EXPECT_EQ(testing::AllocationCount() - before, 0) << "no allocation a frame";
    EXPECT_EQ(frame.Bits(), store);

    // A frame of another size or format is made the pictures' first.
    TBitmap other(3, 3, TPixelFormat::pf16bit);
    // The bitmap arrives as 3 by 3 at 16 bits, so both its size and its format have to change
    // before the blend.
    frames.BlendInto(50, other);
    EXPECT_EQ(other.Width(), 640);
    EXPECT_EQ(other.PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_TRUE(testing::SamePixels(frames.Picture1(), first));
    EXPECT_TRUE(testing::SamePixels(frames.Picture2(), second));
}

// As under `taskset -c 0`, where the renderer used to start a thread a processor of the
// machine all the same: the caller blends alone. The child prints what it found.
TEST(FrameSequence, BlendsOnTheCallerAloneWhenTheProcessMayUseOneProcessor)
{
    // The processor set is narrowed in a child process, and before the sequence is built, since
    // that is when the default thread count is chosen. The workers are counted while the sequence
    // exists and before it blends. The parent checks the exit code and matches the printed line,
    // so a wrong count, a wrong frame or a failed narrowing each fail the test.
    EXPECT_EXIT(
        {
            if (!testing::NarrowToOneProcessor())
                std::_Exit(2);
            const TBitmap first = Pattern(301, 200, 1);
            const TBitmap second = Pattern(301, 200, 2);
            const int threadsBefore = testing::ProcessThreadCount();
            FrameSequence frames(first, second);
            const int workers = testing::ProcessThreadCount() - threadsBefore;
            TBitmap frame;
            frames.BlendInto(40, frame);
            TBitmap expected(301, 200, TPixelFormat::pf24bit, 0);
            BlendFrame(first, second, 40, expected);
            std::fprintf(stderr, "threads %u, workers %d, frame %s\n", FrameSequence::DefaultThreads(), workers,
                         StoredBytes(frame) == StoredBytes(expected) ? "right" : "wrong");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "threads 1, workers 0, frame right");
}

}  // namespace
}  // namespace crossfade
