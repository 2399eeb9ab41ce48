#pragma once

#include "frame_source.h"

#include <atomic>
#include <optional>
#include <string>

namespace crossfade {

// How long the frames are shown: the first and the last frame (picture 1 and picture 2)
// `holdMs` each, every frame between them `delayMs`.
struct AnimationTiming {
    int holdMs = 1000;
    int delayMs = 40;
};

// How an animation is written, besides its frames.
struct AnimationSettings {
    AnimationTiming timing{};
    // 1 to 100, smaller files at lower quality (animation_encoder.h says what it means for each
    // format); none: each format's default.
    std::optional<int> quality{};
    // What the whole write may take; 0: MemoryBudgetBytes().
    std::size_t memoryBudgetBytes = 0;
};

// The duration of frame `index` (0-based) of `frameCount`.
int FrameDurationMs(const AnimationTiming& timing, int index, int frameCount);

// What a write reports to, and how it is stopped.
class AnimationProgress {
public:
    virtual ~AnimationProgress() = default;
    // Called on the writing thread: first with 0, then after each frame the encoder has taken
    // with the count so far, up to frameCount once the file is complete. Returning false
    // cancels the write (the return value of the last call has no effect: the file is there).
    virtual bool FramesDone(int framesDone, int frameCount) = 0;
    // Asked from any thread while a frame is being encoded: true stops the work in progress at
    // once, as a false return of FramesDone would at the next frame.
    virtual bool StopRequested() const { return false; }
};

// Progress for a caller on another thread (a window): the count is published in an atomic,
// and setting `cancel` stops the write at the next frame.
class SharedProgress : public AnimationProgress {
public:
    std::atomic<int> framesDone{0};
    std::atomic<bool> cancel{false};

    bool FramesDone(int done, int) override
    {
        framesDone = done;
        return !cancel;
    }
    bool StopRequested() const override { return cancel; }
};

enum class AnimationOutcome {
    Written,    // the file is there, complete
    Cancelled,  // the progress said stop: no file was made, an existing one is as it was
};

// Writes the frames of `frames` as an animation, in the format the path's extension names
// (animation_format.h), shown as `timing` says. The file appears only complete (see
// AnimationFile): an error or a cancel leaves no file, and an existing file of that name
// keeps its content. Frames are taken one at a time, at 24 bits a pixel as every source gives
// them (the effect's 16-bit frames widened by the source, once).
//
// Throws the platform's errors: AnimationError for an unknown extension, a size the format
// cannot hold or an encoder that fails; "Cannot create file ..." when the file cannot be made
// there; "Stream write error" when writing fails; "Out of memory". Throws
// std::invalid_argument when the source has no frames, frames of different sizes or frames
// that are not 24 bits a pixel.
//
// The write, the source's pictures included, stays within the memory budget
// (memory_budget.h): the encoder runs on as many threads as fit, and a picture too large for
// one is "Out of memory" before a file is made.
AnimationOutcome WriteAnimation(const std::string& path, FrameSource& frames, const AnimationSettings& settings,
                                AnimationProgress& progress);
// The same with every setting but the timing at its default.
AnimationOutcome WriteAnimation(const std::string& path, FrameSource& frames, const AnimationTiming& timing,
                                AnimationProgress& progress);

}  // namespace crossfade
