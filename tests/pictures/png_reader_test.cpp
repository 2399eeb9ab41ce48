// The PNG reader (png_reader.cpp), through ReadPicture, against files libpng writes.

#include "picture_test_support.h"

#include <zlib.h>

namespace crossfade::test {
namespace {

TEST(PngReader, DecodesEveryBitDepthAndColourTypeExactly)
{
    struct Case {
        const char* name;
        int channels;
        int bits;
    };
    // These are all the depths PNG allows for its colour types without a palette; palettes have
    // their own test below.
    const Case cases[] = {
        {"Grey1", 1, 1},   {"Grey2", 1, 2},  {"Grey4", 1, 4},        {"Grey8", 1, 8},
        {"Grey16", 1, 16}, {"GreyAlpha8", 2, 8}, {"GreyAlpha16", 2, 16}, {"Rgb8", 3, 8},
        {"Rgb16", 3, 16},  {"Rgba8", 4, 8},  {"Rgba16", 4, 16},
    };
    for (const Case& row : cases) {
        for (const bool interlaced : {false, true}) {
            SCOPED_TRACE(std::string(row.name) + (interlaced ? " interlaced" : ""));
            // 13 by 9 is no multiple of the 8 by 8 block that interlacing works in, so some passes
            // have short rows. It also leaves bits unused at the end of a packed row: 13 one-bit
            // pixels take 2 bytes, with 3 bits to spare.
            const Samples samples = Pattern(13, 9, row.channels, row.bits);
            const TBitmap bitmap = Read(EncodePng(samples, {.interlaced = interlaced}));
            // Grey, 16-bit and alpha pictures all come out at 24 bits too: depth is reduced and
            // alpha is already laid over the background.
            EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
            ExpectSame(PixelsOf(bitmap), ExpectedPixels(samples));
        }
    }
}

TEST(PngReader, DecodesPalettesWithTheirTransparency)
{
    for (const int bits : {1, 2, 4, 8}) {
        for (const bool transparent : {false, true}) {
            for (const bool interlaced : {false, true}) {
                SCOPED_TRACE(std::to_string(bits) + " bits, transparent " + std::to_string(transparent) +
                             ", interlaced " + std::to_string(interlaced));
                const PalettePicture picture = PalettePattern(11, 7, bits, transparent);
                // Three different values, so that channels swapped in the background would show
                // wherever the palette is transparent.
                const RgbColour background{10, 200, 30};
                ExpectSame(PixelsOf(Read(EncodePalettePng(picture, interlaced), {background})),
                           ExpectedPalettePixels(picture, background));
            }
        }
    }
}

TEST(PngReader, LaysAlphaOverTheBackgroundAsked)
{
    const Samples samples = Pattern(16, 6, 4, 8);
    // A fully transparent pixel must show the background itself and an opaque one its own colour,
    // so a change of background may alter only pixels whose alpha is below 255.
    for (const RgbColour background : {kWhite, RgbColour{0, 0, 0}, RgbColour{12, 34, 250}}) {
        SCOPED_TRACE(int(background.blue));
        ExpectSame(PixelsOf(Read(EncodePng(samples), {background})), ExpectedPixels(samples, background));
    }
}

TEST(PngReader, AppliesTheExifOrientationWhereverTheChunkIs)
{
    // The sides differ because orientations 5 to 8 swap them: 7 by 4 must come back as 4 by 7,
    // which ExpectSame checks before any pixel.
    const Samples samples = Pattern(7, 4, 3, 8);
    for (const bool afterPixels : {false, true}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) + (afterPixels ? ", after the pixels" : ""));
            // Even orientations are written big-endian and odd ones little-endian, so both byte
            // orders are read without another loop.
            const Bytes file = EncodePng(
                samples, {.exif = ExifWithOrientation(orientation, orientation % 2 == 0, false), .exifAfterPixels = afterPixels});
            ExpectSame(PixelsOf(Read(file)), ExpectedPixels(samples, kWhite, orientation));
        }
    }
}

TEST(PngReader, ConvertsAnEmbeddedProfileToSrgb)
{
    // Straight-light samples: each channel shows as sRGB's encoding of that light.
    for (const int channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(channels);
        const Samples samples = Pattern(9, 5, channels, 8);
        // The profile's colour space has to fit the picture's: a grey profile for 1 and 2
        // channels, an RGB one for 3 and 4.
        const Bytes profile = channels <= 2 ? LinearGreyProfile() : LinearRgbProfile();
        Samples encoded = samples;
        for (std::size_t i = 0; i < encoded.values.size(); ++i) {
            // Alpha is the last sample of each pixel, at i % 2 == 1 or i % 4 == 3. It is coverage
            // and not light, so the profile must leave it alone and the expected value stays as
            // stored.
            const bool alpha = (channels == 2 || channels == 4) && i % static_cast<std::size_t>(channels) == static_cast<std::size_t>(channels - 1);
            if (!alpha)
                encoded.values[i] = LinearToSrgb(static_cast<std::uint8_t>(samples.values[i]));
        }
        // lcms's 8-bit transforms interpolate: within 2 of the exact encoding.
        ExpectNear(PixelsOf(Read(EncodePng(samples, {.profile = profile}))), ExpectedPixels(encoded), 2);
    }
}

