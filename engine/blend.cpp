#include "blend.h"
#include "blend_kernels.h"

#include <algorithm>

namespace crossfade {

void BlendRowScalar(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                    std::size_t count, int frameNumber)
{
    // In unsigned 32 bits: s = (100 - n) * a + n * b + 1, out = s / 100 rounded to nearest,
    // ties to even, from the quotient q and the remainder r.
    const unsigned weightB = static_cast<unsigned>(frameNumber);
    const unsigned weightA = 100u - weightB;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned s = weightA * a[i] + weightB * b[i] + 1u;
        const unsigned q = s / 100u;
        const unsigned r = s % 100u;
        out[i] = static_cast<std::uint8_t>(q + (r > 50u || (r == 50u && (q & 1u))));
    }
}

namespace {

BlendRowKernel ChooseRowKernel()
{
    if (CpuHasAvx2())
        return BlendRowAvx2;
    if (CpuHasSse2())
        return BlendRowSse2;
    return BlendRowScalar;
}

// Bytes a frame may touch (both inputs and the output) and still be blended with ordinary
// stores, which leave the inputs in the cache for the next frame and the frame for what reads
// it next (the window's drawing, the export). Past it, storing around the caches wins; measured
// here (32 MB last-level cache): 3840 x 2160 frames (75 MB) blend a quarter faster that way,
// 2560 x 1440 (33 MB) a sixth, and 1920 x 1080 (19 MB) tie. A fixed figure: what the system
// reports as its cache size is unreliable under a hypervisor (256 MB here).
constexpr std::size_t kCachedFrameBytes = std::size_t{24} << 20;

// BlendRow for the rows of a frame larger than the caches.
void BlendRowPastCaches(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
                        std::size_t count, int frameNumber)
{
    static const bool streaming = CpuHasAvx2();
    if (streaming && frameNumber >= kFirstFrame && frameNumber <= kLastFrame)
        BlendRowAvx2Streaming(a, b, out, count, frameNumber);
    else
        BlendRow(a, b, out, count, frameNumber);
}

}  // namespace

void BlendRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out,
              std::size_t count, int frameNumber)
{
    // The SIMD kernels are exact for the frames of a run, and tested for every one of them.
    // Any other frame number, which no run produces, takes the reference, so the bytes stay
    // the reference's for every input.
    if (frameNumber < kFirstFrame || frameNumber > kLastFrame) {
        BlendRowScalar(a, b, out, count, frameNumber);
        return;
    }
    // Chosen once: the CPU does not change under a running program.
    static const BlendRowKernel chosenKernel = ChooseRowKernel();
    chosenKernel(a, b, out, count, frameNumber);
}

FramePieces::FramePieces(const TBitmap& first, const TBitmap& second, TBitmap& blend)
{
    const int rows = std::min({first.Height(), second.Height(), blend.Height()});
    const std::size_t bytes =
        std::min({first.RowPixelBytes(), second.RowPixelBytes(), blend.RowPixelBytes()});
    if (rows <= 0 || bytes == 0)
        return;
    // The output first: if `blend` shares its pixels, it takes its own copy now, and the
    // inputs are then read from wherever they live.
    m_blend = blend.MutableBits();
    m_first = first.Bits();
    m_second = second.Bits();
    m_firstStride = first.RowStride();
    m_secondStride = second.RowStride();
    m_blendStride = blend.RowStride();
    m_rows = rows;
    m_rowBytes = bytes;
    const std::size_t frameBytes = first.RowPixelBytes() * static_cast<std::size_t>(first.Height()) +
                                   second.RowPixelBytes() * static_cast<std::size_t>(second.Height()) +
                                   blend.RowPixelBytes() * static_cast<std::size_t>(blend.Height());
    m_pastCaches = frameBytes > kCachedFrameBytes;
}

void FramePieces::Blend(int frameNumber, int rowBegin, int rowEnd, std::size_t byteBegin,
                        std::size_t byteEnd, Stores stores) const
{
    const bool pastCaches = stores == Stores::PastCaches || (stores == Stores::ForTheFrame && m_pastCaches);
    BlendWith(pastCaches ? BlendRowPastCaches : BlendRow, frameNumber, rowBegin, rowEnd, byteBegin, byteEnd);
}

void FramePieces::BlendWith(BlendRowKernel kernel, int frameNumber, int rowBegin, int rowEnd,
                            std::size_t byteBegin, std::size_t byteEnd) const
{
    if (rowBegin >= rowEnd || byteBegin >= byteEnd)
        return;
    const std::size_t count = byteEnd - byteBegin;
    for (int y = rowBegin; y < rowEnd; ++y) {
        const auto row = static_cast<std::size_t>(y);
        kernel(m_first + row * m_firstStride + byteBegin, m_second + row * m_secondStride + byteBegin,
               m_blend + row * m_blendStride + byteBegin, count, frameNumber);
    }
}

void BlendFrame(const TBitmap& first, const TBitmap& second, int frameNumber, TBitmap& blend)
{
    const FramePieces pieces(first, second, blend);
    pieces.Blend(frameNumber, 0, pieces.Rows(), 0, pieces.RowBytes());
}

void BlendFrameWith(BlendRowKernel kernel, const TBitmap& first, const TBitmap& second,
                    int frameNumber, TBitmap& blend)
{
    const FramePieces pieces(first, second, blend);
    pieces.BlendWith(kernel, frameNumber, 0, pieces.Rows(), 0, pieces.RowBytes());
}

}  // namespace crossfade
