#include "bmp_reader.h"

#include "bitmap.h"
#include "bmp_builder.h"
#include "cancel_after.h"
#include "pixel_convert.h"
#include "temp_dir.h"

#include <QImage>
#include <QString>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <vector>

// The largest single allocation made while a test watches: the way to show that a picture
// refused as too big, or a header that claims 2 GiB, never gets its memory. Replacing the
// global operator new is the only hook the standard gives; it forwards to malloc unchanged.
namespace {
std::atomic<std::size_t> g_largestAllocation{0};
}  // namespace

void* operator new(std::size_t size)
{
    std::size_t seen = g_largestAllocation.load(std::memory_order_relaxed);
    while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace crossfade {

// Readable causes in failure messages (found by gtest through argument-dependent lookup).
void PrintTo(BmpFault fault, std::ostream* out)
{
    static const char* const kNames[] = {"BadSignature", "BadHeaderSize", "BadPlanes", "BadBitCount",
                                         "BadCompression", "BadWidth", "BadHeight", "BadDataOffset",
                                         "BadMasks", "BadRle", "Truncated", "TooLarge"};
    *out << kNames[static_cast<int>(fault)];
}

namespace {

using test::BmpBytes;

constexpr std::uint32_t kBlack = 0x000000;

// The cause ReadBmp refuses the bytes with, or nothing when it loads them. Any other
// exception escapes and fails the test: every refusal must be a BitmapError.
std::optional<BmpFault> FaultOf(const std::vector<std::uint8_t>& bytes)
{
    try {
        ReadBmp(bytes);
    } catch (const BitmapError& error) {
        return error.Fault();
    }
    return std::nullopt;
}

// The picture of a 24-bit bitmap as 0xRRGGBB values, top row first, left to right.
std::vector<std::uint32_t> Colours(const TBitmap& bitmap)
{
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    std::vector<std::uint32_t> colours;
    for (int y = 0; y < bitmap.Height(); ++y) {
        const std::uint8_t* pixel = bitmap.ScanLine(y);
        for (int x = 0; x < bitmap.Width(); ++x, pixel += 3)
            colours.push_back(std::uint32_t{pixel[2]} << 16 | std::uint32_t{pixel[1]} << 8 | pixel[0]);
    }
    return colours;
}

std::vector<std::uint32_t> ColoursOf(const BmpBytes& file)
{
    return Colours(ReadBmp(file.Bytes()));
}

// A grey ramp: entry i is 0xiiiiii, so any index read shows in the colour.
std::vector<std::uint32_t> GreyPalette(std::size_t entries)
{
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < entries; ++i)
        palette.push_back(i * 0x010101u);
    return palette;
}

template <typename Body>
std::size_t LargestAllocationDuring(Body body)
{
    g_largestAllocation.store(0);
    body();
    return g_largestAllocation.load();
}

// ---------------------------------------------------------------------------------------
// Messages and refused headers

TEST(BmpReader, GivesAnEmptyBitmapForAnEmptyFile)
{
    const TBitmap bitmap = ReadBmp({});
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
}

TEST(BmpReader, ReportsEachCauseWithThePlatformsMessage)
{
    struct MessageCase {
        const char* name;
        BmpBytes file;
        BmpFault fault;
        ErrorKind kind;
        const char* message;
    };
    const MessageCase kCases[] = {
        {"BadHeader", BmpBytes().Planes(2), BmpFault::BadPlanes, ErrorKind::InvalidBitmap,
         "Bitmap image is not valid"},
        {"CutFile", BmpBytes().CutAfter(60), BmpFault::Truncated, ErrorKind::StreamRead, "Stream read error"},
        {"PictureTooBig", BmpBytes().Width(60000).Height(60000), BmpFault::TooLarge, ErrorKind::OutOfMemory,
         "Out of memory"},
    };
    for (const MessageCase& row : kCases) {
        SCOPED_TRACE(row.name);
        try {
            ReadBmp(row.file.Bytes());
            ADD_FAILURE() << "loaded";
        } catch (const BitmapError& error) {
            EXPECT_EQ(error.Fault(), row.fault);
            EXPECT_EQ(error.Kind(), row.kind);
            EXPECT_EQ(error.Message(), row.message);
            EXPECT_STREQ(error.what(), row.message);
        }
    }
}

TEST(BmpReader, RefusesHeadersThatCannotDescribeAPicture)
{
    struct BadHeaderCase {
        const char* name;
        BmpBytes file;
        BmpFault fault;
    };
    const BadHeaderCase kBadHeaders[] = {
        // An icon's image handed over as a file: it has no "BM".
        {"IconImageAsFile", BmpBytes().Signature(0x0000), BmpFault::BadSignature},
        {"Os2BitmapArray", BmpBytes().Signature(0x4142), BmpFault::BadSignature},  // "BA"
        // OS/2 2.x headers cut to 16 bytes are not read. See q/pal8os2v2-16.bmp.
        {"HeaderOfSixteenBytes", BmpBytes().HeaderSize(16), BmpFault::BadHeaderSize},
        {"HeaderOneShortOfForty", BmpBytes().HeaderSize(39), BmpFault::BadHeaderSize},
        {"HeaderSizeZero", BmpBytes().HeaderSize(0), BmpFault::BadHeaderSize},
        {"TwoPlanes", BmpBytes().Planes(2), BmpFault::BadPlanes},
        {"NoPlanes", BmpBytes().Planes(0), BmpFault::BadPlanes},
        {"TwoBits", BmpBytes().BitsPerPixel(2), BmpFault::BadBitCount},  // q/pal2.bmp
        {"SixtyFourBits", BmpBytes().BitsPerPixel(64), BmpFault::BadBitCount},  // q/rgba64.bmp
        {"ZeroBitsUncompressed", BmpBytes().BitsPerPixel(0), BmpFault::BadBitCount},
        {"ThirtyThousandBits", BmpBytes().BitsPerPixel(30000), BmpFault::BadBitCount},  // b/badbitcount.bmp
        // Each run-length code belongs to one bit count.
        {"Rle8AtFourBits", BmpBytes().BitsPerPixel(4).Compression(1), BmpFault::BadCompression},
        {"Rle4AtEightBits", BmpBytes().BitsPerPixel(8).Compression(2), BmpFault::BadCompression},
        {"Rle8At24Bits", BmpBytes().Compression(1), BmpFault::BadCompression},
        // Bit fields need 16 or 32 bits; at 1 bit, compression 3 is the OS/2 Huffman code.
        {"BitfieldsAt24Bits", BmpBytes().Bitfields(0xFF0000, 0xFF00, 0xFF), BmpFault::BadCompression},
        {"HuffmanAtOneBit", BmpBytes().BitsPerPixel(1).Compression(3), BmpFault::BadCompression},
        {"AlphaBitfieldsAtEightBits", BmpBytes().BitsPerPixel(8).Compression(6), BmpFault::BadCompression},
        // Embedded JPEG and PNG come with a bit count of 0: the compression is the cause.
        {"Jpeg", BmpBytes().BitsPerPixel(0).Compression(4), BmpFault::BadCompression},
        {"Png", BmpBytes().BitsPerPixel(0).Compression(5), BmpFault::BadCompression},
        {"UnknownCompression", BmpBytes().Compression(7), BmpFault::BadCompression},
        {"CompressionAllOnes", BmpBytes().Compression(0xFFFFFFFF), BmpFault::BadCompression},
        // Run-length data is always bottom-up. See b/rletopdown.bmp.
        {"Rle8TopDown", BmpBytes().BitsPerPixel(8).Compression(1).Height(-2), BmpFault::BadCompression},
        {"Rle4TopDown", BmpBytes().BitsPerPixel(4).Compression(2).Height(-2), BmpFault::BadCompression},
        {"NegativeWidth", BmpBytes().Width(-2), BmpFault::BadWidth},  // b/badwidth.bmp
        {"WidthInt32Min", BmpBytes().Width(std::numeric_limits<std::int32_t>::min()), BmpFault::BadWidth},
        // No positive twin: negating it is undefined.
        {"HeightInt32Min", BmpBytes().Height(std::numeric_limits<std::int32_t>::min()), BmpFault::BadHeight},
        {"DataOffsetZero", BmpBytes().DataOffset(0), BmpFault::BadDataOffset},
        {"DataOffsetInsideFileHeader", BmpBytes().DataOffset(10), BmpFault::BadDataOffset},
        {"DataOffsetInsideInfoHeader", BmpBytes().DataOffset(53), BmpFault::BadDataOffset},
        // The masks after a 40-byte header end at 66.
        {"DataOffsetInsideMasks", BmpBytes().BitsPerPixel(16).Bitfields(0xF800, 0x07E0, 0x001F).DataOffset(62),
         BmpFault::BadDataOffset},
        {"DataOffsetPastTheEnd", BmpBytes().DataOffset(71), BmpFault::BadDataOffset},  // the file has 70 bytes
        {"DataOffsetAllOnes", BmpBytes().DataOffset(0xFFFFFFFF), BmpFault::BadDataOffset},
        // A mask with a gap has no value to scale.
        {"RedMaskWithAGap", BmpBytes().BitsPerPixel(16).Bitfields(0xF00F, 0x00F0, 0), BmpFault::BadMasks},
        {"BlueMaskWithAGap", BmpBytes().BitsPerPixel(32).Bitfields(0xFF0000, 0xFF00, 0x80000001), BmpFault::BadMasks},
        // A 16-bit pixel has no bit 16 for a mask to read.
        {"MaskPastSixteenBits", BmpBytes().BitsPerPixel(16).Bitfields(0x1F800, 0x07E0, 0x001F), BmpFault::BadMasks},
    };
    for (const BadHeaderCase& row : kBadHeaders) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FaultOf(row.file.Bytes()), row.fault);
    }
}

