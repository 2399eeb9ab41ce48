#include "frame_sequence.h"

#include "blend.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

namespace crossfade {

namespace {

// Rows a band: enough work that taking one costs nothing beside it (64 rows of 1280 pixels
// are 240 KB), few enough that the threads end close together.
constexpr int kBandRows = 64;

}  // namespace

struct FrameSequence::Job {
    const FramePieces* pieces = nullptr;
    int frameNumber = 0;
    int bandCount = 0;
    std::atomic<int> nextBand{0};
};

unsigned FrameSequence::DefaultThreads() noexcept
{
    return std::max(1u, std::thread::hardware_concurrency());
}

FrameSequence::FrameSequence(TBitmap picture1, TBitmap picture2, unsigned threads)
    : m_picture1(std::move(picture1)), m_picture2(std::move(picture2))
{
    try {
        m_workers.reserve(threads > 0 ? threads - 1 : 0);
        for (unsigned i = 1; i < threads; ++i)
            m_workers.emplace_back(&FrameSequence::Work, this);
    } catch (const std::system_error&) {
        // A process at its limit of threads: fewer helpers, or none.
    } catch (...) {
        // Memory ran out: the workers started must end before the error leaves, since no
        // destructor runs for an object whose constructor throws.
        StopWorkers();
        throw;
    }
}

FrameSequence::~FrameSequence()
{
    StopWorkers();
}

void FrameSequence::StopWorkers() noexcept
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
    m_workers.clear();
}

void FrameSequence::BlendInto(int frameNumber, TBitmap& frame)
{
    if (frame.Width() != Width() || frame.Height() != Height() || frame.PixelFormat() != m_picture1.PixelFormat())
        frame = TBitmap::WithUnsetPixels(Width(), Height(), m_picture1.PixelFormat());
    const FramePieces pieces(m_picture1, m_picture2, frame);
    Job job;
    job.pieces = &pieces;
    job.frameNumber = frameNumber;
    job.bandCount = (pieces.Rows() + kBandRows - 1) / kBandRows;
    if (m_workers.empty() || job.bandCount <= 1) {
        pieces.Blend(frameNumber, 0, pieces.Rows(), 0, pieces.RowBytes());
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_job = &job;
        ++m_generation;
        m_busy = static_cast<unsigned>(m_workers.size());
    }
    m_wake.notify_all();
    // The caller takes bands too, then waits until every worker has left the frame: the job
    // lives on this stack.
    BlendBands(frameNumber);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_busy == 0; });
    m_job = nullptr;
}

void FrameSequence::BlendBands(int frameNumber)
{
    Job& job = *m_job;
    const FramePieces& pieces = *job.pieces;
    for (;;) {
        const int band = job.nextBand.fetch_add(1, std::memory_order_relaxed);
        if (band >= job.bandCount)
            return;
        const int top = band * kBandRows;
        pieces.Blend(frameNumber, top, std::min(top + kBandRows, pieces.Rows()), 0, pieces.RowBytes());
    }
}

void FrameSequence::Work()
{
    unsigned seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
        if (m_stopping)
            return;
        seen = m_generation;
        const int frameNumber = m_job->frameNumber;
        lock.unlock();
        BlendBands(frameNumber);
        lock.lock();
        if (--m_busy == 0)
            m_done.notify_one();
    }
}

}  // namespace crossfade
