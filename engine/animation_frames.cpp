/*
 * Maps a frame index to a 24-bit picture: the two ends are the source pictures themselves, and
 * m_frames blends every index between.
 */
#include "animation_frames.h"

#include "blend.h"

#include <stdexcept>
#include <utility>

namespace crossfade {

AnimationFrames::AnimationFrames(TBitmap picture1, TBitmap picture2, unsigned threads)
    : m_frames(std::move(picture1), std::move(picture2), threads)
{
}

void AnimationFrames::FrameInto(int index, TBitmap& frame)
{
    if (index < 0 || index >= kCount)
        throw std::out_of_range("AnimationFrames::FrameInto: no such frame");
    const bool sixteenBits = m_frames.Picture1().PixelFormat() == TPixelFormat::pf16bit;
    if (index == 0 || index == kCount - 1) {
        frame = index == 0 ? m_frames.Picture1() : m_frames.Picture2();  // shares the pixels
    } else if (!sixteenBits) {
        m_frames.BlendInto(index, frame);
        return;
    } else {
        // The blend stays in 16 bits in m_blended; only the copy in `frame` is widened below, so
        // m_blended keeps its format for later calls.
        m_frames.BlendInto(index, m_blended);
        frame = m_blended;
    }
    frame.SetPixelFormat(TPixelFormat::pf24bit);
}

}  // namespace crossfade
