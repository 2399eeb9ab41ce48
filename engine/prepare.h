#pragma once

#include "run_host.h"
#include "working_bitmaps.h"

#include <functional>
#include <string>

namespace crossfade {

// Turns the two picture files into three working bitmaps of one common size (the smaller
// width and the smaller height, top-left corners kept) and one pixel format (16 bits a
// pixel with the effect on, 24 otherwise), then draws picture 1.
//
// Each picture is read by `load`: the window's way, BMP files only (TBitmap::LoadFromFile), by
// default; the headless renderer passes its reader of photos (pictures/picture_reader.h).
//
// Returns false, changing nothing, when either path is empty. Otherwise replaces the three
// slots with new bitmaps before anything can fail; on failure the PlatformError leaves and
// the slots keep those bitmaps in whatever state they reached.
using PictureLoader = std::function<TBitmap(const std::string& path)>;
TBitmap LoadBmpFile(const std::string& path);
bool PrepareRun(WorkingBitmaps& slots, const std::string& picture1Path,
                const std::string& picture2Path, bool effect, RunHost& host,
                const PictureLoader& load = &LoadBmpFile);

// The two pictures of a run as PrepareRun makes them, for a caller that reads frames without
// a run (an animation, the headless renderer): loaded afresh, cropped and converted alike.
// Both paths must be set. Throws PrepareRun's errors.
struct PreparedPictures {
    TBitmap picture1;
    TBitmap picture2;
};
PreparedPictures PreparePictures(const std::string& picture1Path, const std::string& picture2Path, bool effect,
                                 const PictureLoader& load = &LoadBmpFile);

}  // namespace crossfade