TEST(BmpReader, TreatsFilesThatEndEarlyAsAShortRead)
{
    struct CutCase {
        const char* name;
        BmpBytes file;
    };
    const CutCase kCuts[] = {
        // A header size far past the end is skipped through the cursor, never allocated.
        {"HeaderSizeFarPastTheFile", BmpBytes().Patch32(14, 0x7FFFFFFF)},
        {"HeaderSizePastTheFileByOne", BmpBytes().Pixels({}).Patch32(14, 41)},
        // 2 x 2 at 24 bits: rows of 8 bytes from 54 to 70.
        {"RowsCutShort", BmpBytes().CutAfter(60)},
        // Every row must be whole, the padding of the last one too.
        {"LastRowWithoutPadding", BmpBytes().CutAfter(68)},
        {"MasksCutShort", BmpBytes().BitsPerPixel(16).Bitfields(0xF800, 0x07E0, 0x001F).CutAfter(60)},
        {"ColourTableCutShort", BmpBytes().BitsPerPixel(8).CutAfter(100)},
        // Run-length data must reach an end of picture or the last row.
        {"RleWithoutEndOfPicture", BmpBytes().BitsPerPixel(8).Compression(1).Pixels({2, 0})},
        {"RleCutInsideALiteral", BmpBytes().BitsPerPixel(8).Compression(1).Pixels({0, 4, 1, 2})},
    };
    for (const CutCase& row : kCuts) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FaultOf(row.file.Bytes()), BmpFault::Truncated);
    }
}

