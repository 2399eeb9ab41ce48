// Writes the seeds of the photo readers' fuzz targets: for each format a few small files of
// its kinds (bit depths, alpha, orientation, profile, interlacing), written by its library.
//   make_picture_seeds fuzz/corpus
// Run it again only to change the seeds.

#include "picture_files.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace crossfade::test;

namespace {

// Set by main before the first Write, which builds its paths under it.
std::filesystem::path g_root;

// Makes the target's folder when it is missing and replaces a file of the same name, so a second
// run renews the seeds but leaves behind any whose name has since changed.
void Write(const std::string& target, const std::string& name, const Bytes& bytes)
{
    const std::filesystem::path folder = g_root / target;
    std::filesystem::create_directories(folder);
    // Binary mode keeps a byte of 0x0A from becoming a two-byte line end on platforms that
    // translate text.
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    // argc counts the program's own name, so 2 means exactly one folder; otherwise nothing is
    // written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_picture_seeds CORPUS-FOLDER\n");
        return 2;
    }
    g_root = argv[1];
    // Its curve is linear, unlike sRGB's, so the seeds that embed it give the readers something to
    // convert.
    const Bytes profile = LinearRgbProfile();
    // Pattern takes width, height, channels and bits per channel. Nine pixels of 1 bit fill one
    // byte and one bit of the next, so the row ends inside a byte.
    Write("png_reader", "grey1.png", EncodePng(Pattern(9, 5, 1, 1)));
    Write("png_reader", "grey16-alpha.png", EncodePng(Pattern(9, 5, 2, 16)));
    Write("png_reader", "rgb8-exif6.png", EncodePng(Pattern(9, 5, 3, 8), {.exif = ExifWithOrientation(6, false, false)}));
    Write("png_reader", "rgba16-interlaced.png", EncodePng(Pattern(9, 5, 4, 16), {.interlaced = true}));
    Write("png_reader", "rgb8-profile.png", EncodePng(Pattern(6, 4, 3, 8), {.profile = profile}));
    Write("png_reader", "palette4-trns.png", EncodePalettePng(PalettePattern(9, 5, 4, true)));
    Write("jpeg_reader", "baseline-exif8.jpg", EncodeJpeg(Pattern(24, 16, 3, 8), {.exif = ExifWithOrientation(8)}));
    Write("jpeg_reader", "progressive.jpg", EncodeJpeg(Pattern(24, 16, 3, 8), {.progressive = true}));
    Write("jpeg_reader", "grey.jpg", EncodeJpeg(Pattern(16, 8, 1, 8)));
    Write("jpeg_reader", "cmyk-adobe.jpg", EncodeJpeg(Pattern(16, 8, 4, 8), {.adobeCmyk = true}));
    Write("jpeg_reader", "profile.jpg", EncodeJpeg(Pattern(8, 8, 3, 8), {.profile = profile}));
    Write("webp_reader", "lossless-alpha.webp", EncodeWebP(Pattern(9, 5, 4, 8)));
    Write("webp_reader", "lossy.webp", EncodeWebP(Pattern(24, 16, 3, 8), {.lossless = false}));
    Write("webp_reader", "exif-profile.webp",
          EncodeWebP(Pattern(9, 5, 3, 8), {.exif = ExifWithOrientation(3), .profile = profile}));
    Write("webp_reader", "animated.webp", EncodeAnimatedWebP(Pattern(8, 6, 4, 8)));
    Write("tiff_reader", "rgb8-lzw.tif", EncodeTiff(Pattern(9, 5, 3, 8), {.compression = TiffCompression::Lzw}));
    Write("tiff_reader", "grey16-big-endian.tif", EncodeTiff(Pattern(9, 5, 1, 16), {.bigEndian = true}));
    // Orientation 5 swaps the sides, so 20 x 18 stored is shown as 18 x 20.
    Write("tiff_reader", "rgba8-tiled-orientation5.tif", EncodeTiff(Pattern(20, 18, 4, 8), {.orientation = 5, .tiled = true}));
    Write("tiff_reader", "rgb8-profile-deflate.tif",
          EncodeTiff(Pattern(6, 4, 3, 8), {.compression = TiffCompression::Deflate, .profile = profile}));
    Write("gif_reader", "frame.gif", EncodeGif(PalettePattern(9, 5, 8, false)));
    // Index 3 is transparent, and the frame covers columns 2 to 7 and rows 2 to 5 of the 10 x 8
    // screen, so both ways to the background are in one file.
    Write("gif_reader", "transparent-inside-screen.gif", EncodeGif(PalettePattern(6, 4, 8, false), 3, 10, 8, 2, 2));
    // Seventeen rows put several in each of the four passes: 0, 8, 16, then 4, 12, then 2, 6, 10,
    // 14, then the odd ones.
    Write("gif_reader", "interlaced.gif", EncodeGif(PalettePattern(9, 17, 8, false), -1, 0, 0, 0, 0, true));
    Write("heif_reader", "small.heic", EncodeHeif(Pattern(16, 16, 3, 8), false));
    // The sides differ so that the quarter turn of orientation 6 changes the size too, from 16 x 8
    // to 8 x 16.
    Write("heif_reader", "turned.heic", EncodeHeif(Pattern(16, 8, 3, 8), false, 6));
    Write("heif_reader", "alpha.avif", EncodeHeif(Pattern(16, 16, 4, 8), true));
    return 0;
}
