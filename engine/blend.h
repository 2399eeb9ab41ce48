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

// How the output of a piece of a frame is stored.
enum class CacheUse {
    // Ordinary stores: the bytes written stay in the cache for whatever reads them next (the
    // window's drawing, the export), and so do the inputs, for the next frame.
    KeepInCache,
    // Stores past the caches, in whole cache lines: nothing is read from memory only to be
    // overwritten, and what the rest of the program has cached stays there.
    BypassCache,
};

// The cache use a frame calls for, from the bytes it touches: both inputs and the output.
CacheUse CacheUseForFrame(std::size_t frameBytes) noexcept;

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
    // The cache use the frame's size calls for (CacheUseForFrame of all three bitmaps' pixel
    // bytes): what BlendFrame stores with, and what Blend does unless told otherwise.
    CacheUse FrameCacheUse() const noexcept { return m_cacheUse; }

    // Rows [rowBegin, rowEnd) and bytes [byteBegin, byteEnd) of each, stored as FrameCacheUse()
    // or `cacheUse` says; the bounds must lie within Rows() and RowBytes().
    void Blend(int frameNumber, int rowBegin, int rowEnd, std::size_t byteBegin, std::size_t byteEnd) const
    {
        Blend(frameNumber, rowBegin, rowEnd, byteBegin, byteEnd, m_cacheUse);
    }
    void Blend(int frameNumber, int rowBegin, int rowEnd, std::size_t byteBegin, std::size_t byteEnd,
               CacheUse cacheUse) const;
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
    CacheUse m_cacheUse = CacheUse::KeepInCache;
};

// Row kernels over `count` bytes; `out` may equal `a` or `b`.
// The reference: the formula as written, one byte at a time.
void BlendRowScalar(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                    std::size_t count, int frameNumber);
// The fast kernel the program uses, keeping its output in the cache: identical bytes, SIMD
// where the CPU has it.
void BlendRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
              std::size_t count, int frameNumber);

}  // namespace crossfade
