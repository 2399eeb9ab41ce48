#pragma once

#include "bitmap.h"

#include <optional>

namespace crossfade {

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size an animation of pictures of `size` gets when asked for `width` and/or `height`:
// both give exactly that size (the aspect follows, as asked); one alone keeps the pictures'
// aspect, the other side rounded to the nearest pixel and at least 1, and never enlarges them
// (a side larger than the pictures' leaves them as they are); none leaves them too.
PictureSize ScaledSize(PictureSize size, std::optional<int> width, std::optional<int> height);

// The picture, 24 bits a pixel, at `size`, through libswscale: a box filter (its area
// averaging) where both sides shrink by whole factors, so that a halving is the exact mean of
// each 2 x 2 block, and Lanczos otherwise. The same size gives the picture itself. Throws
// "Out of memory" when the scaled picture cannot be had, and the platform's LibraryLoad error
// when libswscale, loaded by the first picture scaled (ffmpeg_functions.h), cannot be.
TBitmap ScalePicture(const TBitmap& picture24, PictureSize size);

}  // namespace crossfade