TEST(BmpReader, TreatsEveryCutOfAValidFileAsAShortRead)
{
    struct ValidFile {
        const char* name;
        BmpBytes file;
    };
    const ValidFile kFiles[] = {
        {"Rgb24", BmpBytes().Width(3)},
        {"Palette8", BmpBytes().BitsPerPixel(8).Palette(GreyPalette(3))},
        {"CoreHeaderPalette4", BmpBytes().HeaderSize(12).BitsPerPixel(4)},
        {"Bitfields16", BmpBytes().BitsPerPixel(16).Bitfields(0xF800, 0x07E0, 0x001F)},
        {"AlphaBitfields32", BmpBytes().BitsPerPixel(32).AlphaBitfields(0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
        {"V5Header32", BmpBytes().HeaderSize(124).BitsPerPixel(32).Bitfields(0xFF0000, 0xFF00, 0xFF)},
        // The last row ends with the end of picture, so no prefix is complete.
        {"Rle8", BmpBytes().BitsPerPixel(8).Compression(1).Width(4).Pixels({2, 1, 0, 2, 1, 0, 1, 3, 0, 0, 0, 3, 4, 5, 6, 0, 0, 1})},
        {"Rle4", BmpBytes().BitsPerPixel(4).Compression(2).Pixels({0, 2, 0, 1, 0, 3, 0x12, 0x30, 0, 1})},
    };
    for (const ValidFile& row : kFiles) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> bytes = row.file.Bytes();
        ASSERT_EQ(FaultOf(bytes), std::nullopt);
        for (std::size_t size = 1; size < bytes.size(); ++size) {
            SCOPED_TRACE("cut after " + std::to_string(size) + " of " + std::to_string(bytes.size()));
            const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
            EXPECT_EQ(FaultOf(cut), BmpFault::Truncated);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Size limit

TEST(BmpReader, RefusesAPictureTooBigToHoldWithoutAllocatingIt)
{
    // 60000 x 60000 at 24 bits is 10.8 GB: the header alone says so, the file holds no rows.
    const std::vector<std::uint8_t> bytes = BmpBytes().Width(60000).Height(60000).Bytes();
    std::optional<BmpFault> fault;
    const std::size_t largest = LargestAllocationDuring([&] { fault = FaultOf(bytes); });
    EXPECT_EQ(fault, BmpFault::TooLarge);
    EXPECT_LT(largest, std::size_t{1} << 16);
}

TEST(BmpReader, SkipsAHugeHeaderWithoutAllocatingIt)
{
    const std::vector<std::uint8_t> bytes = BmpBytes().Patch32(14, 0x7FFFFFFF).Bytes();
    std::optional<BmpFault> fault;
    const std::size_t largest = LargestAllocationDuring([&] { fault = FaultOf(bytes); });
    EXPECT_EQ(fault, BmpFault::Truncated);
    EXPECT_LT(largest, std::size_t{1} << 16);
}

TEST(BmpReader, HoldsThePictureItWouldMakeAgainstTheLimit)
{
    // The limit is on the bitmap the reader makes, not on the file's rows: 16-bit 5-6-5 rows
    // stay 2 bytes a pixel, 5-5-5 rows become 3. 512 x 2^20 x 2 bytes is the limit exactly.
    // A picture within the limit goes on to be refused for its missing rows.
    struct LimitCase {
        const char* name;
        BmpBytes file;
        BmpFault fault;
    };
    const LimitCase kCases[] = {
        {"Rgb565AtTheLimit", BmpBytes().BitsPerPixel(16).Bitfields(0xF800, 0x07E0, 0x001F).Width(512).Height(1 << 20),
         BmpFault::Truncated},
        {"Rgb565OneRowPastTheLimit",
         BmpBytes().BitsPerPixel(16).Bitfields(0xF800, 0x07E0, 0x001F).Width(512).Height((1 << 20) + 1),
         BmpFault::TooLarge},
        {"TopDownOneRowPastTheLimit",
         BmpBytes().BitsPerPixel(16).Bitfields(0xF800, 0x07E0, 0x001F).Width(512).Height(-(1 << 20) - 1),
         BmpFault::TooLarge},
        {"Rgb555WidensPastTheLimit", BmpBytes().BitsPerPixel(16).Width(512).Height(1 << 20), BmpFault::TooLarge},
        // 1 bit a pixel: the file's rows would be 64 MiB, the bitmap's 1.5 GiB.
        {"OneBitWidensPastTheLimit", BmpBytes().BitsPerPixel(1).Width(1 << 15).Height(1 << 14), BmpFault::TooLarge},
        // The widest picture there is, one row high.
        {"WidthInt32Max", BmpBytes().Width(std::numeric_limits<std::int32_t>::max()).Height(1), BmpFault::TooLarge},
        // Run-length pictures are checked before decoding starts.
        {"Rle8TooBig", BmpBytes().BitsPerPixel(8).Compression(1).Width(60000).Height(60000), BmpFault::TooLarge},
    };
    for (const LimitCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FaultOf(row.file.Bytes()), row.fault);
    }
}

TEST(BmpReader, JudgesAHeaderThatContradictsItselfBeforeItsSize)
{
    // Too big and with the pixels inside the header: the header's own fault is the cause.
    EXPECT_EQ(FaultOf(BmpBytes().Width(60000).Height(60000).DataOffset(20).Bytes()), BmpFault::BadDataOffset);
    EXPECT_EQ(FaultOf(BmpBytes().Width(60000).Height(60000).Planes(3).Bytes()), BmpFault::BadPlanes);
}

// ---------------------------------------------------------------------------------------
// Rows

TEST(BmpReader, TurnsBottomUpRowsRoundAndKeepsTopDownRows)
{
    // Two rows of one pixel: the file's first row is red, its second green.
    const std::vector<std::uint8_t> rows = {0x00, 0x00, 0xFF, 0, 0x00, 0xFF, 0x00, 0};
    EXPECT_EQ(ColoursOf(BmpBytes().Width(1).Height(2).Pixels(rows)), (std::vector<std::uint32_t>{0x00FF00, 0xFF0000}));
    EXPECT_EQ(ColoursOf(BmpBytes().Width(1).Height(-2).Pixels(rows)), (std::vector<std::uint32_t>{0xFF0000, 0x00FF00}));
}

TEST(BmpReader, ReadsEveryBitCountAtAnOddWidthPastItsRowPadding)
{
    // Three pixels a row, two rows; padding bytes are 0xEE, which would show as grey 0xEEEEEE
    // (index 0xEE of the ramp) or a stray colour if a row were read past its pixels.
    struct RowCase {
        const char* name;
        BmpBytes file;
        std::vector<std::uint32_t> picture;  // top row first
    };
    const RowCase kCases[] = {
        {"OneBitLeftmostInHighBit",
         BmpBytes().BitsPerPixel(1).Width(3).Palette(GreyPalette(2)).Pixels({0xBF, 0xEE, 0xEE, 0xEE, 0x5F, 0xEE, 0xEE, 0xEE}),
         {0x000000, 0x010101, 0x000000, 0x010101, 0x000000, 0x010101}},
        {"FourBitsHighNibbleFirst",
         BmpBytes().BitsPerPixel(4).Width(3).Palette(GreyPalette(16)).Pixels({0x12, 0x3E, 0xEE, 0xEE, 0x45, 0x6E, 0xEE, 0xEE}),
         {0x040404, 0x050505, 0x060606, 0x010101, 0x020202, 0x030303}},
        {"EightBits",
         BmpBytes().BitsPerPixel(8).Width(3).Palette(GreyPalette(256)).Pixels({1, 2, 3, 0xEE, 4, 5, 6, 0xEE}),
         {0x040404, 0x050505, 0x060606, 0x010101, 0x020202, 0x030303}},
        {"SixteenBitsFiveFiveFive",
         BmpBytes().BitsPerPixel(16).Width(3).Pixels({0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xEE, 0xEE,
                                                      0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0xEE, 0xEE}),
         {0xFFFFFF, 0x000000, 0x000000, 0xFF0000, 0x00FF00, 0x0000FF}},
        {"TwentyFourBits",
         BmpBytes().Width(3).Pixels({1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE,
                                     10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE}),
         {0x0C0B0A, 0x0F0E0D, 0x121110, 0x030201, 0x060504, 0x090807}},
        // No padding at 32 bits; the fourth byte of each pixel is dropped, whatever it holds.
        {"ThirtyTwoBitsDropTheFourthByte",
         BmpBytes().BitsPerPixel(32).Width(3).Pixels({1, 2, 3, 0xEE, 4, 5, 6, 0xFF, 7, 8, 9, 0x00,
                                                      10, 11, 12, 0x80, 13, 14, 15, 0x01, 16, 17, 18, 0xEE}),
         {0x0C0B0A, 0x0F0E0D, 0x121110, 0x030201, 0x060504, 0x090807}},
    };
    for (const RowCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ColoursOf(row.file), row.picture);
    }
}

TEST(BmpReader, GivesAnEmptyPictureOfTheStatedSizeForAZeroSide)
{
    // A zero side has no pixels to read; the headers are still judged.
    struct ZeroCase {
        const char* name;
        BmpBytes file;
        int width;
        int height;
    };
    const ZeroCase kCases[] = {
        {"ZeroWidth", BmpBytes().Width(0).Height(5), 0, 5},
        {"ZeroHeight", BmpBytes().Width(7).Height(0), 7, 0},
        {"ZeroHeightWithoutAnyPixelBytes", BmpBytes().Width(7).Height(0).Pixels({}), 7, 0},
        {"Rle8ZeroWidthWithoutEndOfPicture", BmpBytes().BitsPerPixel(8).Compression(1).Width(0).Pixels({}), 0, 2},
    };
    for (const ZeroCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const TBitmap bitmap = ReadBmp(row.file.Bytes());
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_EQ(bitmap.Width(), row.width);
        EXPECT_EQ(bitmap.Height(), row.height);
        EXPECT_EQ(bitmap.Bits(), nullptr);
    }
    EXPECT_EQ(FaultOf(BmpBytes().Width(0).Planes(2).Bytes()), BmpFault::BadPlanes);
    EXPECT_EQ(FaultOf(BmpBytes().Width(0).DataOffset(500).Bytes()), BmpFault::BadDataOffset);
}

// ---------------------------------------------------------------------------------------
// Colour tables

TEST(BmpReader, CopiesPaletteColoursExactly)
{
    const BmpBytes file = BmpBytes().BitsPerPixel(8).Width(3).Height(1).Palette({0x123456, 0xABCDEF, 0xFEDCBA}).Pixels({2, 0, 1, 0});
    EXPECT_EQ(ColoursOf(file), (std::vector<std::uint32_t>{0xFEDCBA, 0x123456, 0xABCDEF}));
    // A core header's table has three bytes an entry, and always 2^bits of them.
    const BmpBytes core = BmpBytes().HeaderSize(12).BitsPerPixel(1).Width(2).Height(1).Palette({0x123456, 0xABCDEF}).Pixels({0x40, 0, 0, 0});
    EXPECT_EQ(ColoursOf(core), (std::vector<std::uint32_t>{0x123456, 0xABCDEF}));
}

TEST(BmpReader, BoundsTheColourTableAndGivesBlackPastIt)
{
    // Pixels index 0, 1, 2, 3 and 200. Each case changes how far the table goes; every index
    // it does not reach is black.
    const std::vector<std::uint8_t> pixels = {0, 1, 2, 3, 200, 0, 0, 0};
    struct TableCase {
        const char* name;
        BmpBytes file;
        std::vector<std::uint32_t> picture;
    };
    const TableCase kCases[] = {
        // Colours-used 2 at 8 bits: a short table. See b/pal8badindex.bmp, which loads.
        {"ShortTable", BmpBytes().BitsPerPixel(8).Width(5).Height(1).Palette({0x111111, 0x222222}).Pixels(pixels),
         {0x111111, 0x222222, kBlack, kBlack, kBlack}},
        // Colours-used says 4 but the pixels start after 2 entries: the table stops at the
        // data offset rather than read pixel bytes as colours.
        {"TableStopsAtTheDataOffset",
         BmpBytes().BitsPerPixel(8).Width(5).Height(1).Palette({0x111111, 0x222222}).ColoursUsed(4).Pixels(pixels),
         {0x111111, 0x222222, kBlack, kBlack, kBlack}},
        // An absurd colours-used reads the entries that fit. See b/badpalettesize.bmp.
        {"AbsurdColoursUsed",
         BmpBytes().BitsPerPixel(8).Width(5).Height(1).Palette({0x111111, 0x222222, 0x333333}).ColoursUsed(0x12345678).Pixels(pixels),
         {0x111111, 0x222222, 0x333333, kBlack, kBlack}},
        // 300 entries at 8 bits: the first 256 count, the rest are passed over to the data
        // offset. See q/pal8oversizepal.bmp.
        {"MoreEntriesThanEightBitsIndex", BmpBytes().BitsPerPixel(8).Width(5).Height(1).Palette(GreyPalette(300)).Pixels(pixels),
         {0x000000, 0x010101, 0x020202, 0x030303, 0xC8C8C8}},
        // Bytes between the table and the pixels are skipped. See q/pal8offs.bmp.
        {"GapBeforeThePixels", BmpBytes().BitsPerPixel(8).Width(5).Height(1).Palette({0x111111, 0x222222}).Gap(9).Pixels(pixels),
         {0x111111, 0x222222, kBlack, kBlack, kBlack}},
        // A 4-bit table of 16 entries: index 200 cannot occur, but 2 and 3 past a 2-entry table can.
        {"ShortFourBitTable", BmpBytes().BitsPerPixel(4).Width(4).Height(1).Palette({0x111111, 0x222222}).Pixels({0x01, 0x23, 0, 0}),
         {0x111111, 0x222222, kBlack, kBlack}},
    };
    for (const TableCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ColoursOf(row.file), row.picture);
    }
}

// ---------------------------------------------------------------------------------------
// 16 and 32 bits

TEST(BmpReader, KeepsFiveSixFiveWordsAsTheyAre)
{
    // Only these three masks give a 16-bit bitmap; its words are the file's, bit for bit.
    const TBitmap bitmap = ReadBmp(BmpBytes().BitsPerPixel(16).Bitfields(0xF800, 0x07E0, 0x001F).Width(3).Height(1)
                                       .Pixels({0x34, 0x12, 0xFF, 0xFF, 0x01, 0x80, 0xEE, 0xEE}).Bytes());
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf16bit);
    const std::uint8_t* row = bitmap.ScanLine(0);
    EXPECT_EQ((std::vector<std::uint8_t>(row, row + 6)), (std::vector<std::uint8_t>{0x34, 0x12, 0xFF, 0xFF, 0x01, 0x80}));

    // Any other 16-bit layout, the 5-5-5 default and 5-6-5 with the channels swapped among
    // them, becomes 24 bits.
    EXPECT_EQ(ReadBmp(BmpBytes().BitsPerPixel(16).Bytes()).PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(ReadBmp(BmpBytes().BitsPerPixel(16).Bitfields(0x001F, 0x07E0, 0xF800).Bytes()).PixelFormat(),
              TPixelFormat::pf24bit);
    EXPECT_EQ(ReadBmp(BmpBytes().BitsPerPixel(32).Bitfields(0xF800, 0x07E0, 0x001F).Bytes()).PixelFormat(),
              TPixelFormat::pf24bit);
}

TEST(BmpReader, WidensMaskedChannelsByTheNearestValue)
{
    // One pixel a case; expected colours follow round(v * 255 / (2^bits - 1)), where a shift
    // or a float would be off by one.
    struct MaskCase {
        const char* name;
        BmpBytes file;
        std::uint32_t colour;
    };
    const auto Pixel16 = [](std::uint16_t word) { return std::vector<std::uint8_t>{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), 0, 0}; };
    const auto Pixel32 = [](std::uint32_t value) {
        return std::vector<std::uint8_t>{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                         static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    };
    const auto One16 = [] { return BmpBytes().BitsPerPixel(16).Width(1).Height(1); };
    const auto One32 = [] { return BmpBytes().BitsPerPixel(32).Width(1).Height(1); };
    const MaskCase kCases[] = {
        // Without bit fields 16 bits are 5-5-5; the top bit is unused. 16 of 31 is 131.6.
        {"FiveFiveFiveTopBitIgnored", One16().Pixels(Pixel16(0x8000 | 16 << 10 | 1 << 5 | 31)), 0x8408FF},
        // A zero mask is a channel that reads 0.
        {"ZeroBlueMask", One16().Bitfields(0x7C00, 0x03E0, 0).Pixels(Pixel16(0xFFFF)), 0xFFFF00},
        {"AllMasksZero", One32().Bitfields(0, 0, 0).Pixels(Pixel32(0xFFFFFFFF)), 0x000000},
        // One bit a channel is all or nothing.
        {"OneBitChannels", One16().Bitfields(0x4, 0x2, 0x1).Pixels(Pixel16(0x5)), 0xFF00FF},
        // 10 bits: 3 of 1023 is 0.75, so 1 (a shift by 2 gives 0).
        {"TenBitChannel", One32().Bitfields(0x3FF00000, 0x000FFC00, 0x000003FF).Pixels(Pixel32(3u << 20 | 1023u << 10 | 0)),
         0x01FF00},
        // 32 bits in one mask: 0x00FFFFFF of 2^32 - 1 is 0.99998, so 1; 0x80000000 is 127.50000003, so 128.
        {"ThirtyTwoBitChannelNearOne", One32().Bitfields(0xFFFFFFFF, 0, 0).Pixels(Pixel32(0x00FFFFFF)), 0x010000},
        {"ThirtyTwoBitChannelJustOverHalf", One32().Bitfields(0xFFFFFFFF, 0, 0).Pixels(Pixel32(0x80000000)), 0x800000},
        {"ThirtyTwoBitChannelJustUnderHalf", One32().Bitfields(0xFFFFFFFF, 0, 0).Pixels(Pixel32(0x7FFFFFFF)), 0x7F0000},
        // The top bit as a mask: shifting by 31 is the most there is.
        {"MaskInTheTopBit", One32().Bitfields(0x80000000, 0, 0x1).Pixels(Pixel32(0x80000001)), 0xFF00FF},
        // Overlapping masks each read their own bits.
        {"OverlappingMasks", One16().Bitfields(0x00FF, 0x00FF, 0x00F0).Pixels(Pixel16(0x0080)), 0x808088},
        // Compression 6: four masks, alpha ignored.
        {"AlphaMaskIgnored", One32().AlphaBitfields(0xFF, 0xFF00, 0xFF0000, 0xFF000000).Pixels(Pixel32(0x00332211)), 0x112233},
        // Masks inside a 52-byte header.
        {"MasksInside52ByteHeader", One32().HeaderSize(52).Bitfields(0xFF000000, 0xFF0000, 0xFF00).Pixels(Pixel32(0x11223300)),
         0x112233},
        // A v4 header holds masks even without bit fields; then they mean nothing.
        {"MasksOfAV4HeaderWithoutBitfields",
         One16().HeaderSize(108).Patch32(54, 0xF800).Patch32(58, 0x07E0).Patch32(62, 0x001F).Pixels(Pixel16(0x7C00)), 0xFF0000},
    };
    for (const MaskCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ColoursOf(row.file), (std::vector<std::uint32_t>{row.colour}));
    }
}

