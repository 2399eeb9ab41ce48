#pragma once

#include "bitmap.h"
#include "file_io.h"

#include <cstdint>
#include <vector>


namespace crossfade {

// Writes a BMP file: 40-byte information header, no colour table, rows bottom row first,
// each padded with zeros to a multiple of 4 bytes; 16-bit bitmaps as bit fields with the
// 5-6-5 masks. An empty bitmap writes nothing at all.
void WriteBmp(const TBitmap& bitmap, FileWriter& out);

// What WriteBmp writes before the rows of a bitmap of that size and format (not empty): the
// file header, the information header and, at 16 bits, the masks. For a writer that makes
// the rows as it goes.
std::vector<std::uint8_t> BmpFileHeaders(int width, int height, TPixelFormat format);

}  // namespace crossfade
