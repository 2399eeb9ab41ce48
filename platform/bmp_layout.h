#pragma once

#include <cstdint>

namespace crossfade {

// The fixed facts of a BMP file that the reader and the writer share, named once: the
// headers' sizes, the compression codes and the 5-6-5 masks of 16-bit pixels, which are also
// how the working bitmap holds pf16bit (pixel_convert.h packs and unpacks that word).

constexpr std::uint16_t kBmpSignature = 0x4D42;  // "BM", read as a little-endian word
// File header: "BM", file size, two reserved words, offset of the pixel rows.
constexpr std::uint32_t kFileHeaderSize = 14;
// The information header the writer writes; the reader takes it and every longer one, and of
// the shorter ones only the 12-byte OS/2 core header.
constexpr std::uint32_t kInfoHeaderSize = 40;
// The red, green and blue masks that follow a 40-byte information header at bit fields.
constexpr std::uint32_t kMaskBytes = 12;

constexpr std::uint32_t kCompressionRgb = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitfields = 3;
constexpr std::uint32_t kCompressionAlphaBitfields = 6;

// The one 16-bit layout the working bitmap holds as it is: red in the top five bits, green in
// the six below, blue in the low five.
constexpr std::uint32_t kRed565 = 0xF800;
constexpr std::uint32_t kGreen565 = 0x07E0;
constexpr std::uint32_t kBlue565 = 0x001F;

}  // namespace crossfade