// ---------------------------------------------------------------------------------------
// Run-length data

// Colour 0 is not black, so pixels the data leaves unset show.
const std::vector<std::uint32_t> kRlePalette = {0x000080, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x404040};
constexpr std::uint32_t kUnset = 0x000080;
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kGrey = 0x808080;
constexpr std::uint32_t kDarkGrey = 0x404040;

BmpBytes Rle8(int width, int height, std::vector<std::uint8_t> data)
{
    return BmpBytes().BitsPerPixel(8).Compression(1).Width(width).Height(height).Palette(kRlePalette).Pixels(std::move(data));
}

BmpBytes Rle4(int width, int height, std::vector<std::uint8_t> data)
{
    return BmpBytes().BitsPerPixel(4).Compression(2).Width(width).Height(height).Palette(kRlePalette).Pixels(std::move(data));
}

TEST(BmpReader, DecodesEveryRle8Code)
{
    const BmpBytes file = Rle8(4, 3, {
        3, 1, 0, 0,                 // bottom row: a run of three, the fourth pixel left unset
        0, 3, 2, 3, 4, 0, 1, 1,     // middle row: three literal pixels padded to a word, a run of one
        0, 0,                       // end of line
        0, 2, 2, 0, 2, 3,           // top row: a delta two to the right, a run of two
        0, 1,                       // end of picture
    });
    EXPECT_EQ(ColoursOf(file), (std::vector<std::uint32_t>{
                                   kUnset, kUnset, kBlue, kBlue,
                                   kGreen, kBlue, kWhite, kRed,
                                   kRed, kRed, kRed, kUnset,
                               }));
}

