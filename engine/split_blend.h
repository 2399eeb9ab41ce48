#pragma once

#include "bitmap.h"
#include "blend.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>

namespace crossfade {

// Blends the frames of a run so that the part the host draws is ready first. The rest of the
// frame is cut into bands of rows: a helper thread starts on them at once, while the calling
// thread blends the shown part and draws it, and the calling thread takes whatever bands are
// left when the frame is finished. The bytes are BlendFrame's.
// One helper serves every frame of the run; it starts with the first frame that leaves a rest
// and ends with this object. Without it (no thread to be had) the calling thread blends the
// whole rest when the frame is finished.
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
    void BlendBands();
    void FinishRest();
    void HelperLoop();
    bool HelperRunning();

    // The frame being blended; set before the helper is given it, read by the helper after.
    std::optional<FramePieces> m_pieces;
    int m_frameNumber = 0;
    int m_shownRows = 0;
    std::size_t m_shownBytes = 0;
    int m_firstRestRow = 0;
    int m_bandCount = 0;
    std::atomic<int> m_nextBand{0};  // the next band to take, by either thread

    // Frames given to the helper and finished by it, counted; each waits on the other's count.
    std::atomic<std::uint32_t> m_posted{0};
    std::atomic<std::uint32_t> m_finished{0};
    std::atomic<bool> m_stopping{false};
    bool m_helperUnavailable = false;
    std::thread m_helper;
};

}  // namespace crossfade
