#include "split_blend.h"

#include <algorithm>
#include <system_error>

namespace crossfade {

namespace {

// Rows a band: small enough that the two threads end close together, large enough that
// taking one costs nothing beside blending it (16 rows of 1920 pixels are 90 KB).
constexpr int kBandRows = 16;

}  // namespace

SplitFrameBlender::~SplitFrameBlender()
{
    FinishRest();
    if (m_helper.joinable()) {
        m_stopping.store(true, std::memory_order_relaxed);
        m_posted.fetch_add(1, std::memory_order_release);
        m_posted.notify_one();
        m_helper.join();
    }
}

SplitFrameBlender::FrameInProgress SplitFrameBlender::Start(const TBitmap& first, const TBitmap& second,
                                                            int frameNumber, TBitmap& blend,
                                                            int shownWidth, int shownHeight)
{
    m_pieces.emplace(first, second, blend);
    m_frameNumber = frameNumber;
    m_shownRows = std::clamp(shownHeight, 0, m_pieces->Rows());
    m_shownBytes = std::min(static_cast<std::size_t>(std::max(shownWidth, 0)) *
                                static_cast<std::size_t>(blend.BytesPerPixel()),
                            m_pieces->RowBytes());
    // The rest begins at the top when the shown part is narrower than the rows, else below it.
    m_firstRestRow = m_shownBytes < m_pieces->RowBytes() ? 0 : m_shownRows;
    m_bandCount = (m_pieces->Rows() - m_firstRestRow + kBandRows - 1) / kBandRows;
    m_nextBand.store(0, std::memory_order_relaxed);

    // The helper starts on the rest before the shown part is blended, so both go on at once;
    // neither writes a byte of the other.
    if (m_bandCount > 0 && HelperRunning()) {
        m_posted.fetch_add(1, std::memory_order_release);
        m_posted.notify_one();
    }
    // The shown part stays in the cache for the draw that reads it next.
    m_pieces->Blend(frameNumber, 0, m_shownRows, 0, m_shownBytes, FramePieces::Stores::Cached);
    return FrameInProgress(*this);
}

// Takes bands until none is left. The rest is stored past the caches: it is not read again
// before the next frame, and the draw running meanwhile keeps what it needs in them.
void SplitFrameBlender::BlendBands()
{
    const int rows = m_pieces->Rows();
    const std::size_t rowBytes = m_pieces->RowBytes();
    for (;;) {
        const int band = m_nextBand.fetch_add(1, std::memory_order_relaxed);
        if (band >= m_bandCount)
            return;
        const int top = m_firstRestRow + band * kBandRows;
        const int bottom = std::min(top + kBandRows, rows);
        // Right of the shown part in its rows, the whole row below them.
        m_pieces->Blend(m_frameNumber, top, std::min(bottom, m_shownRows), m_shownBytes, rowBytes,
                        FramePieces::Stores::PastCaches);
        m_pieces->Blend(m_frameNumber, std::max(top, m_shownRows), bottom, 0, rowBytes,
                        FramePieces::Stores::PastCaches);
    }
}

void SplitFrameBlender::FinishRest()
{
    if (!m_pieces)
        return;
    BlendBands();
    const std::uint32_t posted = m_posted.load(std::memory_order_relaxed);
    for (;;) {
        const std::uint32_t finished = m_finished.load(std::memory_order_acquire);
        if (finished == posted)
            break;
        m_finished.wait(finished, std::memory_order_acquire);
    }
    m_pieces.reset();
}

bool SplitFrameBlender::HelperRunning()
{
    if (m_helper.joinable())
        return true;
    if (m_helperUnavailable)
        return false;
    try {
        m_helper = std::thread(&SplitFrameBlender::HelperLoop, this);
    } catch (const std::system_error&) {
        // No thread to be had (a process at its limit): the calling thread blends the rest.
        m_helperUnavailable = true;
        return false;
    }
    return true;
}

void SplitFrameBlender::HelperLoop()
{
    std::uint32_t seen = 0;
    for (;;) {
        m_posted.wait(seen, std::memory_order_acquire);
        seen = m_posted.load(std::memory_order_acquire);
        if (m_stopping.load(std::memory_order_relaxed))
            return;
        BlendBands();
        m_finished.store(seen, std::memory_order_release);
        m_finished.notify_one();
    }
}

}  // namespace crossfade
