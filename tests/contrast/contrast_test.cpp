#include "contrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace crossfade {
namespace {

constexpr int kMinAmount = -100;
constexpr int kMaxAmount = 100;

// trunc(difference x factor) of the exact product, found another way than the operation does:
// the product rounded to a double, plus its rounding error, which fma gives exactly. Whole
// numbers of this size are doubles, so none lies strictly between the exact product and its
// nearest double; only when that double is itself whole can the truncation differ.
int TruncatedExactProduct(int difference, double factor)
{
    const double multiplier = difference;
    const double rounded = multiplier * factor;
    const double error = std::fma(multiplier, factor, -rounded);
    const double whole = std::trunc(rounded);
    double truncated = whole;
    if (whole == rounded && rounded > 0 && error < 0)
        truncated = whole - 1;  // just below a positive whole number
    else if (whole == rounded && rounded < 0 && error > 0)
        truncated = whole + 1;  // just above a negative whole number, truncated towards zero
    return static_cast<int>(truncated);
}

int ExpectedByte(int amount, int byte)
{
    return std::clamp(128 + TruncatedExactProduct(byte - 128, ContrastFactor(amount)), 0, 255);
}

// A 24-bit bitmap whose row byte i holds i mod 256 on every row. With 256 pixels a row,
// every value sits once at each of the three places in a pixel.
TBitmap AllByteValues(int height)
{
    TBitmap bitmap(256, height, TPixelFormat::pf24bit);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
            row[i] = static_cast<std::uint8_t>(i % 256);
    }
    return bitmap;
}

// What the operation makes of each byte value, read off a bitmap that holds them all.
std::array<int, 256> MappedBytes(int amount)
{
    TBitmap bitmap = AllByteValues(1);
    Contrast(bitmap, amount);
    std::array<int, 256> mapped{};
    for (std::size_t i = 0; i < mapped.size(); ++i)
        mapped[i] = bitmap.ScanLine(0)[i];
    return mapped;
}

TEST(ClampToByte, LimitsToTheByteRange)
{
    struct Case {
        const char* name;
        int value;
        int expected;
    };
    const Case cases[] = {
        {"LowestInt", INT_MIN, 0},  // no overflow on the way
        {"JustBelowZero", -1, 0},
        {"Zero", 0, 0},
        {"One", 1, 1},
        {"JustBelowTop", 254, 254},
        {"Top", 255, 255},
        {"JustAboveTop", 256, 255},
        {"HighestInt", INT_MAX, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClampToByte(c.value), c.expected);
    }
}

TEST(ContrastFactor, HoldsTheNearestDoubleOfKnownValues)
{
    struct Case {
        const char* name;
        int amount;
        double expected;  // the compiler reads each literal as its nearest double
    };
    const Case cases[] = {
        {"Lowest", -100, 0.0},
        {"HalfRoot", -50, 0.2928932188134525},
        {"QuarterRoot", -25, 0.5},
        {"FirstStepDown", -1, 0.9},  // 0.90000000000000002220
        {"None", 0, 1.0},
        {"FirstStepUp", 1, 1.1},
        {"TwelveTenths", 2, 1.2},  // 1.19999999999999995559
        {"Double", 10, 2.0},
        {"HalfWay", 50, 6.0},
        {"Highest", 100, 11.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContrastFactor(c.amount), c.expected);
    }
}

// Ten times (exact factor - point) for a point an ulp or less from the factor, worked out in
// long double without the operation's integer route. The positive side is exact: 10 x point
// needs at most 60 bits. On the root side, s = sqrtl(k) is rounded once and its residual
// k - s^2 is representable, so fmal gives it exactly, and sqrt(k) = s + t with
// t = residual / (2 s) to within about 2^-120; 10 (1 - point) - s, below 2^-49, is then
// rounded once. The error of the whole stays below 2^-110. The closest an exact factor comes
// to a midpoint between two doubles is about 2^-68 (amount -85, some 2^-64 of the factor),
// closer than a plain long double 1 - sqrtl(k) / 10 could tell apart.
long double TenTimesDistanceToExactFactor(int amount, long double point)
{
    if (amount >= 0)
        return (10.0L + amount) - 10.0L * point;
    const long double root = -amount;
    const long double s = std::sqrt(root);
    const long double t = std::fma(-s, s, root) / (2.0L * s);
    return std::fma(10.0L, 1.0L - point, -s) - t;
}

TEST(ContrastFactor, IsTheNearestDoubleForEveryAmount)
{
    if (LDBL_MANT_DIG < 64)
        GTEST_SKIP() << "needs a long double with at least a 64-bit significand";
    constexpr long double kTolerance = 0x1p-100L;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // -100 is left out: its factor 0 is exact (see the known values) and its lower neighbour
    // is negative, where 1 - point would not be exact.
    for (int amount = kMinAmount + 1; amount <= kMaxAmount; ++amount) {
        SCOPED_TRACE(amount);
        const double factor = ContrastFactor(amount);
        // Midpoints of neighbouring doubles need 54 bits, so they are exact here.
        const long double exactFactor = factor;
        const long double lowMidpoint = (std::nextafter(factor, -kInfinity) + exactFactor) / 2;
        const long double highMidpoint = (std::nextafter(factor, kInfinity) + exactFactor) / 2;
        EXPECT_GT(TenTimesDistanceToExactFactor(amount, lowMidpoint), kTolerance)
            << "a lower double is nearer";
        EXPECT_LT(TenTimesDistanceToExactFactor(amount, highMidpoint), -kTolerance)
            << "a higher double is nearer";
    }
}

