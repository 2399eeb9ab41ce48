#pragma once

#include "bitmap.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

// Pictures the tests and benchmarks blend, and how they look at what came out.
namespace crossfade::testing {

// A picture whose every pixel byte is `value`.
inline TBitmap Uniform(int width, int height, std::uint8_t value, TPixelFormat format = TPixelFormat::pf24bit)
{
    return TBitmap(width, height, format, value);
}

// A picture of bytes derived from their place and `seed`: different pictures, different bytes.
inline TBitmap Pattern(int width, int height, unsigned seed, TPixelFormat format = TPixelFormat::pf24bit)
{
    TBitmap bitmap(width, height, format);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
            row[i] = static_cast<std::uint8_t>((static_cast<unsigned>(y) * 97u + i * 13u + seed * 59u) % 251u);
    }
    return bitmap;
}

// Fills the pixel bytes with pseudo-random values from `seed` and the padding with
// `paddingByte`. Eight bytes come from each step of a 64-bit generator: benchmarks fill
// pictures of 25 MB afresh for every repetition.
inline void FillRandom(TBitmap& bitmap, std::uint64_t seed, std::uint8_t paddingByte = 0)
{
    std::mt19937_64 random(seed);
    for (int y = 0; y < bitmap.Height(); ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i, bits >>= 8) {
            if (i % 8 == 0)
                bits = random();
            row[i] = static_cast<std::uint8_t>(bits);
        }
        for (std::size_t i = bitmap.RowPixelBytes(); i < bitmap.RowStride(); ++i)
            row[i] = paddingByte;
    }
}

// A picture of pseudo-random pixel bytes.
inline TBitmap RandomPicture(int width, int height, std::uint64_t seed, TPixelFormat format = TPixelFormat::pf24bit)
{
    TBitmap bitmap(width, height, format);
    FillRandom(bitmap, seed);
    return bitmap;
}

// Every stored byte, padding included.
inline std::vector<std::uint8_t> StoredBytes(const TBitmap& bitmap)
{
    const std::uint8_t* bits = bitmap.Bits();
    return bits ? std::vector<std::uint8_t>(bits, bits + bitmap.RowStride() * static_cast<std::size_t>(bitmap.Height()))
                : std::vector<std::uint8_t>();
}

// The same size, format and pixel bytes (the padding not looked at).
inline bool SamePixels(const TBitmap& a, const TBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.PixelFormat() != b.PixelFormat())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (std::size_t i = 0; i < a.RowPixelBytes(); ++i)
            if (a.ScanLine(y)[i] != b.ScanLine(y)[i])
                return false;
    return true;
}

}  // namespace crossfade::testing
