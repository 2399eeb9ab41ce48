#include "frame_source.h"

#include <stdexcept>

namespace crossfade {

TBitmap VectorFrameSource::NextFrame()
{
    if (m_next >= m_frames.size())
        throw std::out_of_range("VectorFrameSource: no frame left");
    // Handed over, not copied: the source has no further use for it.
    return std::move(m_frames[m_next++]);
}

TBitmap Frame24(const TBitmap& frame)
{
    if (frame.PixelFormat() == TPixelFormat::pf24bit)
        return frame;
    TBitmap widened = frame;
    widened.SetPixelFormat(TPixelFormat::pf24bit);
    return widened;
}

}  // namespace crossfade