TEST(ContrastFactor, RejectsAmountsOutsideTheSliderRange)
{
    for (const int amount : {INT_MIN, -101, 101, INT_MAX}) {
        SCOPED_TRACE(amount);
        EXPECT_THROW(ContrastFactor(amount), std::out_of_range);
        TBitmap bitmap(2, 2, TPixelFormat::pf24bit, 200);
        EXPECT_THROW(Contrast(bitmap, amount), std::out_of_range);
    }
}

TEST(Contrast, MapsSampleBytesOfEachAmountAsTabled)
{
    constexpr std::array<int, 7> kSampleBytes = {0, 64, 127, 128, 129, 200, 255};
    struct Case {
        const char* name;
        int amount;
        std::array<int, 7> expected;
    };
    const Case cases[] = {
        {"EverythingToThePivot", -100, {128, 128, 128, 128, 128, 128, 128}},
        {"HalfRootCompresses", -50, {91, 110, 128, 128, 128, 149, 165}},
        {"HalfCompresses", -25, {64, 96, 128, 128, 128, 164, 191}},
        {"FirstStepDownStaysInsideTheClamp", -1, {13, 71, 128, 128, 128, 192, 242}},
        {"FirstStepUpClampsTheEnds", 1, {0, 58, 127, 128, 129, 207, 255}},
        {"DoubleSpread", 10, {0, 0, 126, 128, 130, 255, 255}},
        {"SixfoldSpread", 50, {0, 0, 122, 128, 134, 255, 255}},
        {"ElevenfoldSpread", 100, {0, 0, 117, 128, 139, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<int, 256> mapped = MappedBytes(c.amount);
        for (std::size_t i = 0; i < kSampleBytes.size(); ++i)
            EXPECT_EQ(mapped[static_cast<std::size_t>(kSampleBytes[i])], c.expected[i])
                << "byte " << kSampleBytes[i];
    }
}

TEST(Contrast, ClampsAndTruncatesWorkedBytes)
{
    struct Case {
        const char* name;
        int amount;
        int byte;
        int expected;
    };
    const Case cases[] = {
        {"ClampsAbove", 10, 200, 255},             // 128 + 144 = 272
        {"SpreadsBelowThePivot", 10, 100, 72},     // 128 - 56
        {"KeepsThePivot", 10, 128, 128},
        {"ClampsBelow", 10, 0, 0},                 // 128 - 256
        {"TruncatesAPositiveHalf", -25, 255, 191}, // 128 + trunc(63.5)
        {"HalvesTheBottom", -25, 0, 64},
        {"TruncatesHalfAStepUp", -25, 129, 128},   // trunc(0.5) = 0
        {"TruncatesHalfAStepDown", -25, 127, 128}, // trunc(-0.5) = 0
        // The exact product is -125.99999999999999534; rounded to a double first, -126 gives 2.
        {"TruncatesTheExactProduct", 2, 23, 3},
        {"TruncatesTheExactRootProduct", -49, 8, 93},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MappedBytes(c.amount)[static_cast<std::size_t>(c.byte)], c.expected);
    }
}

TEST(Contrast, TruncatesTheExactProductForEveryAmountAndByte)
{
    for (int amount = kMinAmount; amount <= kMaxAmount; ++amount) {
        if (amount == 0)
            continue;
        SCOPED_TRACE(amount);
        TBitmap bitmap = AllByteValues(2);
        Contrast(bitmap, amount);
        for (int y = 0; y < bitmap.Height(); ++y) {
            const std::uint8_t* row = std::as_const(bitmap).ScanLine(y);
            for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
                ASSERT_EQ(row[i], ExpectedByte(amount, static_cast<int>(i % 256)))
                    << "row " << y << ", byte " << i;
        }
    }
}

// The pairs where the exact product and the product rounded to a double first fall on two
// sides of a whole number. Their number shows that the product really is exact, and, with the
// test above, that its reference is not just the rounded product in disguise.
TEST(Contrast, DiffersFromARoundedProductInKnownPairs)
{
    int differing = 0;
    for (int amount = kMinAmount; amount <= kMaxAmount; ++amount) {
        if (amount == 0)
            continue;
        const double factor = ContrastFactor(amount);
        const std::array<int, 256> mapped = MappedBytes(amount);
        for (int byte = 0; byte < 256; ++byte) {
            const int rounded =
                ClampToByte(128 + static_cast<int>(std::trunc((byte - 128) * factor)));
            if (mapped[static_cast<std::size_t>(byte)] != rounded)
                ++differing;
        }
    }
    EXPECT_EQ(differing, 406);
}

TEST(Contrast, AmountZeroLeavesASharedCopyShared)
{
    const TBitmap original(5, 3, TPixelFormat::pf24bit, 200);
    TBitmap copy = original;
    Contrast(copy, 0);
    EXPECT_TRUE(copy.SharesPixelsWith(original));
    for (int y = 0; y < copy.Height(); ++y)
        for (std::size_t i = 0; i < copy.RowPixelBytes(); ++i)
            ASSERT_EQ(std::as_const(copy).ScanLine(y)[i], 200);
}

TEST(Contrast, ChangesOnlyItsOwnSideOfASharedCopy)
{
    const TBitmap original(5, 3, TPixelFormat::pf24bit, 200);
    TBitmap copy = original;
    Contrast(copy, 10);
    EXPECT_FALSE(copy.SharesPixelsWith(original));
    for (int y = 0; y < copy.Height(); ++y) {
        for (std::size_t i = 0; i < copy.RowPixelBytes(); ++i) {
            ASSERT_EQ(original.ScanLine(y)[i], 200);
            ASSERT_EQ(std::as_const(copy).ScanLine(y)[i], 255);
        }
    }
}

TEST(Contrast, AppliesTheFactorAgainOnEachCall)
{
    for (const int amount : {-50, 1}) {
        SCOPED_TRACE(amount);
        TBitmap bitmap = AllByteValues(1);
        Contrast(bitmap, amount);
        Contrast(bitmap, amount);
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i) {
            const int once = ExpectedByte(amount, static_cast<int>(i % 256));
            ASSERT_EQ(std::as_const(bitmap).ScanLine(0)[i], ExpectedByte(amount, once))
                << "byte " << i;
        }
    }
}