TEST(BmpReader, DecodesEveryRle4Code)
{
    const BmpBytes file = Rle4(6, 3, {
        5, 0x12, 0, 0,                   // bottom row: a run alternating two colours, one pixel unset
        0, 5, 0x34, 0x51, 0x20, 0,       // middle row: five literal pixels in three bytes, padded
        1, 0x36, 0, 0,                   // a run of one takes the high nibble
        0, 2, 1, 0, 0, 3, 0x56, 0x50,    // top row: a delta, three literal pixels in two bytes
        0, 1,
    });
    EXPECT_EQ(ColoursOf(file), (std::vector<std::uint32_t>{
                                   kUnset, kGrey, kDarkGrey, kGrey, kUnset, kUnset,
                                   kBlue, kWhite, kGrey, kRed, kGreen, kBlue,
                                   kRed, kGreen, kRed, kGreen, kRed, kUnset,
                               }));
}

TEST(BmpReader, KeepsRunLengthDataInsideThePicture)
{
    // 2 x 2 pictures whose data runs past an edge. Pixels past a row's end are dropped, not
    // wrapped, and the code after them is read where it lies; a move past the last row ends
    // the picture, whatever follows.
    struct EdgeCase {
        const char* name;
        BmpBytes file;
        std::vector<std::uint32_t> picture;  // top row first
    };
    const EdgeCase kCases[] = {
        // The overflowing codes are on the top row, which the bitmap holds first: a pixel
        // written past its end would land on the bottom row. See b/badrle.bmp.
        {"RunPastTheRowEnd", Rle8(2, 2, {1, 2, 0, 0, 5, 1, 0, 1}), {kRed, kRed, kGreen, kUnset}},
        {"LiteralPastTheRowEnd", Rle8(2, 2, {1, 2, 0, 0, 0, 5, 1, 3, 4, 4, 4, 0, 0, 1}), {kRed, kBlue, kGreen, kUnset}},
        {"Rle4RunPastTheRowEnd", Rle4(2, 2, {1, 0x20, 0, 0, 7, 0x13, 0, 1}), {kRed, kBlue, kGreen, kUnset}},
        {"Rle4LiteralPastTheRowEnd", Rle4(2, 2, {1, 0x20, 0, 0, 0, 5, 0x13, 0x44, 0x40, 0, 0, 1}),
         {kRed, kBlue, kGreen, kUnset}},
        // The code after a cut run is read where it lies, on the same row.
        {"CodeAfterARunPastTheRowEnd", Rle8(2, 2, {5, 1, 0, 0, 1, 2, 0, 1}), {kGreen, kUnset, kRed, kRed}},
        // A delta past the row's end: the rest of the row is dropped. See b/badrlebis.bmp.
        {"DeltaPastTheRowEnd", Rle8(2, 2, {0, 2, 5, 0, 2, 1, 0, 0, 1, 2, 0, 1}), {kGreen, kUnset, kUnset, kUnset}},
        // A delta past the last row ends the picture; the byte after it is never read.
        // See b/badrleter.bmp.
        {"DeltaPastTheLastRow", Rle8(2, 2, {2, 1, 0, 2, 0, 5, 0xFF}), {kUnset, kUnset, kRed, kRed}},
        // An end of line from the last row ends the picture without an end of picture.
        {"EndOfLinePastTheLastRow", Rle8(2, 2, {2, 1, 0, 0, 2, 2, 0, 0}), {kGreen, kGreen, kRed, kRed}},
        // An early end of picture leaves the rest at colour 0. See q/pal8rlecut.bmp.
        {"EarlyEndOfPicture", Rle8(2, 2, {1, 1, 0, 1, 2, 2}), {kUnset, kUnset, kRed, kUnset}},
        // Indices past the table are black, as in uncompressed files.
        {"IndexPastTheTable", Rle8(2, 2, {2, 200, 0, 1}), {kUnset, kUnset, kBlack, kBlack}},
    };
    for (const EdgeCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ColoursOf(row.file), row.picture);
    }
}

