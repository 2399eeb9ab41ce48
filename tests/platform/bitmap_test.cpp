/*
 * Checks TBitmap's pixel memory: its row layout, resizing, format conversion, sharing between
 * copies and refusal of sizes it cannot hold. Paint fills a bitmap with a known pattern and
 * PaintedByte recomputes single bytes of it, so a test can tell kept pixels from new white ones.
 * The memory tests run in a child process with a limited address space, so that running out cannot
 * harm the test process.
 */
#include "bitmap.h"
#include "file_io.h"
#include "memory_limit.h"
#include "platform_error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. That call stands in
// an #if of its own below, because a preprocessor without it could not parse a combined condition.
#define CROSSFADE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CROSSFADE_SANITIZED 1
#endif
#endif

namespace crossfade {
namespace {

// Writes a distinct value into every pixel byte, so a moved or lost byte shows.
void Paint(TBitmap& bitmap)
{
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        // Stops at RowPixelBytes, so padding stays untouched. Row 1, byte 2 gets 1 * 31 + 2 * 7 +
        // 1 = 46, and the cast keeps the low eight bits of larger values.
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
            row[i] = static_cast<std::uint8_t>(y * 31 + static_cast<int>(i) * 7 + 1);
    }
}

// Must stay the same formula as in Paint, or each comparison against painted pixels fails.
std::uint8_t PaintedByte(int y, std::size_t i)
{
    return static_cast<std::uint8_t>(y * 31 + static_cast<int>(i) * 7 + 1);
}

TEST(TBitmap, StartsEmptyWithoutPixels)
{
    const TBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Bits(), nullptr);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
}

TEST(TBitmap, PadsRowsToFourBytesWithZeros)
{
    struct Case {
        const char* name;
        int width;
        TPixelFormat format;
        std::size_t stride;
    };
    // A row's bytes are rounded up to a multiple of four: 5 * 3 = 15 gives 16, 4 * 3 = 12 stays, 5
    // * 2 = 10 gives 12 and 1 * 2 = 2 gives 4.
    const Case cases[] = {
        {"24BitNeedsOnePaddingByte", 5, TPixelFormat::pf24bit, 16},
        {"24BitFitsExactly", 4, TPixelFormat::pf24bit, 12},
        {"16BitOddWidth", 5, TPixelFormat::pf16bit, 12},
        {"16BitOnePixel", 1, TPixelFormat::pf16bit, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TBitmap bitmap(c.width, 3, c.format);
        ASSERT_EQ(bitmap.RowStride(), c.stride);
        for (int y = 0; y < 3; ++y) {
            const std::uint8_t* row = bitmap.ScanLine(y);
            for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
                ASSERT_EQ(row[i], 0xFF) << "new pixels are white";
            for (std::size_t i = bitmap.RowPixelBytes(); i < c.stride; ++i)
                ASSERT_EQ(row[i], 0) << "padding is zero";
        }
        // Rows are contiguous, top row first: what a drawing library is handed as it is.
        EXPECT_EQ(bitmap.ScanLine(1), bitmap.Bits() + c.stride);
    }
}

TEST(TBitmap, ResizingKeepsTopLeftCornerAndWhitensNewArea)
{
    TBitmap bitmap(4, 3, TPixelFormat::pf24bit);
    Paint(bitmap);

    bitmap.SetWidth(6);
    bitmap.SetHeight(5);
    ASSERT_EQ(bitmap.Width(), 6);
    ASSERT_EQ(bitmap.Height(), 5);
    for (int y = 0; y < 5; ++y) {
        const std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t i = 0; i < 18; ++i) {
            // The old picture had 3 rows of 4 * 3 = 12 bytes, the new one has 5 rows of 6 * 3 =
            // 18. The stride grows from 12 to 20, so rows must be moved one by one and not as a
            // block.
            const bool old = y < 3 && i < 12;
            ASSERT_EQ(row[i], old ? PaintedByte(y, i) : 0xFF) << "row " << y << " byte " << i;
        }
    }

    bitmap.SetHeight(2);  // cuts the bottom rows
    bitmap.SetWidth(3);   // cuts the right-hand columns
    for (int y = 0; y < 2; ++y)
        for (std::size_t i = 0; i < 9; ++i)
            ASSERT_EQ(bitmap.ScanLine(y)[i], PaintedByte(y, i));
}

