#pragma once

#include "bitmap.h"
#include "blend.h"

#include <atomic>
#include <cstddef>
#include <optional>

namespace crossfade {

class BandHelper;

// Blends the frames of a run so that the part the host draws is ready first. The rest of the
// frame is cut into bands of rows: a helper thread starts on them at once, while the calling
// thread blends the shown part and draws it, and the calling thread takes whatever bands are
// left when the frame is finished. The bytes are BlendFrame's.
//
// The helper is the calling thread's one band helper (see split_blend.cpp), shared by every
// blender alive on that thread: a nested run's blender uses its suspended outer run's helper,
// so runs piled up inside one another never hold more than one helper thread between them.
// It starts with the first frame that leaves a rest and ends with the last blender that used
// it. Without it (no thread to be had, or a process that may use only one processor) the
// calling thread blends the whole rest when the frame is finished.
class SplitFrameBlender {
public:
    SplitFrameBlender() = default;
    ~SplitFrameBlender();
    SplitFrameBlender(const SplitFrameBlender&) = delete;
    SplitFrameBlender& operator=(const SplitFrameBlender&) = delete;

    // A frame being blended: its end finishes the rest and waits for the helper, so the
    // frame is whole once it ends, however the scope is left.
    class FrameInProgress {
    public:
        explicit FrameInProgress(SplitFrameBlender& blender) : m_blender(blender) {}
        ~FrameInProgress() { m_blender.FinishRest(); }
        FrameInProgress(const FrameInProgress&) = delete;
        FrameInProgress& operator=(const FrameInProgress&) = delete;

    private:
        SplitFrameBlender& m_blender;
    };

    // Blends the top-left `shownWidth` x `shownHeight` pixels of frame `frameNumber` before
    // it returns, and starts the rest. The three bitmaps must stay alive and unchanged, and
    // nothing may read `blend` outside that part, until the returned object ends.
    [[nodiscard]] FrameInProgress Start(const TBitmap& first, const TBitmap& second, int frameNumber,
                                        TBitmap& blend, int shownWidth, int shownHeight);

private:
    friend class BandHelper;

    void BlendBands();
    void FinishRest();
    // The thread's helper, started for this blender's first frame with a rest; null when no
    // thread can be had or none would pay.
    BandHelper* StartHelper();

    // The frame being blended; set before the helper is given it, read by the helper after.
    std::optional<FramePieces> m_pieces;
    int m_frameNumber = 0;
    int m_shownRows = 0;
    std::size_t m_shownBytes = 0;
    int m_firstRestRow = 0;
    int m_bandCount = 0;
    std::atomic<int> m_nextBand{0};  // the next band to take, by either thread

    BandHelper* m_helper = nullptr;  // counted as one of its users while set
    bool m_frameOnHelper = false;    // whether the frame in progress was given to the helper
    bool m_helperUnavailable = false;
};

}  // namespace crossfade
