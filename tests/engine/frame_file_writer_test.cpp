/*
 * Checks that FrameFileWriter, given the rows of two pictures, writes the same bytes as blending a
 * whole frame in memory and encoding it. The comparison is repeated over sizes, pixel formats,
 * thread counts and row layouts, including rows with a negative stride. Other tests cover a
 * process held to one processor, empty pictures, pairs that do not match and a path that cannot be
 * created. PictureRows only points at pixels, so each picture or store here outlives the writer
 * that reads it.
 */
#include "frame_file_writer.h"

#include "bitmap_fill.h"
#include "blend.h"
#include "encode_bmp.h"
#include "one_processor.h"
#include "platform_error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace crossfade {
namespace {

using testing::Pattern;
using testing::TempDir;

// What the window's export saves for frame n: BlendFrame's frame through SaveToFile.
std::vector<std::uint8_t> SavedFrame(const TBitmap& first, const TBitmap& second, int frameNumber)
{
    TBitmap frame(first.Width(), first.Height(), first.PixelFormat(), 0);
    BlendFrame(first, second, frameNumber, frame);
    return EncodeBmp(frame);
}

TEST(FrameFileWriter, WritesTheFileTheExportSavesOnAnyNumberOfThreads)
{
    struct Case {
        const char* name;
        int width;
        int height;
        TPixelFormat format;
    };
    // A BMP row is padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in
    // 16, and 123 pixels at 16 bits take 246 and are stored in 248. The 701 by 600 case has rows
    // of 2104 bytes, 1,262,400 in all.
    const Case cases[] = {
        {"OnePixel", 1, 1, TPixelFormat::pf24bit},
        {"RowsWithPadding", 5, 3, TPixelFormat::pf24bit},
        {"PiecesAndALastShortOne", 701, 600, TPixelFormat::pf24bit},  // over a megabyte
        {"OneColumnManyRows", 1, 1000, TPixelFormat::pf24bit},
        {"SixteenBits", 123, 150, TPixelFormat::pf16bit},
    };
    const TempDir dir;
    for (const Case& row : cases) {
        const TBitmap first = Pattern(row.width, row.height, 1, row.format);
        const TBitmap second = Pattern(row.width, row.height, 2, row.format);
        const int frameNumbers[] = {kFirstFrame, 50, kLastFrame};
        std::vector<std::vector<std::uint8_t>> expected;
        for (const int frameNumber : frameNumbers)
            expected.push_back(SavedFrame(first, second, frameNumber));
        // The cast gives the list a single element type. On a machine with one or two processors
        // the last count just repeats an earlier one.
        for (const unsigned threads : {1u, 2u, static_cast<unsigned>(ProcessorCount())}) {
            SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(threads) + " threads");
            // One writer makes all three frames, so anything it keeps from one frame to the next
            // is tested too.
            FrameFileWriter frames(PictureRows::Of(first), PictureRows::Of(second), threads);
            for (std::size_t i = 0; i < std::size(frameNumbers); ++i) {
                // The same path is written again and again, so each write must fully replace the
                // file before it. The 1 by 1000 case follows the much larger 701 by 600 one, and
                // leftover bytes would show there.
                frames.Write(frameNumbers[i], dir.File("frame.gif"));
                ASSERT_EQ(testing::ReadFile(dir.File("frame.gif")), expected[i]) << "frame " << frameNumbers[i];
            }
        }
    }
}

