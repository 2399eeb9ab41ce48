#pragma once

#include "bitmap.h"
#include "frame_sequence.h"
#include "frame_source.h"

namespace crossfade {

// The frames of an animation of the cross-fade, in the order a run shows them: picture 1,
// frames 1 to 99 exactly as the blend makes them, picture 2; each at 24 bits a pixel. In
// effect mode the pictures are 16 bits a pixel: each frame is blended at 16 bits, as the run
// blends it, and widened by the reader's rule (pixel_convert.h), as the window shows it.
// Frames are computed one at a time, on demand, so a few are in memory at once, never all.
class CrossfadeFrames final : public FrameSource {
public:
    static constexpr int kCount = 101;

    // The two pictures as preparation leaves them: one size and one format.
    CrossfadeFrames(TBitmap picture1, TBitmap picture2, unsigned threads = FrameSequence::DefaultThreads());

    int Width() const noexcept { return m_frames.Width(); }
    int Height() const noexcept { return m_frames.Height(); }

    // The frames in order, one a call (FrameSource).
    int FrameCount() const override { return kCount; }
    TBitmap NextFrame() override;
    // The pictures and the working frames a reader of the frames keeps this object holding.
    std::size_t HeldBytes() const override;

    // Frame `index` (0 to kCount - 1: 0 is picture 1, 1 to 99 the blended frames, 100 picture 2)
    // into `frame`, at 24 bits a pixel.
    void FrameInto(int index, TBitmap& frame);

private:
    FrameSequence m_frames;
    int m_next = 0;
    TBitmap m_blended;  // a 16-bit frame before it is widened
};

}  // namespace crossfade