TEST(BmpReader, FinishesRunsThatAddUpPastTheLargestColumn)
{
    // A one-pixel row with runs of 255 adding up to more than 2^31 columns: the column must
    // stop at the row's end instead of overflowing, and the decoding still ends.
    const std::size_t runs = std::size_t{std::numeric_limits<std::int32_t>::max()} / 255 + 2;
    std::vector<std::uint8_t> data;
    data.reserve(runs * 2 + 2);
    data.push_back(1);
    data.push_back(1);
    for (std::size_t i = 0; i < runs; ++i) {
        data.push_back(255);
        data.push_back(2);
    }
    data.push_back(0);
    data.push_back(1);
    EXPECT_EQ(ColoursOf(Rle8(1, 1, std::move(data))), (std::vector<std::uint32_t>{kRed}));
}

// ---------------------------------------------------------------------------------------
// The public corpus

std::vector<std::uint8_t> ReadCorpusFile(const std::string& name)
{
    std::ifstream file(std::string(CROSSFADE_BMPSUITE_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << "cannot open " << name;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// The largest channel difference between the picture and the reference, over the pixels the
// reference does not show as fully transparent: the reader ignores alpha, so the colour
// under a transparent pixel is no concern of its. A 16-bit picture is widened by our own
// rule (UnpackRgb565) first.
int LargestDifference(const TBitmap& picture, const QImage& reference)
{
    int largest = 0;
    for (int y = 0; y < picture.Height(); ++y) {
        const std::uint8_t* pixel = picture.ScanLine(y);
        for (int x = 0; x < picture.Width(); ++x) {
            std::uint8_t blue = 0;
            std::uint8_t green = 0;
            std::uint8_t red = 0;
            if (picture.PixelFormat() == TPixelFormat::pf16bit) {
                UnpackRgb565(static_cast<std::uint16_t>(pixel[0] | pixel[1] << 8), blue, green, red);
                pixel += 2;
            } else {
                blue = pixel[0];
                green = pixel[1];
                red = pixel[2];
                pixel += 3;
            }
            const QRgb expected = reference.pixel(x, y);
            if (qAlpha(expected) == 0)
                continue;
            largest = std::max({largest, std::abs(qRed(expected) - red), std::abs(qGreen(expected) - green),
                                std::abs(qBlue(expected) - blue)});
        }
    }
    return largest;
}

struct CorpusCase {
    const char* file;
    std::optional<BmpFault> fault;  // nothing: the file loads
    const char* reference;          // reference/<name> to compare with, or null
    int tolerance = 0;
};

constexpr std::optional<BmpFault> kLoads = std::nullopt;

// Every file of g/, q/ and b/. A row without a comment loads and matches its reference
// exactly; the others say why they go as they do.
const CorpusCase kCorpus[] = {
    {"g/pal1.bmp", kLoads, "pal1.png"},
    {"g/pal1bg.bmp", kLoads, "pal1bg.png"},
    {"g/pal1wb.bmp", kLoads, "pal1.png"},  // the same picture with its table the other way round
    {"g/pal4.bmp", kLoads, "pal4.png"},
    {"g/pal4gs.bmp", kLoads, "pal4gs.png"},
    {"g/pal4rle.bmp", kLoads, "pal4.png"},
    {"g/pal8-0.bmp", kLoads, "pal8.png"},  // colours-used 0: 256 entries
    {"g/pal8.bmp", kLoads, "pal8.png"},
    {"g/pal8gs.bmp", kLoads, "pal8gs.png"},
    {"g/pal8nonsquare.bmp", kLoads, "pal8nonsquare-e.png"},  // pixels as stored, not stretched
    {"g/pal8os2.bmp", kLoads, "pal8.png"},
    {"g/pal8rle.bmp", kLoads, "pal8.png"},
    {"g/pal8topdown.bmp", kLoads, "pal8.png"},
    {"g/pal8v4.bmp", kLoads, "pal8.png"},
    {"g/pal8v5.bmp", kLoads, "pal8.png"},
    {"g/pal8w124.bmp", kLoads, "pal8w124.png"},
    {"g/pal8w125.bmp", kLoads, "pal8w125.png"},
    {"g/pal8w126.bmp", kLoads, "pal8w126.png"},
    // 5-6-5 stays 16 bits; widened by our rule it is the reference exactly.
    {"g/rgb16-565.bmp", kLoads, "rgb16-565.png"},
    {"g/rgb16-565pal.bmp", kLoads, "rgb16-565.png"},
    {"g/rgb16.bmp", kLoads, "rgb16.png"},
    {"g/rgb16bfdef.bmp", kLoads, "rgb16.png"},
    {"g/rgb24.bmp", kLoads, "rgb24.png"},
    {"g/rgb24pal.bmp", kLoads, "rgb24.png"},
    {"g/rgb32.bmp", kLoads, "rgb24.png"},
    {"g/rgb32bf.bmp", kLoads, "rgb24.png"},
    {"g/rgb32bfdef.bmp", kLoads, "rgb24.png"},

    {"q/pal1huffmsb.bmp", BmpFault::BadCompression, nullptr},  // OS/2 Huffman code
    {"q/pal1p1.bmp", kLoads, "pal1p1.png"},                    // a one-entry table
    {"q/pal2.bmp", BmpFault::BadBitCount, nullptr},
    {"q/pal2color.bmp", BmpFault::BadBitCount, nullptr},
    // Unset pixels are colour 0: the "-0" references.
    {"q/pal4rlecut.bmp", kLoads, "pal4rlecut-0.png"},
    {"q/pal4rletrns.bmp", kLoads, "pal4rletrns-0.png"},
    {"q/pal8offs.bmp", kLoads, "pal8.png"},            // a gap before the pixels
    {"q/pal8os2-hs.bmp", kLoads, "pal8.png"},          // a hot spot in the reserved words
    {"q/pal8os2-sz.bmp", kLoads, "pal8.png"},          // a wrong file size
    {"q/pal8os2sp.bmp", kLoads, "pal8.png"},           // 252 entries in a core table
    {"q/pal8os2v2-16.bmp", BmpFault::BadHeaderSize, nullptr},
    {"q/pal8os2v2-40sz.bmp", kLoads, "pal8.png"},
    {"q/pal8os2v2-sz.bmp", kLoads, "pal8.png"},        // a 64-byte header, read as its first 40
    {"q/pal8os2v2.bmp", kLoads, "pal8.png"},
    {"q/pal8oversizepal.bmp", kLoads, "pal8.png"},     // 300 entries
    {"q/pal8rlecut.bmp", kLoads, "pal8rlecut-0.png"},
    {"q/pal8rletrns.bmp", kLoads, "pal8rletrns-0.png"},
    {"q/rgb16-231.bmp", kLoads, "rgb16-231.png"},
    {"q/rgb16-3103.bmp", kLoads, "rgb16-3103.png"},
    {"q/rgb16faketrns.bmp", kLoads, "rgb16.png"},     // the unused top bit is ignored
    {"q/rgb24jpeg.bmp", BmpFault::BadCompression, nullptr},
    {"q/rgb24largepal.bmp", kLoads, "rgb24.png"},
    {"q/rgb24lprof.bmp", kLoads, "rgb24.png"},
    {"q/rgb24png.bmp", BmpFault::BadCompression, nullptr},
    {"q/rgb24rle24.bmp", BmpFault::BadCompression, nullptr},  // OS/2 RLE24
    // Its 11-11-10 channels were made from 8-bit values by a rule our exact widening does not
    // invert everywhere: 128 pixels are 1 off.
    {"q/rgb32-111110.bmp", kLoads, "rgb24.png", 1},
    {"q/rgb32-7187.bmp", kLoads, "rgb32-7187.png"},
    {"q/rgb32-xbgr.bmp", kLoads, "rgb24.png"},
    {"q/rgb32fakealpha.bmp", kLoads, "rgb24.png"},     // the fourth byte is dropped, not alpha
    {"q/rgb32h52.bmp", kLoads, "rgb24.png"},
    // Alpha is ignored: compared where the reference is not fully transparent.
    {"q/rgba16-1924.bmp", kLoads, "rgba16-1924.png"},
    {"q/rgba16-4444.bmp", kLoads, "rgba16-4444.png"},
    {"q/rgba16-5551.bmp", kLoads, "rgba16-5551.png"},
    {"q/rgba32-1.bmp", kLoads, "rgba32.png"},
    {"q/rgba32-1010102.bmp", kLoads, "rgba32-1010102.png"},
    {"q/rgba32-2.bmp", kLoads, "rgba32.png"},
    {"q/rgba32-61754.bmp", kLoads, "rgba32-61754.png"},
    {"q/rgba32-81284.bmp", kLoads, "rgba32-81284.png"},
    {"q/rgba32abf.bmp", kLoads, "rgba32.png"},         // compression 6, four masks after the header
    {"q/rgba32h56.bmp", kLoads, "rgba32.png"},
    {"q/rgba64.bmp", BmpFault::BadBitCount, nullptr},

    {"b/badbitcount.bmp", BmpFault::BadBitCount, nullptr},
    {"b/badbitssize.bmp", kLoads, "pal1.png"},         // the image size field is not trusted
    {"b/baddens1.bmp", kLoads, "pal1.png"},            // nor the density
    {"b/baddens2.bmp", kLoads, "pal1.png"},
    {"b/badfilesize.bmp", kLoads, "pal1.png"},         // nor the file size
    {"b/badheadersize.bmp", kLoads, "pal1.png"},       // 66 bytes: any size of 40 or more
    {"b/badpalettesize.bmp", kLoads, "pal8.png"},      // the table stops at the data offset
    {"b/badplanes.bmp", BmpFault::BadPlanes, nullptr},
    // Runs and deltas past the edges are dropped or end the picture.
    {"b/badrle.bmp", kLoads, nullptr},
    {"b/badrle4.bmp", kLoads, nullptr},
    {"b/badrle4bis.bmp", kLoads, nullptr},
    {"b/badrle4ter.bmp", kLoads, nullptr},
    {"b/badrlebis.bmp", kLoads, nullptr},
    {"b/badrleter.bmp", kLoads, nullptr},
    {"b/badwidth.bmp", BmpFault::BadWidth, nullptr},
    {"b/pal8badindex.bmp", kLoads, nullptr},           // indices past the table are black
    {"b/reallybig.bmp", BmpFault::TooLarge, nullptr},  // too big before it is short
    {"b/rgb16-880.bmp", kLoads, "rgb16-880.png"},      // 8-8-0 masks: blue reads 0
    {"b/rletopdown.bmp", BmpFault::BadCompression, nullptr},
    {"b/shortfile.bmp", BmpFault::Truncated, nullptr},
};

TEST(BmpReader, ReadsTheCorpusAsItsRulesSay)
{
    for (const CorpusCase& row : kCorpus) {
        SCOPED_TRACE(row.file);
        const std::vector<std::uint8_t> bytes = ReadCorpusFile(row.file);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(FaultOf(bytes), row.fault);
        if (row.fault || !row.reference)
            continue;
        const TBitmap picture = ReadBmp(bytes);
        const QImage reference = QImage(QString::fromStdString(std::string(CROSSFADE_BMPSUITE_DIR) + "/reference/" +
                                                               row.reference))
                                     .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(reference.isNull()) << row.reference;
        ASSERT_EQ(picture.Width(), reference.width());
        ASSERT_EQ(picture.Height(), reference.height());
        EXPECT_LE(LargestDifference(picture, reference), row.tolerance) << "against " << row.reference;
    }
}

TEST(CheckBmpStart, RefusesFromTheStartOnlyWhatTheWholeReadRefusesAlike)
{
    // Every corpus file, cut to every start length up to a few headers' worth: the first look
    // refuses a start only with the fault the whole file's read gives, and refuses the files
    // whose headers are at fault from their first bytes.
    std::set<std::string> refusedFromTheStart;
    for (const CorpusCase& row : kCorpus) {
        SCOPED_TRACE(row.file);
        const std::vector<std::uint8_t> bytes = ReadCorpusFile(row.file);
        const std::optional<BmpFault> whole = FaultOf(bytes);
        for (std::size_t length = 0; length <= std::min<std::size_t>(bytes.size(), 200); ++length) {
            try {
                CheckBmpStart(std::span(bytes).first(length), bytes.size());
            } catch (const BitmapError& error) {
                ASSERT_EQ(std::optional(error.Fault()), whole) << "start of " << length << " bytes";
                refusedFromTheStart.insert(row.file);
            }
        }
    }
    for (const char* file : {"b/badbitcount.bmp", "b/badplanes.bmp", "b/badwidth.bmp", "b/rletopdown.bmp",
                             "q/pal8os2v2-16.bmp", "q/rgb24jpeg.bmp"}) {
        EXPECT_TRUE(refusedFromTheStart.count(file)) << file;
    }
}

TEST(CheckBmpStart, RefusesALargeFileThatIsNoBitmapBeforeReadingIt)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> start;
        BmpFault fault;
    };
    const Case cases[] = {
        {"Zeros", std::vector<std::uint8_t>(64, 0), BmpFault::BadSignature},
        {"AnIconsStart", {0, 0, 1, 0, 1, 0}, BmpFault::BadSignature},
        {"BitmapWithTwoPlanes", BmpBytes().Planes(2).Bytes(), BmpFault::BadPlanes},
    };
    const testing::TempDir dir;
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.File(std::string(row.name) + ".bmp");
        testing::WriteFile(path, row.start);
        std::filesystem::resize_file(path, std::uint64_t{1} << 30);  // sparse: no disk taken
        TBitmap bitmap;
        try {
            bitmap.LoadFromFile(path);
            FAIL() << "no error";
        } catch (const BitmapError& error) {
            EXPECT_EQ(error.Fault(), row.fault);
            EXPECT_EQ(error.Message(), "Bitmap image is not valid");
        }
    }
}

