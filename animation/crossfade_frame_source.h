#pragma once

#include "animation_frames.h"
#include "frame_source.h"

#include <utility>

namespace crossfade {

// The cross-fade of two prepared pictures as the frames of an animation: picture 1, frames 1
// to 99 as the blend makes them, picture 2, computed one at a time as the writer asks for them
// (AnimationFrames: each frame's rows on every core).
class CrossfadeFrameSource : public FrameSource {
public:
    CrossfadeFrameSource(TBitmap picture1, TBitmap picture2) : m_frames(std::move(picture1), std::move(picture2)) {}

    int FrameCount() const override { return AnimationFrames::kCount; }
    std::size_t HeldBytes() const override { return m_frames.HeldBytes(); }
    TBitmap NextFrame() override
    {
        TBitmap frame;
        m_frames.FrameInto(m_next++, frame);
        return frame;
    }

private:
    AnimationFrames m_frames;
    int m_next = 0;
};

}  // namespace crossfade
