#include "contrast.h"

namespace crossfade {

std::uint8_t ClampToByte(int value)
{
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Placeholder until the exact version lands.
double ContrastFactor(int amount)
{
    return amount >= 0 ? (10.0 + amount) / 10.0 : 1.0;
}

void Contrast(TBitmap&, int) {}

}  // namespace crossfade
