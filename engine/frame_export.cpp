#include "frame_export.h"

#include "blend.h"

namespace crossfade {

bool ShouldSaveFrame(int frameNumber, int interval)
{
    if (frameNumber == kFirstFrame || frameNumber == kLastFrame)
        return true;
    if (interval == 0)
        return false;
    // The remainder's sign follows n, so a negative k saves the multiples of |k|.
    return frameNumber % interval == 0;
}

std::string FrameFileName(const std::string& folder, int frameNumber)
{
    return folder + "/" + std::to_string(frameNumber) + ".gif";
}

void OfferFrame(const TBitmap& frame, int frameNumber, int interval, const std::string& folder)
{
    if (ShouldSaveFrame(frameNumber, interval))
        frame.SaveToFile(FrameFileName(folder, frameNumber));
}

}  // namespace crossfade
