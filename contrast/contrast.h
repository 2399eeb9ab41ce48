#pragma once

#include "bitmap.h"

#include <cstdint>

namespace crossfade {

// Limits an integer to the byte range: 0 below 0, 255 above 255.
std::uint8_t ClampToByte(int value);

// The contrast factor for an amount from -100 to 100 (the preview slider's range): the double
// nearest to the exact real value 1 + amount / 10 (amount > 0) or 1 - sqrt(-amount) / 10
// (amount < 0); 1 for 0. Throws std::out_of_range for an amount outside that range.
double ContrastFactor(int amount);

// Spreads (amount > 0) or compresses (amount < 0) every pixel byte around 128, in place:
//   b <- ClampToByte(128 + trunc((b - 128) * f)),  f = ContrastFactor(amount),
// with the product formed exactly before it is truncated towards zero. Amount 0 leaves
// the bitmap untouched (not even visited). Both pixel formats are mapped byte by byte over
// the Width x BytesPerPixel bytes of each row; the row padding is never touched.
void Contrast(TBitmap& bitmap, int amount);

}  // namespace crossfade