TEST(TBitmap, SettingTheSizeItHasChangesNothing)
{
    TBitmap bitmap(4, 3, TPixelFormat::pf16bit);
    Paint(bitmap);
    // A rebuilt picture would have the same bytes, so the address is compared as well.
    const std::uint8_t* before = bitmap.Bits();
    bitmap.SetWidth(4);
    bitmap.SetHeight(3);
    bitmap.SetPixelFormat(TPixelFormat::pf16bit);
    EXPECT_EQ(bitmap.Bits(), before) << "not even rebuilt";
    EXPECT_EQ(bitmap.ScanLine(2)[3], PaintedByte(2, 3));
}

TEST(TBitmap, EmptyBitmapGetsPixelsOnlyWhenBothSidesAreSet)
{
    TBitmap bitmap;
    // The height is remembered while the width is still 0, and no pixels exist until both are
    // above 0.
    bitmap.SetHeight(3);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Bits(), nullptr);
    EXPECT_EQ(bitmap.Height(), 3);
    bitmap.SetWidth(2);
    ASSERT_FALSE(bitmap.Empty());
    for (int y = 0; y < 3; ++y)
        for (std::size_t i = 0; i < 6; ++i)
            ASSERT_EQ(bitmap.ScanLine(y)[i], 0xFF);
    bitmap.SetWidth(0);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.Bits(), nullptr);
}

TEST(TBitmap, ConvertsBetweenFormatsAtTheSameSize)
{
    TBitmap bitmap(2, 1, TPixelFormat::pf24bit);
    std::uint8_t* row = bitmap.ScanLine(0);
    const std::uint8_t pixels[] = {0x10, 0x80, 0xFF, /**/ 0x00, 0x04, 0x05};  // blue, green, red
    std::memcpy(row, pixels, sizeof pixels);

    bitmap.SetPixelFormat(TPixelFormat::pf16bit);
    ASSERT_EQ(bitmap.Width(), 2);
    ASSERT_EQ(bitmap.RowStride(), 4u);
    const std::uint8_t* words = bitmap.ScanLine(0);
    // The word is stored low byte first, with red in the top five bits, green in the middle six
    // and blue in the low five. The first pixel is 0xFC02, stored as 02 FC.
    const auto first = static_cast<std::uint16_t>(words[0] | words[1] << 8);
    const auto second = static_cast<std::uint16_t>(words[2] | words[3] << 8);
    // red 255 -> 31, green 128 -> round(128 * 63 / 255) = 32, blue 16 -> round(16 * 31 / 255) = 2.
    EXPECT_EQ(first, 31 << 11 | 32 << 5 | 2);
    // red 5 -> round(0.61) = 1, green 4 -> round(0.99) = 1, blue 0 -> 0.
    EXPECT_EQ(second, 1 << 11 | 1 << 5 | 0);

    // Converting back scales the few bits up again and does not restore what was lost: green 128
    // returns as 130 and red 5 as 8.
    bitmap.SetPixelFormat(TPixelFormat::pf24bit);
    const std::uint8_t* back = bitmap.ScanLine(0);
    EXPECT_EQ(back[0], 16);   // 2 of 31 -> round(16.45)
    EXPECT_EQ(back[1], 130);  // 32 of 63 -> round(129.5...)
    EXPECT_EQ(back[2], 255);
    EXPECT_EQ(back[3], 0);
    EXPECT_EQ(back[4], 4);  // 1 of 63 -> round(4.05)
    EXPECT_EQ(back[5], 8);  // 1 of 31 -> round(8.23)
}

TEST(TBitmap, CopiesSharePixelsUntilOneSideWrites)
{
    TBitmap original(3, 2, TPixelFormat::pf24bit);
    Paint(original);
    TBitmap copy = original;
    EXPECT_TRUE(copy.SharesPixelsWith(original));

    // The const reference selects the const ScanLine, which leaves the pixels shared.
    const TBitmap& readOnly = copy;
    (void)readOnly.ScanLine(1);
    EXPECT_TRUE(copy.SharesPixelsWith(original)) << "reading does not copy";

    // The write goes through the returned pointer, so ScanLine must have made the private copy
    // before it returns.
    copy.ScanLine(1)[0] = 0xAB;
    EXPECT_FALSE(copy.SharesPixelsWith(original));
    EXPECT_EQ(copy.ScanLine(1)[0], 0xAB);
    EXPECT_EQ(original.ScanLine(1)[0], PaintedByte(1, 0)) << "the snapshot keeps its pixels";
    EXPECT_EQ(copy.ScanLine(0)[4], PaintedByte(0, 4)) << "the private copy has the old pixels";
}

