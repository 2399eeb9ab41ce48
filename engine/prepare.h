#pragma once

#include "cancel_token.h"
#include "run_host.h"
#include "working_bitmaps.h"

#include <string>

namespace crossfade {

// Turns the two picture files into three working bitmaps of one common size (the smaller
// width and the smaller height, top-left corners kept) and one pixel format (16 bits a
// pixel with the effect on, 24 otherwise), then draws picture 1.
//
// Returns false, changing nothing, when either path is empty. Otherwise replaces the three
// slots with new bitmaps before anything can fail; on failure the PlatformError leaves and
// the slots keep those bitmaps in whatever state they reached.
bool PrepareRun(WorkingBitmaps& slots, const std::string& picture1Path,
                const std::string& picture2Path, bool effect, RunHost& host);

// The two pictures of a run as PrepareRun makes them, for a caller that reads frames without
// a run (an animation, the headless renderer): loaded afresh, cropped and converted alike.
// Both paths must be set. Throws PrepareRun's errors, and WorkCancelled once `cancel` is set
// (looked at while the files are read and decoded, and between the steps after).
struct PreparedPictures {
    TBitmap picture1;
    TBitmap picture2;
};
PreparedPictures PreparePictures(const std::string& picture1Path, const std::string& picture2Path, bool effect,
                                 const CancelToken* cancel = nullptr);

}  // namespace crossfade
