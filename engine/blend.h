#pragma once

#include "bitmap.h"

#include <cstddef>
#include <cstdint>

namespace crossfade {

inline constexpr int kFirstFrame = 1;
inline constexpr int kLastFrame = 99;

// The signature every row kernel shares, BlendRowScalar and BlendRow (below) included.
using BlendRowKernel = void (*)(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                                std::size_t count, int frameNumber);

// Frame n of the cross-fade, byte by byte over the pixel bytes of each row:
//   s = (100 - n) * a + n * b + 1         (1 <= s <= 25501)
//   out = s / 100 rounded to nearest, ties to even
// Padding bytes are not touched. The three bitmaps normally share size and format; when
// they do not (a nested run that failed can leave them so), only the bytes that all three
// rows have are blended: rows below the shortest height and bytes past the shortest row are
// left as they are, so nothing is read or written outside any bitmap's rows.
// `blend` may be the same bitmap as `first` or `second`.
void BlendFrame(const TBitmap& first, const TBitmap& second, int frameNumber, TBitmap& blend);

// One frame blended in pieces, for a caller that wants part of it sooner and the rest on
// another thread. The rows are taken from the three bitmaps once, here (the output takes its
// private copy now, as BlendFrame would); blending a piece afterwards touches no bitmap object,
// only pixel bytes, so pieces that do not overlap may be blended at the same time. The pieces
// of the whole area, Rows() x RowBytes(), together write exactly BlendFrame's bytes. The
// bitmaps must outlive this object and keep their pixels meanwhile.
class FramePieces {
public:
    FramePieces(const TBitmap& first, const TBitmap& second, TBitmap& blend);

    // What BlendFrame blends: the rows and the row bytes that all three bitmaps have.
    int Rows() const noexcept { return m_rows; }
    std::size_t RowBytes() const noexcept { return m_rowBytes; }

    // How a piece's output is stored: as the frame's size calls for (past the caches when
    // the frame is larger than they are, as BlendFrame does), kept in the cache for a reader
    // that comes next, or past the caches whatever the frame's size.
    enum class Stores { ForTheFrame, Cached, PastCaches };

    // Rows [rowBegin, rowEnd) and bytes [byteBegin, byteEnd) of each; the bounds must lie
    // within Rows() and RowBytes().
    void Blend(int frameNumber, int rowBegin, int rowEnd, std::size_t byteBegin, std::size_t byteEnd,
               Stores stores = Stores::ForTheFrame) const;
    // The same piece with the given row kernel.
    void BlendWith(BlendRowKernel kernel, int frameNumber, int rowBegin, int rowEnd,
                   std::size_t byteBegin, std::size_t byteEnd) const;

private:
    const std::uint8_t* m_first = nullptr;
    const std::uint8_t* m_second = nullptr;
    std::uint8_t* m_blend = nullptr;
    std::size_t m_firstStride = 0;
    std::size_t m_secondStride = 0;
    std::size_t m_blendStride = 0;
    int m_rows = 0;
    std::size_t m_rowBytes = 0;
    bool m_pastCaches = false;
};

// Row kernels over `count` bytes; `out` may equal `a` or `b`.
// The reference: the formula as written, one byte at a time.
void BlendRowScalar(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                    std::size_t count, int frameNumber);
// The fast kernel the program uses: identical bytes, SIMD where the CPU has it.
void BlendRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
              std::size_t count, int frameNumber);

}  // namespace crossfade
