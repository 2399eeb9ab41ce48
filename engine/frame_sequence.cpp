#include "frame_sequence.h"

#include "blend.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>

namespace crossfade {

namespace {

// Rows a band: enough work that taking one costs nothing beside it (64 rows of 1280 pixels
// are 240 KB), few enough that the threads end close together.
constexpr int kBandRows = 64;

}  // namespace

unsigned FrameSequence::DefaultThreads() noexcept
{
    return static_cast<unsigned>(ProcessorCount());
}

FrameSequence::FrameSequence(TBitmap picture1, TBitmap picture2, unsigned threads)
    : m_picture1(std::move(picture1)), m_picture2(std::move(picture2))
{
    if (threads <= 1)
        return;
    try {
        m_pool.emplace(static_cast<int>(std::min(threads - 1, 1u << 16)));
    } catch (const std::system_error&) {
        // A process at its limit of threads: the caller blends alone.
    }
}

void FrameSequence::BlendInto(int frameNumber, TBitmap& frame)
{
    if (frame.Width() != Width() || frame.Height() != Height() || frame.PixelFormat() != m_picture1.PixelFormat())
        frame = TBitmap::WithUnsetPixels(Width(), Height(), m_picture1.PixelFormat());
    const FramePieces pieces(m_picture1, m_picture2, frame);
    const int bandCount = (pieces.Rows() + kBandRows - 1) / kBandRows;
    if (!m_pool || bandCount <= 1) {
        pieces.Blend(frameNumber, 0, pieces.Rows(), 0, pieces.RowBytes());
        return;
    }
    // What a band needs, behind one pointer: the function then holds it without allocating.
    struct Frame {
        const FramePieces& pieces;
        int frameNumber;
    } const job{pieces, frameNumber};
    const std::function<void(int)> blendBand = [&job](int band) {
        const int top = band * kBandRows;
        job.pieces.Blend(job.frameNumber, top, std::min(top + kBandRows, job.pieces.Rows()), 0, job.pieces.RowBytes());
    };
    m_pool->ParallelFor(bandCount, blendBand);
}

}  // namespace crossfade
