#pragma once

#include <cstdint>

namespace crossfade {

// How channels change width. The rule is the one careful imaging libraries use: a channel
// of b bits with value v stands for the fraction v / (2^b - 1), and the conversion picks
// the nearest value of the new width, so 0 stays 0, the maximum stays the maximum, and a
// value that goes 5 or 6 bits -> 8 bits -> 5 or 6 bits comes back unchanged.

// Widens a channel of `bits` bits (1 to 16) to 8 bits: round(v * 255 / (2^bits - 1)).
// Bits above `bits` in v are ignored.
std::uint8_t WidenChannel(std::uint32_t value, unsigned bits);

// Narrows an 8-bit channel to 5 or 6 bits: round(v * (2^bits - 1) / 255).
std::uint8_t NarrowChannel(std::uint8_t value, unsigned bits);

// A 5-6-5 word (bmp_layout.h names its masks) from blue, green and red bytes, and back.
std::uint16_t PackRgb565(std::uint8_t blue, std::uint8_t green, std::uint8_t red);
void UnpackRgb565(std::uint16_t word, std::uint8_t& blue, std::uint8_t& green, std::uint8_t& red);

}  // namespace crossfade
