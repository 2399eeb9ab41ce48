/*
 * Decides which blended frames of a run go to disk and under what names; OfferFrame applies the
 * same test that SavedFrameNumbers lists by.
 */
#include "frame_export.h"

#include "blend.h"

namespace crossfade {

bool ShouldSaveFrame(int frameNumber, int interval)
{
    if (frameNumber == kFirstFrame || frameNumber == kLastFrame)
        return true;
    // Must come before the remainder below, since dividing by zero is undefined; interval 40 saves
    // 1, 40, 80 and 99.
    if (interval == 0)
        return false;
    // The remainder's sign follows n, so a negative k saves the multiples of |k|.
    return frameNumber % interval == 0;
}

std::vector<int> SavedFrameNumbers(int interval)
{
    std::vector<int> frames;
    for (int frameNumber = 1; frameNumber <= 99; ++frameNumber) {
        if (ShouldSaveFrame(frameNumber, interval))
            frames.push_back(frameNumber);
    }
    return frames;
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