// A 3-byte walk of Width pixels would map only part of a 16-bit row's bytes or run into the
// padding and the next row, mapping some bytes twice; each byte must be mapped exactly once.
TEST(Contrast, MapsEachByteOfSixteenBitRowsOnce)
{
    constexpr int kAmount = 10;
    TBitmap bitmap(3, 2, TPixelFormat::pf16bit);
    ASSERT_EQ(bitmap.RowPixelBytes(), 6u);
    auto original = [](int y, std::size_t i) { return 100 + 10 * y + static_cast<int>(i); };
    for (int y = 0; y < bitmap.Height(); ++y)
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
            bitmap.ScanLine(y)[i] = static_cast<std::uint8_t>(original(y, i));

    Contrast(bitmap, kAmount);

    for (int y = 0; y < bitmap.Height(); ++y) {
        SCOPED_TRACE(y);
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
            EXPECT_EQ(std::as_const(bitmap).ScanLine(y)[i], ExpectedByte(kAmount, original(y, i)))
                << "byte " << i;
    }
}

TEST(Contrast, LeavesRowPaddingAlone)
{
    // Amount -1 moves both the pixel value and the marker, so a touched padding byte shows.
    constexpr int kAmount = -1;
    constexpr std::uint8_t kPixel = 200;
    constexpr std::uint8_t kPaddingMarker = 0xAA;
    struct Case {
        const char* name;
        TPixelFormat format;
        int width;
    };
    const Case cases[] = {
        {"24BitOnePaddingByte", TPixelFormat::pf24bit, 1},
        {"24BitThreePaddingBytes", TPixelFormat::pf24bit, 3},
        {"16BitTwoPaddingBytes", TPixelFormat::pf16bit, 1},
        {"16BitOddWidth", TPixelFormat::pf16bit, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap(c.width, 3, c.format, kPixel);
        const std::size_t stride = bitmap.RowStride();
        const std::size_t pixelBytes = bitmap.RowPixelBytes();
        ASSERT_LT(pixelBytes, stride);
        std::uint8_t* store = bitmap.MutableBits();
        for (std::size_t i = 0; i < stride * 3; ++i)
            if (i % stride >= pixelBytes)
                store[i] = kPaddingMarker;

        Contrast(bitmap, kAmount);

        const std::uint8_t* bits = bitmap.Bits();
        for (std::size_t i = 0; i < stride * 3; ++i) {
            const bool padding = i % stride >= pixelBytes;
            ASSERT_EQ(bits[i], padding ? kPaddingMarker : ExpectedByte(kAmount, kPixel))
                << "store byte " << i;
        }
    }
}

TEST(Contrast, LeavesEmptyBitmapsEmpty)
{
    struct Case {
        const char* name;
        int width;
        int height;
    };
    const Case cases[] = {
        {"NoSize", 0, 0},
        {"RowsWithoutColumns", 0, 5},  // has a height but no pixel store to hand out rows from
        {"ColumnsWithoutRows", 5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBitmap bitmap(c.width, c.height, TPixelFormat::pf24bit);
        EXPECT_NO_THROW(Contrast(bitmap, 50));
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_EQ(bitmap.Bits(), nullptr);
    }
}

}  // namespace
}  // namespace crossfade
