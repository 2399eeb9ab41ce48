#include "contrast.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace crossfade {

namespace {

constexpr int kMinAmount = -100;
constexpr int kMaxAmount = 100;
constexpr int kPivot = 128;
constexpr int kSignificandBits = std::numeric_limits<double>::digits;  // 53

// A non-negative double written exactly as numerator / 2^exponent, the numerator below 2^54.
struct DyadicValue {
    std::uint64_t numerator;
    int exponent;
};

DyadicValue ToDyadic(double value)
{
    // value = significand x 2^binaryExponent with the significand in [0.5, 1), so scaling the
    // significand by 2^53 gives a whole number below 2^53 and loses no bit.
    int binaryExponent = 0;
    const double significand = std::frexp(value, &binaryExponent);
    return {static_cast<std::uint64_t>(std::ldexp(significand, kSignificandBits)),
            kSignificandBits - binaryExponent};
}

// The point halfway between two neighbouring positive doubles, exactly. Both are brought to
// the finer of their two scales (they differ by at most one where a power of two lies between
// them), so the sum has at most 54 bits, and halving it only adds one to the exponent.
DyadicValue Midpoint(double low, double high)
{
    const DyadicValue a = ToDyadic(low);
    const DyadicValue b = ToDyadic(high);
    const int exponent = std::max(a.exponent, b.exponent);
    return {(a.numerator << (exponent - a.exponent)) + (b.numerator << (exponent - b.exponent)),
            exponent + 1};
}

// True when the exact factor of a negative amount, 1 - sqrt(root) / 10, lies above the point
// n / 2^e. With d = 2^e - n, which is positive because every point we ask about is below 1:
//   1 - sqrt(root) / 10 > n / 2^e  <=>  sqrt(root) x 2^e < 10 d  <=>  root x 4^e < 100 d^2,
// squaring being safe as both sides are positive. Dividing the last form by 4 keeps it within
// 128 bits: for root <= 99 the factor is above 0.005 > 2^-8, so e <= 61, the left side
// root x 4^(e-1) stays below 99 x 2^120 < 2^127 and the right side 25 d^2 below 25 x 2^122 < 2^127.
bool RootFactorIsAbove(DyadicValue point, int root)
{
    assert(point.exponent >= 1 && point.exponent <= 61);
    using Wide = unsigned __int128;
    const Wide distance = (Wide{1} << point.exponent) - point.numerator;
    const Wide scaledRoot = static_cast<Wide>(root) << (2 * point.exponent - 2);
    return scaledRoot < 25 * distance * distance;
}

// 1 - sqrt(root) / 10 for root from 1 to 100, as the nearest double. This is not left to
// 80-bit intermediates or to luck: the candidate is checked against the exact midpoints to
// both of its neighbours in integer arithmetic, and moved until it lies between them.
double RootFactor(int root)
{
    const int wholeRoot = static_cast<int>(std::lround(std::sqrt(root)));
    if (wholeRoot * wholeRoot == root)
        return (10.0 - wholeRoot) / 10.0;  // a ratio of integers: one division rounds correctly

    // The square root is rounded once, the division and the subtraction round again, so the
    // candidate may be an ulp off. The exact value is irrational, so it is never a midpoint.
    double factor = 1.0 - std::sqrt(static_cast<double>(root)) / 10.0;
    for (;;) {
        const double below = std::nextafter(factor, 0.0);
        const double above = std::nextafter(factor, 1.0);
        if (!RootFactorIsAbove(Midpoint(below, factor), root))
            factor = below;
        else if (RootFactorIsAbove(Midpoint(factor, above), root))
            factor = above;
        else
            return factor;
    }
}

constexpr std::size_t kAmountCount = kMaxAmount - kMinAmount + 1;

// Every factor of the slider's range, worked out once on first use.
const std::array<double, kAmountCount>& FactorTable()
{
    static const std::array<double, kAmountCount> table = [] {
        std::array<double, kAmountCount> factors{};
        for (int amount = kMinAmount; amount <= kMaxAmount; ++amount) {
            // 10 + amount is exact, so the positive side is one correctly rounded division and
            // the nearest double by construction; amount / 10.0 + 1 would round twice.
            factors[static_cast<std::size_t>(amount - kMinAmount)] =
                amount >= 0 ? (10.0 + amount) / 10.0 : RootFactor(-amount);
        }
        return factors;
    }();
    return table;
}

// The mapping of one byte, for all 256 values:
//   b <- ClampToByte(128 + trunc((b - 128) x f)).
// With f = n / 2^e exactly, (b - 128) x n is an exact 64-bit integer (|b - 128| <= 2^7 and
// n < 2^53), and integer division by 2^e truncates towards zero; so the product is never
// rounded to a double on the way, which would move a few hundred (amount, byte) pairs. For
// the slider's range e lies between 49 (f = 11) and 60 (f just above 0.005), and the
// truncated product within +-1408, so it fits an int before the clamp.
std::array<std::uint8_t, 256> ByteMap(double factor)
{
    const DyadicValue exactFactor = ToDyadic(factor);
    const auto numerator = static_cast<std::int64_t>(exactFactor.numerator);
    const std::int64_t scale = std::int64_t{1} << exactFactor.exponent;
    std::array<std::uint8_t, 256> map{};
    for (int byte = 0; byte < 256; ++byte) {
        const std::int64_t product = (byte - kPivot) * numerator;
        map[static_cast<std::size_t>(byte)] =
            ClampToByte(kPivot + static_cast<int>(product / scale));
    }
    return map;
}

}  // namespace

std::uint8_t ClampToByte(int value)
{
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

double ContrastFactor(int amount)
{
    if (amount < kMinAmount || amount > kMaxAmount)
        throw std::out_of_range("ContrastFactor: amount outside -100..100");
    return FactorTable()[static_cast<std::size_t>(amount - kMinAmount)];
}

void Contrast(TBitmap& bitmap, int amount)
{
    // Before any row is asked for: the non-const ScanLine would give a bitmap that shares
    // its pixels (the preview's copy) a private copy of them for nothing.
    if (amount == 0)
        return;
    const std::array<std::uint8_t, 256> map = ByteMap(ContrastFactor(amount));
    // A bitmap with rows but no columns has no pixel store, and ScanLine would throw.
    if (bitmap.Empty())
        return;

    // The operation was made for 24-bit pixels and walks 3 bytes a pixel; after a run in
    // effect mode the frame has 16-bit pixels, and a 3-byte walk of Width pixels would run
    // past the end of each row. Since the mapping treats every byte alike and knows nothing
    // of channels, a 16-bit row gets the same treatment the blend gives it: each of its
    // Width x 2 pixel bytes is mapped once, and the padding is left alone in both formats.
    const std::size_t rowBytes = bitmap.RowPixelBytes();
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t i = 0; i < rowBytes; ++i)
            row[i] = map[row[i]];
    }
}

}  // namespace crossfade
