#pragma once

#include "bitmap.h"
#include "picture_error.h"

#include <cstdint>
#include <span>
#include <string>

namespace crossfade {

// A colour in sRGB, one byte a channel.
struct RgbColour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const RgbColour&) const = default;
};

inline constexpr RgbColour kWhite{0xFF, 0xFF, 0xFF};

struct PictureReadOptions {
    // What transparent pixels are laid over: the frames are 24 bits a pixel, so a picture's
    // alpha is composited over this colour once, when it is read. White, as a viewer shows a
    // picture on a page.
    RgbColour background = kWhite;
};

// Reads a picture as a viewer shows it, into a 24-bit bitmap (or what the BMP reader makes of
// a BMP file): the format is recognised by the first bytes, never by the name (see
// picture_format.h); the EXIF orientation (or TIFF's own, or HEIF's transformations) is
// applied; an embedded ICC profile is converted to sRGB (none means sRGB); samples of 16 bits
// are rounded to 8; transparency is composited over the background. A BMP file goes to the BMP
// reader as it is (ReadBmp, and its errors); an empty file is an empty picture, as there.
// Hermetic: bytes in, bitmap out, so the tests and the fuzz targets call what the program does.
// Throws PictureError (or the BMP reader's BitmapError).
TBitmap ReadPicture(std::span<const std::uint8_t> bytes, const PictureReadOptions& options = {});

// The same for a file: regular files only, the first 4 KiB looked at before the rest is read
// (CheckPictureStart), so that a large file of another kind costs nothing. Throws the file
// errors of ReadFileBytes too ("Cannot open file "%s". %s", "Out of memory", ...).
TBitmap ReadPictureFile(const std::string& path, const PictureReadOptions& options = {});

// The first look at a file's start (`start`, all of a shorter file) before the rest is read:
// throws what ReadPicture would throw when the start already shows it (no known kind; the BMP
// reader's first look for a BMP file), and returns otherwise.
void CheckPictureStart(std::span<const std::uint8_t> start, std::uint64_t fileSize);

}  // namespace crossfade
