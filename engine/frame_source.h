#pragma once

#include "bitmap.h"

#include <cstddef>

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

    // The next frame, 24 bits a pixel (a 16-bit one widened as the window shows it, Frame24),
    // every frame of one size. The bitmap is the caller's to keep: a source that computes ahead
    // hands over a bitmap it no longer writes to.
    virtual TBitmap NextFrame() = 0;
};

// The frame as 24-bit pixels: a 24-bit frame as it is (sharing its pixels), a 16-bit one
// widened with the reader's rule (pixel_convert.h), which is how the window shows it.
TBitmap Frame24(const TBitmap& frame);

}  // namespace crossfade