TEST(TBitmap, RefusesSizesPastTheLimitBeforeAllocating)
{
    struct Case {
        const char* name;
        int width;
        int height;
    };
    // The first row needs 3000 * 400,000 = 1.2 billion bytes, which still fits in 32 bits. The
    // second needs 6 billion in one row and the third has 4.9 billion pixels, so a 32-bit product
    // would wrap to a smaller size.
    const Case cases[] = {
        {"TooManyRows", 1000, 400'000},
        {"RowPastTheLimitAlone", 2'000'000'000, 1},
        {"BothSidesHuge", 70'000, 70'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            TBitmap bitmap(c.width, c.height, TPixelFormat::pf24bit);
            FAIL() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::OutOfMemory);
            EXPECT_EQ(error.Message(), "Out of memory");
        }
    }

    TBitmap bitmap(1000, 10, TPixelFormat::pf24bit);
    Paint(bitmap);
    // Asks for the same size as the first case, this time by resizing a bitmap that holds pixels.
    EXPECT_THROW(bitmap.SetHeight(400'000), PlatformError);
    EXPECT_EQ(bitmap.Height(), 10) << "a refused resize leaves the bitmap as it was";
    EXPECT_EQ(bitmap.ScanLine(9)[5], PaintedByte(9, 5));
}

#if !defined(CROSSFADE_SANITIZED)

// Runs `action` in a child process whose address space may grow by `headroom` bytes only,
// and returns what it ended with: "ok", the message of the PlatformError it threw, or
// "other: ..." for anything else (a raw std::bad_alloc among them).
std::string OutcomeUnderMemoryLimit(std::uint64_t headroom, const std::function<void()>& action)
{
    return testing::InChildUnderMemoryLimit(headroom, [&]() -> std::string {
        try {
            action();
            return "ok";
        } catch (const PlatformError& error) {
            return error.Message();
        } catch (const std::exception& error) {
            // The prefix keeps a raw std::bad_alloc from ever matching the expected "Out of
            // memory".
            return std::string("other: ") + error.what();
        }
    });
}
#endif  // Under the address sanitizer the only test that uses it is skipped.

TEST(TBitmap, ReportsOutOfMemoryWhereverAPictureIsAllocated)
{
#if defined(CROSSFADE_SANITIZED)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#else
    // 6000 x 6000 at 24 bits is 108 MB; 150 MB of room holds one such picture, not two.
    constexpr std::uint64_t kHeadroom = std::uint64_t{150} << 20;
    const testing::TempDir dir;
    const std::string largeFile = dir.File("large.bmp");
    testing::WriteFile(largeFile, {'B', 'M'});
    // Growing the file this way usually takes no disk blocks, yet reading it whole needs 200 MiB,
    // more than the headroom.
    std::filesystem::resize_file(largeFile, std::uint64_t{200} << 20);
    struct Case {
        const char* name;
        std::function<void()> action;
    };
    // Each action needs more than 157 million bytes at once. A private copy or a resize holds two
    // pictures of about 108 million each, and the conversion holds 108 million plus 72 million for
    // the 16-bit result.
    const Case cases[] = {
        {"NewPicture", [] { TBitmap(10'000, 10'000, TPixelFormat::pf24bit); }},
        {"PrivateCopyOfASharedPicture",
         [] {
             const TBitmap picture(6000, 6000, TPixelFormat::pf24bit);
             TBitmap copy = picture;
             copy.ScanLine(0)[0] = 1;
         }},
        {"Conversion",
         [] {
             TBitmap picture(6000, 6000, TPixelFormat::pf24bit);
             picture.SetPixelFormat(TPixelFormat::pf16bit);
         }},
        {"Resize",
         [] {
             TBitmap picture(6000, 6000, TPixelFormat::pf24bit);
             picture.SetHeight(6001);
         }},
        {"FileReadWhole", [&] { ReadFileBytes(largeFile); }},
    };
    // Without this check, a limit too small for even one picture would make the cases below pass
    // for the wrong reason.
    EXPECT_EQ(OutcomeUnderMemoryLimit(kHeadroom, [] { TBitmap(6000, 6000, TPixelFormat::pf24bit); }), "ok")
        << "the limit leaves room for one picture";
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OutcomeUnderMemoryLimit(kHeadroom, row.action), "Out of memory");
    }
#endif
}

TEST(TBitmap, RejectsNegativeSides)
{
    EXPECT_THROW(TBitmap(-1, 1, TPixelFormat::pf24bit), std::invalid_argument);
    TBitmap bitmap;
    // The width is still 0, so no memory would be needed, and the sign has to be checked all the
    // same.
    EXPECT_THROW(bitmap.SetHeight(-5), std::invalid_argument);
}

}  // namespace
}  // namespace crossfade