// Rows from anywhere: the top-left part of larger pictures, and rows that run upwards in
// memory as a BMP file keeps them.
TEST(FrameFileWriter, TakesRowsCutFromLargerPicturesAndRowsStoredBottomUp)
{
    const TempDir dir;
    const TBitmap large1 = Pattern(9, 7, 3);
    const TBitmap large2 = Pattern(11, 5, 4);
    // The expected pictures are cut on copies, because large1 and large2 must keep their full size
    // for TopLeft below. Both cuts come out at 9 by 5.
    TBitmap cut1 = large1;
    cut1.SetWidth(9);
    cut1.SetHeight(5);
    TBitmap cut2 = large2;
    cut2.SetWidth(9);
    // The two inputs step through memory differently: rows of 9 pixels are 28 bytes apart, rows of
    // 11 pixels 36. Each picture's own stride has to be used, not one worked out from the common
    // width.
    FrameFileWriter cutFrames(PictureRows::Of(large1).TopLeft(9, 5), PictureRows::Of(large2).TopLeft(9, 5), 2);
    cutFrames.Write(30, dir.File("cut.gif"));
    EXPECT_EQ(testing::ReadFile(dir.File("cut.gif")), SavedFrame(cut1, cut2, 30));

    // The same pictures' rows in reverse order in memory.
    const auto bottomUp = [](const TBitmap& picture, std::vector<std::uint8_t>& store) {
        store.clear();
        // Whole strides are copied, padding included, so the rows in the store stay evenly spaced.
        for (int y = picture.Height() - 1; y >= 0; --y)
            store.insert(store.end(), picture.ScanLine(y), picture.ScanLine(y) + picture.RowStride());
        // The stride must be signed before it is negated; an unsigned value would wrap to a huge
        // positive step.
        const auto stride = static_cast<std::ptrdiff_t>(picture.RowStride());
        // Row 0 is the last one stored. With 5 rows of 28 bytes it starts at offset 112, and four
        // steps of -28 lead to row 4 at offset 0.
        return PictureRows{picture.Width(), picture.Height(), picture.PixelFormat(),
                           store.data() + (picture.Height() - 1) * stride, -stride};
    };
    // Each picture needs its own store, since the result points into it and a second call on the
    // same vector would clear those rows.
    std::vector<std::uint8_t> store1;
    std::vector<std::uint8_t> store2;
    FrameFileWriter storedFrames(bottomUp(cut1, store1), bottomUp(cut2, store2), 3);
    storedFrames.Write(70, dir.File("stored.gif"));
    EXPECT_EQ(testing::ReadFile(dir.File("stored.gif")), SavedFrame(cut1, cut2, 70));
}

// As under `taskset -c 0`: no helper beside the caller. The child prints what it found.
TEST(FrameFileWriter, StartsNoHelperWhenTheProcessMayUseOneProcessor)
{
    const TempDir dir;
    // The block runs in a child process, so the narrowed processor set does not reach the other
    // tests. No thread count is passed, which leaves the choice to the writer. Threads are counted
    // again after Write while the writer is still alive, so a helper started by the constructor or
    // kept from the write would show. Exit code 2 fails the test if narrowing did not work.
    EXPECT_EXIT(
        {
            if (!testing::NarrowToOneProcessor())
                std::_Exit(2);
            const TBitmap first = Pattern(701, 600, 1);
            const TBitmap second = Pattern(701, 600, 2);
            const int threadsBefore = testing::ProcessThreadCount();
            FrameFileWriter frames(PictureRows::Of(first), PictureRows::Of(second));
            frames.Write(40, dir.File("frame.gif"));
            const int helpers = testing::ProcessThreadCount() - threadsBefore;
            const bool right = testing::ReadFile(dir.File("frame.gif")) == SavedFrame(first, second, 40);
            std::fprintf(stderr, "helpers %d, frame %s\n", helpers, right ? "right" : "wrong");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "helpers 0, frame right");
}

TEST(FrameFileWriter, WritesAnEmptyFileForEmptyPicturesAndRefusesPicturesThatDiffer)
{
    const TempDir dir;
    const TBitmap empty;
    FrameFileWriter emptyFrames(PictureRows::Of(empty), PictureRows::Of(empty));
    // The file starts with three bytes in it, so a writer that skipped the work for an empty
    // picture would leave them behind and fail.
    testing::WriteFile(dir.File("frame.gif"), {1, 2, 3});
    emptyFrames.Write(10, dir.File("frame.gif"));
    EXPECT_EQ(testing::ReadFile(dir.File("frame.gif")), EncodeBmp(empty));

    // The first two hold 12 pixels each but differ in shape, so comparing pixel counts would not
    // be enough. The third differs from the first in format alone. The constructor itself must
    // throw, before any Write.
    const TBitmap wide = Pattern(4, 3, 1);
    const TBitmap tall = Pattern(3, 4, 1);
    const TBitmap sixteen = Pattern(4, 3, 1, TPixelFormat::pf16bit);
    EXPECT_THROW(FrameFileWriter(PictureRows::Of(wide), PictureRows::Of(tall)), std::invalid_argument);
    EXPECT_THROW(FrameFileWriter(PictureRows::Of(wide), PictureRows::Of(sixteen)), std::invalid_argument);
}

TEST(FrameFileWriter, ReportsAFileItCannotCreate)
{
    const TempDir dir;
    const TBitmap picture = Pattern(4, 3, 1);
    FrameFileWriter frames(PictureRows::Of(picture), PictureRows::Of(picture));
    // The writer is built without a path, so a directory that does not exist can only come to
    // light in Write.
    EXPECT_THROW(frames.Write(10, dir.File("missing/frame.gif")), PlatformError);
}

}  // namespace
}  // namespace crossfade
