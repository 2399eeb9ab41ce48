#pragma once

#include "bitmap.h"

#include <cstddef>
#include <cstdint>

namespace crossfade {

inline constexpr int kFirstFrame = 1;
inline constexpr int kLastFrame = 99;

// Frame n of the cross-fade, byte by byte over the pixel bytes of each row:
//   s = (100 - n) * a + n * b + 1         (1 <= s <= 25501)
//   out = s / 100 rounded to nearest, ties to even
// Padding bytes are not touched. The three bitmaps normally share size and format; when
// they do not (a nested run that failed can leave them so), only the bytes that all three
// rows have are blended: rows below the shortest height and bytes past the shortest row are
// left as they are, so nothing is read or written outside any bitmap's rows.
// `blend` may be the same bitmap as `first` or `second`.
void BlendFrame(const TBitmap& first, const TBitmap& second, int frameNumber, TBitmap& blend);

// Row kernels over `count` bytes; `out` may equal `a` or `b`.
// The reference: the formula as written, one byte at a time.
void BlendRowScalar(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                    std::size_t count, int frameNumber);
// The fast kernel the program uses: identical bytes, SIMD where the CPU has it.
void BlendRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
              std::size_t count, int frameNumber);

}  // namespace crossfade
