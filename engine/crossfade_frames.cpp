/*
 * Produces the frames of a run by index or one after another: the ends come from the source
 * pictures, the rest from m_frames, with 16-bit results passed through Frame24.
 */
#include "crossfade_frames.h"

#include "blend.h"

#include <stdexcept>
#include <utility>

namespace crossfade {

CrossfadeFrames::CrossfadeFrames(TBitmap picture1, TBitmap picture2, unsigned threads)
    : m_frames(std::move(picture1), std::move(picture2), threads)
{
}

std::size_t CrossfadeFrames::HeldBytes() const
{
    // Picture1 stands for both pictures, so the total assumes equal size and format.
    const TBitmap& picture = m_frames.Picture1();
    const std::size_t pictureBytes = picture.RowStride() * static_cast<std::size_t>(picture.Height());
    // Three bytes a pixel, rounded up to whole 4-byte groups: width 5 gives 15, stored as 16.
    const std::size_t frameBytes = (static_cast<std::size_t>(picture.Width()) * 3 + 3) / 4 * 4 *
                                   static_cast<std::size_t>(picture.Height());
    // Both pictures, the 16-bit blend before it is widened, and the frame being made.
    return 2 * pictureBytes + (picture.PixelFormat() == TPixelFormat::pf16bit ? pictureBytes : 0) + frameBytes;
}

TBitmap CrossfadeFrames::NextFrame()
{
    TBitmap frame;
    // m_next advances before the call runs, so it moves on even when FrameInto throws at kCount.
    FrameInto(m_next++, frame);
    return frame;
}

void CrossfadeFrames::FrameInto(int index, TBitmap& frame)
{
    if (index < 0 || index >= kCount)
        throw std::out_of_range("CrossfadeFrames::FrameInto: no such frame");
    const bool sixteenBits = m_frames.Picture1().PixelFormat() == TPixelFormat::pf16bit;
    if (index == 0 || index == kCount - 1) {
        frame = Frame24(index == 0 ? m_frames.Picture1() : m_frames.Picture2());  // 24 bits: shares the pixels
    } else if (!sixteenBits) {
        m_frames.BlendInto(index, frame);
    } else {
        // m_blended is shared by all calls on this object, so they must not overlap.
        m_frames.BlendInto(index, m_blended);
        frame = Frame24(m_blended);
    }
}

}  // namespace crossfade
