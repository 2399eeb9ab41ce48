#pragma once

#include "bitmap.h"

#include <cstddef>
#include <vector>

namespace crossfade {

// The frames of an animation, handed over one at a time in the order a run shows them. The
// writer asks for FrameCount() frames, each once, and never for all at once: a source may
// compute its frames as they are asked for, or ahead on threads of its own, and memory holds
// only the few frames on their way.
class FrameSource {
public:
    virtual ~FrameSource() = default;

    virtual int FrameCount() const = 0;

    // The memory the source holds while frames are asked for (its pictures, its working
    // frames), which the writer's memory budget leaves out for the encoder.
    virtual std::size_t HeldBytes() const { return 0; }

    // The next frame, 24 or 16 bits a pixel (16-bit frames are widened as the window shows
    // them, see Frame24), every frame of one size. The bitmap is the caller's to keep: a source
    // that computes ahead hands over a bitmap it no longer writes to.
    virtual TBitmap NextFrame() = 0;
};

// A source of frames held in memory: for tests, and for callers whose frames are few.
class VectorFrameSource : public FrameSource {
public:
    explicit VectorFrameSource(std::vector<TBitmap> frames) : m_frames(std::move(frames)) {}

    int FrameCount() const override { return static_cast<int>(m_frames.size()); }
    TBitmap NextFrame() override;

private:
    std::vector<TBitmap> m_frames;
    std::size_t m_next = 0;
};

// The frame as 24-bit pixels: a 24-bit frame as it is (sharing its pixels), a 16-bit one
// widened with the reader's rule (pixel_convert.h), which is how the window shows it.
TBitmap Frame24(const TBitmap& frame);

}  // namespace crossfade
