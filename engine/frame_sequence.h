#pragma once

#include "bitmap.h"
#include "worker_pool.h"

#include <optional>

namespace crossfade {

// The frames of a cross-fade computed on demand, for the programs that read frames rather than
// show a run: the headless renderer and the animation export. A frame is blended only when it
// is asked for, with its rows spread over worker threads (the caller's own included); its bytes
// are BlendFrame's, so a frame file or an animation frame is the one the window's run makes.
class FrameSequence {
public:
    // The two pictures of a run as preparation leaves them: one size and one format. `threads`
    // is how many threads blend a frame, the caller's included (at least 1); by default one a
    // processor this process may use, so the caller and a pool of one fewer workers. No thread
    // to be had: the caller blends alone.
    FrameSequence(TBitmap picture1, TBitmap picture2, unsigned threads = DefaultThreads());
    FrameSequence(const FrameSequence&) = delete;
    FrameSequence& operator=(const FrameSequence&) = delete;

    const TBitmap& Picture1() const noexcept { return m_picture1; }
    const TBitmap& Picture2() const noexcept { return m_picture2; }
    int Width() const noexcept { return m_picture1.Width(); }
    int Height() const noexcept { return m_picture1.Height(); }

    // Frame `frameNumber` (1 to 99) into `frame`, which is made the pictures' size and format
    // first if it is not (without a fresh allocation when it already is: a caller reusing one
    // bitmap allocates nothing a frame).
    void BlendInto(int frameNumber, TBitmap& frame);

    // ProcessorCount (worker_pool.h).
    static unsigned DefaultThreads() noexcept;

private:
    TBitmap m_picture1;
    TBitmap m_picture2;
    std::optional<WorkerPool> m_pool;  // the threads beside the caller's; none for one thread
};

}  // namespace crossfade