// Pixels made of their coordinates, so that a row put in the wrong place shows.
std::vector<std::uint8_t> CountingPixels(std::size_t bytes)
{
    std::vector<std::uint8_t> pixels(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    return pixels;
}

bool SameBitmap(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowPixelBytes()) != 0)
            return false;
    return true;
}

// A cancel is seen at the next row (a stretch of codes for run-length data): the reader stops
// there, and a token that is never set changes nothing of what is read.
TEST(BmpReader, StopsAtTheNextRowOnceCancelled)
{
    constexpr int kRows = 8;
    // Run-length data long enough for two looks: single pixels, then the end of the picture.
    std::vector<std::uint8_t> longRle;
    for (int i = 0; i < 140000; ++i)
        longRle.insert(longRle.end(), {1, static_cast<std::uint8_t>(i % 3)});
    longRle.insert(longRle.end(), {0, 1});
    struct Case {
        const char* name;
        BmpBytes bytes;
        int looks;  // when read to the end
    };
    const Case kCases[] = {
        {"Rgb24", BmpBytes().Width(5).Height(kRows).Pixels(CountingPixels(16 * kRows)), kRows},
        {"TopDownRgb24", BmpBytes().Width(5).Height(-kRows).Pixels(CountingPixels(16 * kRows)), kRows},
        {"Palette8", BmpBytes().BitsPerPixel(8).Palette(GreyPalette(3)).Width(4).Height(kRows), kRows},
        {"Rgb565", BmpBytes().BitsPerPixel(16).Compression(3).Bitfields(0xF800, 0x07E0, 0x001F).Width(2).Height(kRows)
                       .Pixels(CountingPixels(4 * kRows)), kRows},
        {"Rgb555", BmpBytes().BitsPerPixel(16).Width(2).Height(kRows).Pixels(CountingPixels(4 * kRows)), kRows},
        {"Bgrx32", BmpBytes().BitsPerPixel(32).Width(3).Height(kRows).Pixels(CountingPixels(12 * kRows)), kRows},
        {"Rle8", BmpBytes().BitsPerPixel(8).Compression(1).Palette(GreyPalette(3)).Width(4).Height(2).Pixels(longRle), 2},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::vector<std::uint8_t> bytes = row.bytes.Bytes();
        testing::CancelAfterLooks never;
        EXPECT_TRUE(SameBitmap(ReadBmp(bytes, &never), ReadBmp(bytes)));
        EXPECT_EQ(never.Looks(), row.looks);

        testing::CancelAfterLooks third(2);
        EXPECT_THROW(ReadBmp(bytes, &third), WorkCancelled);
        EXPECT_EQ(third.Looks(), 2) << "nothing more is read once it is seen";
    }
}

