#pragma once

#include "bitmap.h"

#include <memory>

namespace crossfade {

// A slot holds a shared handle: a run replaces the bitmap in it, and two slots may hold the
// same bitmap (the contrast panel makes Picture1Bitmap share BlendBitmap).
using BitmapHandle = std::shared_ptr<TBitmap>;

// The three working-bitmap slots. They belong to the program, not to one run: each run
// fills them anew and they stay filled afterwards. Empty (null) until the first run.
struct WorkingBitmaps {
    BitmapHandle BlendBitmap;
    BitmapHandle Picture1Bitmap;
    BitmapHandle Picture2Bitmap;
};

}  // namespace crossfade
