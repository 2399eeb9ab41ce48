#pragma once

// Builders of small picture files for the tests and the fuzz seeds, each written with the
// format's own library (the encoders of the libraries the readers decode with), and the pixels
// a viewer shows for them, worked out here independently of the readers.

#include "picture_reader.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace crossfade::test {

using Bytes = std::vector<std::uint8_t>;

// Samples as a file stores them: rows top first, `channels` a pixel (1 grey, 2 grey and alpha,
// 3 red green blue, 4 and alpha), each of `bits` bits (1, 2, 4, 8 or 16) in a 16-bit value.
struct Samples {
    int width = 0;
    int height = 0;
    int channels = 3;
    int bits = 8;
    std::vector<std::uint16_t> values;

    std::uint16_t At(int x, int y, int channel) const
    {
        return values[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) *
                          static_cast<std::size_t>(channels) +
                      static_cast<std::size_t>(channel)];
    }
};

// A picture with no symmetry (every pixel differs from its mirror images), values spread over
// the whole range of `bits`, alpha (when it has one) from transparent to opaque.
Samples Pattern(int width, int height, int channels, int bits);

// What a viewer shows: 8 bits a channel (16 rounded), alpha over the background, the EXIF
// orientation applied by its definition (mirror, then turn clockwise), blue-green-red rows
// without padding.
struct Shown {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr;
};
Shown ExpectedPixels(const Samples& samples, RgbColour background = kWhite, int orientation = 1);
Shown Orient(const Shown& stored, int orientation);
// The bitmap's pixels in the same form.
Shown PixelsOf(const TBitmap& bitmap);

// EXIF data holding one orientation tag, after "Exif\0\0" when `withPrefix`.
Bytes ExifWithOrientation(int orientation, bool bigEndian = false, bool withPrefix = true);

// An RGB ICC profile with sRGB's primaries and white but a straight (gamma 1) curve, so that a
// stored value v is shown as sRGB's encoding of the light v / 255: LinearToSrgb.
Bytes LinearRgbProfile();
Bytes LinearGreyProfile();
std::uint8_t LinearToSrgb(std::uint8_t value);

struct PngOptions {
    bool interlaced = false;
    Bytes profile;  // iCCP
    Bytes exif;     // eXIf (the TIFF structure, no "Exif\0\0")
    bool exifAfterPixels = false;
};
Bytes EncodePng(const Samples& samples, const PngOptions& options = {});
// A palette picture: indices of `bits` bits, the palette's colours and the alphas of its first entries (tRNS).
struct PalettePicture {
    int width = 0;
    int height = 0;
    int bits = 8;
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> rgb;    // 3 bytes an entry
    std::vector<std::uint8_t> alpha;  // the first entries' alpha; the rest are opaque
};
PalettePicture PalettePattern(int width, int height, int bits, bool transparent);
Bytes EncodePalettePng(const PalettePicture& picture, bool interlaced = false);
Shown ExpectedPalettePixels(const PalettePicture& picture, RgbColour background = kWhite);

struct JpegOptions {
    bool progressive = false;
    int quality = 90;
    Bytes exif;     // APP1, with its "Exif\0\0"
    Bytes profile;  // APP2
    bool adobeCmyk = false;  // for 4 channels: an APP14 marker and inverted samples, as Photoshop writes
    // Progressive in `scans` scans (for 3 channels): the DC, then each AC coefficient of each
    // component alone, in one scan or, past 190, in three of successive approximation.
    int scans = 0;
};
// 1 channel: grey; 3: RGB; 4: CMYK (samples as ink, 255 full).
Bytes EncodeJpeg(const Samples& samples, const JpegOptions& options = {});
// The pixels libjpeg-turbo itself decodes from a JPEG file, as blue, green, red.
Shown DecodeWithLibjpeg(std::span<const std::uint8_t> jpeg);

struct WebPOptions {
    bool lossless = true;
    Bytes exif;     // EXIF chunk
    Bytes profile;  // ICCP chunk
};
Bytes EncodeWebP(const Samples& samples, const WebPOptions& options = {});  // 3 or 4 channels at 8 bits
// An animation of two frames: `first` at full size, then a different one.
Bytes EncodeAnimatedWebP(const Samples& first);

enum class TiffCompression { None, Lzw, Deflate, PackBits, Jpeg };  // Jpeg: as YCbCr, for RGB
struct TiffOptions {
    TiffCompression compression = TiffCompression::None;
    int orientation = 1;
    bool tiled = false;
    bool associatedAlpha = false;
    Bytes profile;
    bool bigEndian = false;
};
Bytes EncodeTiff(const Samples& samples, const TiffOptions& options = {});  // 1 to 4 channels, 8 or 16 bits

// A GIF of one frame of `picture`'s indices (8 bits) with its palette; `transparentIndex` -1
// for none. The frame may sit inside a larger logical screen.
Bytes EncodeGif(const PalettePicture& picture, int transparentIndex = -1, int screenWidth = 0, int screenHeight = 0,
                int left = 0, int top = 0, bool interlaced = false);

// HEIF with HEVC or AV1 (AVIF), lossy; orientation through HEIF's own transformations.
Bytes EncodeHeif(const Samples& samples, bool av1, int orientation = 1);


}  // namespace crossfade::test
