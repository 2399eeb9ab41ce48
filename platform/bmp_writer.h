#pragma once

#include "bitmap.h"
#include "file_io.h"


namespace crossfade {

// Writes a BMP file: 40-byte information header, no colour table, rows bottom row first,
// each padded with zeros to a multiple of 4 bytes; 16-bit bitmaps as bit fields with the
// 5-6-5 masks. An empty bitmap writes nothing at all.
void WriteBmp(const TBitmap& bitmap, FileWriter& out);

}  // namespace crossfade
