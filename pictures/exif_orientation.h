#pragma once

#include <cstdint>
#include <span>

namespace crossfade {

// The orientation tag (0x0112) of EXIF data: a TIFF structure ("II*\0" or "MM\0*", the offset
// of the first directory, its entries), with or without the "Exif\0\0" that JPEG's APP1 and
// some WebP files put before it. Gives 1 to 8, and 1 (as stored) when the data is cut, broken,
// has no such tag or holds another value: a viewer shows such a picture as stored.
int ExifOrientation(std::span<const std::uint8_t> exif);

}  // namespace crossfade
