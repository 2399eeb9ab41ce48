#pragma once

#include "bitmap.h"

#include <cstdint>

namespace crossfade {

// Limits an integer to the byte range: 0 below 0, 255 above 255.
std::uint8_t ClampToByte(int value);

// The contrast factor for an amount: the double nearest to the exact real value
// 1 + amount / 10 (amount > 0) or 1 - sqrt(-amount) / 10 (amount < 0); 1 for 0.
double ContrastFactor(int amount);

// Spreads (amount > 0) or compresses (amount < 0) every pixel byte around 128, in place:
//   b <- ClampToByte(128 + trunc((b - 128) * f)),  f = ContrastFactor(amount),
// with the product formed exactly before it is truncated towards zero. Amount 0 leaves
// the bitmap untouched (not even visited).
void Contrast(TBitmap& bitmap, int amount);

}  // namespace crossfade