// PNG's chunks: length, type, data, CRC over type and data. IHDR is the first, at byte 8.
Bytes WithHeader(Bytes file, std::uint32_t width, std::uint32_t height)
{
    // Width is at byte 16, after the 8-byte signature and the chunk's length and type, and height
    // at 20, both with the high byte first: 40 is written as 0, 0, 0, 40. The file is taken by
    // value, so the caller's copy is unchanged.
    for (int i = 0; i < 4; ++i) {
        file[16 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        file[20 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // Covers the 4 type bytes and 13 data bytes from byte 12, which puts the stored CRC at 12 + 17
    // = 29. Without a new CRC every changed header would fail for its checksum, and the case would
    // not reach the check it is meant for.
    const auto crc = static_cast<std::uint32_t>(crc32(0, file.data() + 12, 17));
    for (int i = 0; i < 4; ++i)
        file[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    return file;
}

TEST(PngReader, RefusesBrokenFilesWithTheirCause)
{
    const Bytes good = EncodePng(Pattern(40, 30, 3, 8));
    Bytes badCrc = good;
    // Byte 29 is the first of the header's CRC, so the header's fields themselves stay valid.
    badCrc[29] ^= 0xFF;
    Bytes badDepth = good;
    badDepth[24] = 3;  // 3 bits a sample exist for no colour type
    struct Case {
        const char* name;
        Bytes file;
        PictureFault fault;
    };
    // BitDepthThree goes through WithHeader with its size unchanged just to renew the CRC. 100000
    // by 100000 would need 30,000,000,000 bytes at 24 bits, and 0x7FFFFFFF is the largest side PNG
    // itself permits, so both are refused as too large and not as corrupt. MoreRowsThanData
    // declares 3000 rows over compressed data that ends properly after 30: the file is whole but
    // contradicts itself, hence Corrupt and not Truncated.
    const Case cases[] = {
        {"HeaderCrcWrong", badCrc, PictureFault::Corrupt},
        {"BitDepthThree", WithHeader(badDepth, 40, 30), PictureFault::Corrupt},
        {"WidthZero", WithHeader(good, 0, 30), PictureFault::Corrupt},
        {"HugeDeclaredSize", WithHeader(good, 100000, 100000), PictureFault::TooLarge},
        {"SideBeyondTheLimit", WithHeader(good, 0x7FFFFFFF, 1), PictureFault::TooLarge},
        {"MoreRowsThanData", WithHeader(good, 40, 3000), PictureFault::Corrupt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectPictureFault(row.file, row.fault);
    }
}

TEST(PngReader, SaysACutFileIsCutWhereverItEnds)
{
    const Bytes good = EncodePng(Pattern(40, 30, 3, 8));
    // The last 12 bytes are the end chunk: without it every pixel is there, and it loads.
    for (const std::size_t length : {std::size_t{3}, std::size_t{8}, std::size_t{20}, std::size_t{33}, std::size_t{50},
                                     good.size() / 2, good.size() - 13}) {
        // The lengths fall inside the signature (3), right after it (8), inside the header chunk
        // (20), right after that chunk (33) and beyond it (50). The last one takes the end chunk
        // and one byte more, the final byte of the CRC before it.
        SCOPED_TRACE(length);
        ExpectPictureFault(Cut(good, length), PictureFault::Truncated);
    }
    EXPECT_NO_THROW(Read(Cut(good, good.size() - 12)));
    // A chunk that says it is longer than what is left. See
    // fuzz/corpus/png_reader/exif-length-past-the-end.png: libpng would allocate its length first.
    Bytes longExif = EncodePng(Pattern(9, 5, 3, 8), {.exif = ExifWithOrientation(6, false, false)});
    // 25 is the header chunk's length, type, 13 data bytes and CRC: 4 + 4 + 13 + 4.
    const std::size_t exif = 8 + 25;  // after the signature and the header chunk
    // Makes sure that the chunk at byte 33 is the EXIF one before its length is changed; a chunk
    // written ahead of it would be damaged instead.
    ASSERT_EQ(std::string(longExif.begin() + static_cast<std::ptrdiff_t>(exif) + 4, longExif.begin() + static_cast<std::ptrdiff_t>(exif) + 8), "eXIf");
    // Sets the high byte of the chunk's length, making it over 1,929,000,000 bytes, still within
    // the 2^31 - 1 that PNG permits. The CRC does not cover the length, so it needs no renewal.
    longExif[exif] = 0x73;
    ExpectPictureFault(longExif, PictureFault::Truncated);
    EXPECT_EQ(PictureError(PictureFault::Truncated, "PNG").Message(), "PNG image is cut short");
}

}  // namespace
}  // namespace crossfade::test
