#include "write_animation.h"

#include "memory_budget.h"

#include "animation_encoder.h"
#include "animation_error.h"
#include "animation_file.h"
#include "animation_format.h"
#include "platform_error.h"

#include <new>
#include <stdexcept>

namespace crossfade {

int FrameDurationMs(const AnimationTiming& timing, int index, int frameCount)
{
    return index == 0 || index == frameCount - 1 ? timing.holdMs : timing.delayMs;
}

namespace {

// What the process takes besides the pictures and the encoder: its code, the libraries' tables,
// the threads' stacks.
constexpr std::size_t kProcessBaseBytes = std::size_t{64} << 20;

// The encoder's share of the budget: what the source and the process leave; "Out of memory"
// when they leave nothing.
std::size_t EncoderBudget(std::size_t budgetBytes, const FrameSource& frames)
{
    const std::size_t held = frames.HeldBytes() + kProcessBaseBytes;
    if (held >= budgetBytes)
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    return budgetBytes - held;
}

AnimationOutcome Write(const std::string& path, FrameSource& frames, const AnimationSettings& settings,
                       AnimationProgress& progress)
{
    const AnimationTiming& timing = settings.timing;
    const std::size_t budgetBytes = settings.memoryBudgetBytes ? settings.memoryBudgetBytes : MemoryBudgetBytes();
    // The extension is checked before the disk is touched, and the size before a file is made.
    const AnimationFormat format = AnimationFormatForPath(path);
    const int frameCount = frames.FrameCount();
    if (frameCount < 1)
        throw std::invalid_argument("WriteAnimation: the source has no frames");
    if (!progress.FramesDone(0, frameCount))
        return AnimationOutcome::Cancelled;
    TBitmap frame = frames.NextFrame();
    if (frame.PixelFormat() != TPixelFormat::pf24bit)
        throw std::invalid_argument("WriteAnimation: the source gives frames of 24 bits a pixel");
    const int width = frame.Width();
    const int height = frame.Height();
    CheckPictureSize(format, width, height);

    const std::size_t encoderBudget = EncoderBudget(budgetBytes, frames);

    AnimationFile file(path);
    // Declared after the file, so it is dropped first: an abandoned encoder stops its threads
    // before the file it writes is removed.
    std::unique_ptr<AnimationEncoder> encoder = MakeAnimationEncoder(
        format, file, width, height, encoderBudget, settings.quality, [&progress] { return progress.StopRequested(); });
    for (int index = 0; index < frameCount; ++index) {
        if (index > 0) {
            frame = frames.NextFrame();
            if (frame.Width() != width || frame.Height() != height || frame.PixelFormat() != TPixelFormat::pf24bit)
                throw std::invalid_argument("WriteAnimation: frames of different sizes or formats");
        }
        encoder->AddFrame(frame, FrameDurationMs(timing, index, frameCount));
        frame = TBitmap();
        if (index + 1 < frameCount && !progress.FramesDone(index + 1, frameCount))
            return AnimationOutcome::Cancelled;
    }
    encoder->Finish();
    encoder.reset();
    file.Commit();
    progress.FramesDone(frameCount, frameCount);
    return AnimationOutcome::Written;
}

}  // namespace

AnimationOutcome WriteAnimation(const std::string& path, FrameSource& frames, const AnimationTiming& timing,
                                AnimationProgress& progress)
{
    return WriteAnimation(path, frames, AnimationSettings{timing}, progress);
}

AnimationOutcome WriteAnimation(const std::string& path, FrameSource& frames, const AnimationSettings& settings,
                                AnimationProgress& progress)
{
    try {
        try {
            return Write(path, frames, settings, progress);
        } catch (...) {
            // An encoder stopped by the cancel gives up with its library's error: a cancel all the
            // same, and the file is gone with the encoder.
            if (progress.StopRequested())
                return AnimationOutcome::Cancelled;
            throw;
        }
    } catch (const std::bad_alloc&) {
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    } catch (const AnimationError&) {
        throw;
    } catch (const PlatformError& error) {
        // An encoder whose library writes the file by itself (libavformat) reports a write
        // that failed without the file's name; the file's own writes name it already.
        if (error.Kind() == ErrorKind::StreamWrite)
            throw PlatformError::FileWrite(path, error.Message());
        throw;
    }
}

}  // namespace crossfade
