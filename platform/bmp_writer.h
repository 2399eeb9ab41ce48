#pragma once

#include "bitmap.h"
#include "file_io.h"

#include <cstdint>
#include <vector>

namespace crossfade {

// Size of the headers the writer puts before the rows: file header (14) and information
// header (40), plus the three colour masks (12) at 16 bits a pixel.
std::uint32_t BmpHeaderBytes(TPixelFormat format);

// Writes a BMP file: 40-byte information header, no colour table, rows bottom row first,
// each padded with zeros to a multiple of 4 bytes; 16-bit bitmaps as bit fields with the
// 5-6-5 masks. An empty bitmap writes nothing at all.
void WriteBmp(const TBitmap& bitmap, FileWriter& out);

// The same file as bytes, for tests and for callers that keep it in memory.
std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap);

}  // namespace crossfade