// What a reader that uses a file's rows in place sees must be what ReadBmp gives, file by file:
// the same rows where it finds them, the same fault where ReadBmp finds one.
TEST(FindRgb24Rows, GivesReadBmpsRowsOrItsFaultForEveryCorpusFile)
{
    // The corpus stays beside the source tree; a build from the source package has none.
    if (!std::filesystem::exists(CROSSFADE_BMPSUITE_DIR))
        GTEST_SKIP() << "no BMP corpus at " << CROSSFADE_BMPSUITE_DIR;
    int found = 0;
    for (const char* folder : {"g", "q", "b"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(CROSSFADE_BMPSUITE_DIR) + "/" + folder)) {
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            SCOPED_TRACE(name);
            const std::vector<std::uint8_t> bytes = ReadCorpusFile(name);
            std::optional<TBitmap> read;
            std::optional<BmpFault> readFault;
            try {
                read = ReadBmp(bytes);
            } catch (const BitmapError& error) {
                readFault = error.Fault();
            }
            try {
                const std::optional<Rgb24Rows> rows = FindRgb24Rows(bytes);
                if (!rows)
                    continue;  // left to ReadBmp, whatever it makes of the file
                ASSERT_FALSE(readFault) << "ReadBmp refuses the file";
                ++found;
                ASSERT_EQ(rows->width, read->Width());
                ASSERT_EQ(rows->height, read->Height());
                ASSERT_EQ(read->PixelFormat(), TPixelFormat::pf24bit);
                for (int y = 0; y < rows->height; ++y) {
                    const std::uint8_t* row = rows->top + static_cast<std::ptrdiff_t>(y) * rows->stride;
                    ASSERT_GE(row, bytes.data());
                    ASSERT_LE(row + read->RowPixelBytes(), bytes.data() + bytes.size());
                    ASSERT_EQ(std::memcmp(row, read->ScanLine(y), read->RowPixelBytes()), 0) << "row " << y;
                }
            } catch (const BitmapError& error) {
                ASSERT_TRUE(readFault) << "ReadBmp reads the file";
                EXPECT_EQ(error.Fault(), *readFault);
            }
        }
    }
    // g/rgb24.bmp, its top-down twin and the odd widths among them at least.
    EXPECT_GE(found, 3);
}

TEST(FindRgb24Rows, LeavesEveryOtherKindOfPictureToReadBmp)
{
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty file", {}},
        {"16 bits", test::BmpBytes().Width(3).Height(2).BitsPerPixel(16).Bitfields(0xF800, 0x07E0, 0x001F).Bytes()},
        {"8 bits", test::BmpBytes().Width(3).Height(2).BitsPerPixel(8).Bytes()},
        {"zero width", test::BmpBytes().Width(0).Height(2).BitsPerPixel(24).Bytes()},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(FindRgb24Rows(row.bytes));
    }
}

TEST(BmpReader, CoversEveryCorpusFile)
{
    // A file added to the corpus must get a row, or it would be tested by nobody.
    std::set<std::string> listed;
    for (const CorpusCase& row : kCorpus)
        listed.insert(row.file);
    for (const char* folder : {"g", "q", "b"}) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(CROSSFADE_BMPSUITE_DIR) + "/" + folder)) {
            const std::string name = std::string(folder) + "/" + entry.path().filename().string();
            EXPECT_TRUE(listed.count(name)) << name << " has no row in kCorpus";
        }
    }
}

}  // namespace
}  // namespace crossfade
