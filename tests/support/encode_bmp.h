#pragma once

#include "bitmap.h"
#include "temp_dir.h"

#include <cstdint>
#include <vector>

namespace crossfade {

// The BMP file the program writes for `bitmap`, as bytes: saved through the writer into a
// fresh folder and read back, so a test compares against the real file.
inline std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap)
{
    const testing::TempDir dir;
    const std::string path = dir.File("encoded.bmp");
    bitmap.SaveToFile(path);
    return testing::ReadFile(path);
}

}  // namespace crossfade
