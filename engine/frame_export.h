#pragma once

#include "bitmap.h"

#include <string>
#include <vector>

namespace crossfade {

// Whether frame n is saved with interval k: frames 1 and 99 always, and every frame whose
// number is a multiple of k. A negative k counts by its magnitude; k = 0 has no multiples
// among 1 to 99 (0 is its only multiple), so it saves frames 1 and 99 alone.
bool ShouldSaveFrame(int frameNumber, int interval);

// The frames saved with interval k, in order: those of 1 to 99 that ShouldSaveFrame takes.
std::vector<int> SavedFrameNumbers(int interval);

// The file a saved frame goes to: the folder, "/", the decimal frame number, ".gif". The
// content is a BMP file whatever the name says.
std::string FrameFileName(const std::string& folder, int frameNumber);

// Saves the frame when ShouldSaveFrame says so. Throws the platform's write errors.
void OfferFrame(const TBitmap& frame, int frameNumber, int interval, const std::string& folder);

}  // namespace crossfade
