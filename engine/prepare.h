#pragma once

#include "bitmap.h"
#include "cancel_token.h"
#include "platform_error.h"
#include "working_bitmaps.h"

#include <functional>
#include <string>

namespace crossfade {

// A picture of a run that could not be loaded: the platform's error as the reader gave it
// ("Out of memory" for memory that ran out), and which picture it is about.
class PictureLoadError : public PlatformError {
public:
    PictureLoadError(const PlatformError& error, int pictureNumber) : PlatformError(error), m_pictureNumber(pictureNumber)
    {
    }
    int PictureNumber() const noexcept { return m_pictureNumber; }  // 1 or 2

private:
    int m_pictureNumber;
};

// Reads a picture file into a bitmap, throwing the platform's errors; `cancel` may stop it.
using PictureReader = std::function<void(const std::string& path, TBitmap& picture, const CancelToken* cancel)>;

// The window's reader: BMP files (TBitmap::LoadFromFile).
void ReadBmpPicture(const std::string& path, TBitmap& picture, const CancelToken* cancel);

// The one preparation of two pictures: each read into its bitmap, then both cut to one common
// size (the smaller width and the smaller height, top-left corners kept) and converted to one
// pixel format (16 bits a pixel with the effect on, 24 otherwise). `blend`, when given, gets
// that size while empty, so it starts all white, and that format. A picture that cannot be
// read throws PictureLoadError; what fails afterwards throws the platform's error as it is.
// `cancel` stops the work between blocks, rows and steps (WorkCancelled).
void LoadPictures(const std::string& picture1Path, const std::string& picture2Path, bool effect, TBitmap& picture1,
                  TBitmap& picture2, TBitmap* blend = nullptr, const CancelToken* cancel = nullptr,
                  const PictureReader& read = ReadBmpPicture);

// A run's preparation: the two picture files become three working bitmaps (LoadPictures);
// the window draws picture 1 once this returns true.
//
// Returns false, changing nothing, when either path is empty. Otherwise replaces the three
// slots with new bitmaps before anything can fail; on failure the error leaves and the slots
// keep those bitmaps in whatever state they reached.
bool PrepareRun(WorkingBitmaps& slots, const std::string& picture1Path, const std::string& picture2Path,
                bool effect);

// The two pictures of a run as PrepareRun makes them, for a caller that reads frames without
// a run (an animation, the headless renderer): loaded afresh, cropped and converted alike.
// Both paths must be set. Throws LoadPictures' errors.
struct PreparedPictures {
    TBitmap picture1;
    TBitmap picture2;
};
PreparedPictures PreparePictures(const std::string& picture1Path, const std::string& picture2Path, bool effect,
                                 const CancelToken* cancel = nullptr, const PictureReader& read = ReadBmpPicture);

}  // namespace crossfade
