#include "split_blend.h"

#include "worker_pool.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>

namespace crossfade {

namespace {

// Rows a band: small enough that the two threads end close together, large enough that
// taking one costs nothing beside blending it (16 rows of 1920 pixels are 90 KB).
constexpr int kBandRows = 16;

// Helper threads a blender may have: one, where the process may use a second processor
// (ProcessorCount, the count every pool of the program starts from); none where it may use
// only one, since a helper there would only take turns with the calling thread.
int HelperThreads() noexcept
{
    return std::min(ProcessorCount() - 1, 1);
}

}  // namespace

// The helper thread of the blenders on one thread. The calling thread hands it one frame at
// a time, and only one blender's frame is ever in progress: a frame is finished before its
// run processes messages, which is the only place where a nested run (another blender) can
// start.
//
// The protocol, two counters of frames:
// - Post: the calling thread sets the job (the blender, whose frame is set up), then raises
//   `posted` (release) and wakes the helper.
// - The helper waits until `posted` differs from the count it has seen, reads the job
//   (acquire: it sees the frame set up), takes bands until none is left, then stores the
//   count it has seen into `finished` (release) and wakes the calling thread.
// - WaitFinished: the calling thread, having taken the bands left, waits until `finished`
//   equals `posted` (acquire: it sees every byte the helper wrote).
// - Stopping: `stopping` is set and `posted` raised once more; the helper sees it on waking
//   and returns without touching a job.
class BandHelper {
public:
    BandHelper() = default;
    ~BandHelper() { Stop(); }
    BandHelper(const BandHelper&) = delete;
    BandHelper& operator=(const BandHelper&) = delete;

    // Counts one more blender that uses the helper, starting the thread for the first.
    // False, counting nothing, when no thread can be had.
    bool AddUser()
    {
        if (!m_thread.joinable()) {
            m_stopping.store(false, std::memory_order_relaxed);
            try {
                // The count the thread starts from is taken here: a frame posted before the
                // thread first looks must still count as new to it.
                m_thread = std::thread(&BandHelper::Loop, this, m_posted.load(std::memory_order_relaxed));
            } catch (const std::system_error&) {
                return false;  // a process at its limit: the calling thread blends the rest
            }
        }
        ++m_users;
        return true;
    }
    // The last blender to go ends the thread.
    void RemoveUser()
    {
        if (--m_users == 0)
            Stop();
    }

    void Post(SplitFrameBlender& blender)
    {
        m_job = &blender;
        m_posted.fetch_add(1, std::memory_order_release);
        m_posted.notify_one();
    }
    void WaitFinished()
    {
        const std::uint32_t posted = m_posted.load(std::memory_order_relaxed);
        for (;;) {
            const std::uint32_t finished = m_finished.load(std::memory_order_acquire);
            if (finished == posted)
                return;
            m_finished.wait(finished, std::memory_order_acquire);
        }
    }

private:
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        m_stopping.store(true, std::memory_order_relaxed);
        m_posted.fetch_add(1, std::memory_order_release);
        m_posted.notify_one();
        m_thread.join();
        // The stop raised `posted` without a frame; the next thread starts level.
        m_finished.store(m_posted.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }

    void Loop(std::uint32_t seen)
    {
        for (;;) {
            m_posted.wait(seen, std::memory_order_acquire);
            seen = m_posted.load(std::memory_order_acquire);
            if (m_stopping.load(std::memory_order_relaxed))
                return;
            m_job->BlendBands();
            m_finished.store(seen, std::memory_order_release);
            m_finished.notify_one();
        }
    }

    int m_users = 0;
    SplitFrameBlender* m_job = nullptr;  // written before `posted` is raised, read after
    std::atomic<std::uint32_t> m_posted{0};
    std::atomic<std::uint32_t> m_finished{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

namespace {

// One helper a thread: runs nest on the thread that started them, never across threads.
thread_local BandHelper t_bandHelper;

}  // namespace

SplitFrameBlender::~SplitFrameBlender()
{
    FinishRest();
    if (m_helper)
        m_helper->RemoveUser();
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
    m_frameOnHelper = false;
    if (m_bandCount > 0) {
        if (BandHelper* helper = StartHelper()) {
            helper->Post(*this);
            m_frameOnHelper = true;
        }
    }
    // The shown part stays in the cache for the draw that reads it next.
    m_pieces->Blend(frameNumber, 0, m_shownRows, 0, m_shownBytes, CacheUse::KeepInCache);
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
                        CacheUse::BypassCache);
        m_pieces->Blend(m_frameNumber, std::max(top, m_shownRows), bottom, 0, rowBytes,
                        CacheUse::BypassCache);
    }
}

void SplitFrameBlender::FinishRest()
{
    if (!m_pieces)
        return;
    BlendBands();
    if (m_frameOnHelper)
        m_helper->WaitFinished();
    m_frameOnHelper = false;
    m_pieces.reset();
}

BandHelper* SplitFrameBlender::StartHelper()
{
    if (m_helper || m_helperUnavailable)
        return m_helper;
    if (HelperThreads() > 0 && t_bandHelper.AddUser())
        m_helper = &t_bandHelper;
    else
        m_helperUnavailable = true;
    return m_helper;
}

}  // namespace crossfade
