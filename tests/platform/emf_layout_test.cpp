/*
 * Checks what is read from an EMF file's header: the raw fields, where the frame lies in the
 * drawing, the picture's size in pixels, and the fault given for a bad file. Files are built in
 * memory by EmfBytes, and each case changes only the fields it is about. Bad and good files alike
 * also go to CheckEmfStart through ExpectStartAgrees, which holds the check of a file's start to
 * the same verdict as the full reader.
 */
#include "emf_layout.h"

#include "metafile_faults.h"
#include "picture_builders.h"
#include "reader_faults.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace crossfade {
namespace {

using test::BadEmfFiles;
using test::Bytes;
using test::EmfBytes;
using test::ExpectFault;
using test::ExpectStartAgrees;
using test::MetafileFaultCase;

TEST(EmfLayout, ReadsTheHeaderRecordInFileOrder)
{
    // Every field a value of its own, so a field read in another's place shows.
    const Bytes file = EmfBytes().Bounds({11, 6, 29, 14}).Device(1200, 1000).Millimetres(300, 250).Build();
    const EmfHeader header = ReadEmfLayout(file).header;
    EXPECT_EQ(header.recordType, 1u);
    EXPECT_EQ(header.headerSize, 108u);
    EXPECT_EQ(header.boundsLeft, 11);
    EXPECT_EQ(header.boundsTop, 6);
    EXPECT_EQ(header.boundsRight, 29);
    EXPECT_EQ(header.boundsBottom, 14);
    // The builder's own frame, in hundredths of a millimetre: 1000 x 500 is 10 x 5 mm. At 1200 /
    // 300 = 4 pixels a millimetre that makes the 40 x 20 pixels seen in the frame cases below.
    EXPECT_EQ(header.frameLeft, 0);
    EXPECT_EQ(header.frameTop, 0);
    EXPECT_EQ(header.frameRight, 1000);
    EXPECT_EQ(header.frameBottom, 500);
    EXPECT_EQ(header.signature, 0x464D4520u);  // " EMF"
    EXPECT_EQ(header.version, 0x10000u);
    EXPECT_EQ(header.fileBytes, file.size());
    EXPECT_EQ(header.recordCount, 5u);
    EXPECT_EQ(header.handleCount, 2u);
    EXPECT_EQ(header.reserved, 0u);
    EXPECT_EQ(header.descriptionLength, 0u);
    EXPECT_EQ(header.descriptionOffset, 0u);
    EXPECT_EQ(header.paletteEntries, 0u);
    EXPECT_EQ(header.deviceWidth, 1200);
    EXPECT_EQ(header.deviceHeight, 1000);
    EXPECT_EQ(header.millimetreWidth, 300);
    EXPECT_EQ(header.millimetreHeight, 250);
}

// `frame` is measured in pixels from the drawing's origin, so a negative left or top means the
// frame begins before the drawing does. `pictureSize` is the size to draw at, which can be smaller
// than the frame.
struct FrameCase {
    const char* name;
    EmfBytes file;
    DrawingRect frame;
    PixelSize pictureSize;
};

TEST(EmfLayout, PlacesTheFrameInTheConvertersDrawing)
{
    // FrameStartsBeforeBounds, traced: the frame's left of 500 is 5 mm, or 20 pixels, and the
    // bounds start at 25, so left is 20 - 25 = -5. Its top is 10 - 15 = -5, and its width of 1000
    // is 10 mm, or 40 pixels. In the last row only the picture size shrinks, by 4096 / 8000 =
    // 0.512 on both sides; the frame keeps its full 8000 x 4000.
    const FrameCase kCases[] = {
        // 4 pixels a millimetre; the drawing starts at the bounds, 10 x 5 pixels into the frame.
        {"FrameLargerThanDrawing", EmfBytes(), {-10, -5, 40, 20}, {40, 20}},
        {"FrameStartsBeforeBounds", EmfBytes().Frame({500, 250, 1500, 750}).Bounds({25, 15, 44, 24}),
         {-5, -5, 40, 20}, {40, 20}},
        // Each side has its own pixels a millimetre: 4 across, 2 down.
        {"DeviceOfOtherScalesAcrossAndDown", EmfBytes().Device(1000, 500), {-10, -5, 40, 10}, {40, 10}},
        {"EmptyBounds", EmfBytes().Bounds({0, 0, -1, -1}), {0, 0, 40, 20}, {40, 20}},
        // No reference device: the bounds, both edges inside, are the frame.
        {"NoDeviceSizeFallsBackOnBounds", EmfBytes().Device(0, 0).Bounds({0, 0, 39, 19}), {0, 0, 40, 20}, {40, 20}},
        {"NoMillimetresFallsBackOnBounds", EmfBytes().Millimetres(0, 250).Bounds({3, 4, 12, 8}), {0, 0, 10, 5},
         {10, 5}},
        // 2 x 1 m at 4 pixels a millimetre is 8000 x 4000 pixels: drawn at 4096 x 2048.
        {"FramePastThePixelLimit", EmfBytes().Frame({0, 0, 200000, 100000}).Bounds({2000, 1000, 5999, 2999}),
         {-2000, -1000, 8000, 4000}, {4096, 2048}},
    };
    for (const FrameCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const EmfLayout layout = ReadEmfLayout(c.file.Build());
        // The frame comes from divisions and may carry rounding error; the picture size is in
        // whole pixels and must match exactly.
        EXPECT_NEAR(layout.frameInDrawing.left, c.frame.left, 1e-9);
        EXPECT_NEAR(layout.frameInDrawing.top, c.frame.top, 1e-9);
        EXPECT_NEAR(layout.frameInDrawing.width, c.frame.width, 1e-9);
        EXPECT_NEAR(layout.frameInDrawing.height, c.frame.height, 1e-9);
        EXPECT_EQ(layout.pictureSize, c.pictureSize);
    }
}

TEST(EmfLayout, IgnoresWhatFollowsTheSizeItsHeaderGives)
{
    Bytes file = EmfBytes().Build();
    const std::size_t claimed = file.size();
    // The header still claims the old size, so the added bytes must neither be counted nor cause a
    // fault.
    file.resize(claimed + 1000, 0xEE);
    EXPECT_EQ(ReadEmfLayout(file).fileBytes, claimed);
    ExpectStartAgrees<MetafileError>(&CheckEmfStart, file, std::optional<MetafileFault>());
}

TEST(EmfLayout, RefusesABadFile)
{
    for (const MetafileFaultCase& c : BadEmfFiles()) {
        SCOPED_TRACE(c.name);
        ExpectFault<MetafileError>([&] { ReadEmfLayout(c.file); }, c.fault);
        ExpectStartAgrees<MetafileError>(&CheckEmfStart, c.file, std::optional(c.fault));
    }
    // A good file must pass too, or a start check that refused everything would satisfy the loop
    // above.
    ExpectStartAgrees<MetafileError>(&CheckEmfStart, EmfBytes().Build(), std::optional<MetafileFault>());
}

TEST(EmfLayout, RefusesAFileOverTheSizeLimitFromItsSizeAlone)
{
    Bytes file = EmfBytes().Build();
    // The header stays as it was and only the length grows, so no fault but the size can be found.
    file.resize(kMaxMetafileBytes + 1);
    ExpectFault<MetafileError>([&] { ReadEmfLayout(file); }, MetafileFault::TooLarge);
    // No bytes at all are given here, only a size: the limit has to be tested before the header is
    // looked for, or a different fault would come out.
    ExpectFault<MetafileError>([&] { CheckEmfStart({}, kMaxMetafileBytes + 1); }, MetafileFault::TooLarge);
    // One byte less is read: the bytes past the header's size are ignored.
    file.resize(kMaxMetafileBytes);
    EXPECT_EQ(ReadEmfLayout(file).fileBytes, EmfBytes().Build().size());
    EXPECT_EQ(MetafileError(MetafileFault::TooLarge).Message(), "Metafile is not valid");
}

}  // namespace
}  // namespace crossfade
