// The TIFF reader (tiff_reader.cpp), through ReadPicture, against files libtiff writes.

#include "picture_test_support.h"
#include "temp_dir.h"

namespace crossfade::test {
namespace {

TEST(TiffReader, DecodesGreyAndRgbAtEightAndSixteenBitsExactly)
{
    struct Case {
        const char* name;
        int channels;
        int bits;
        TiffCompression compression;
        bool bigEndian;
    };
    const Case cases[] = {
        {"Grey8", 1, 8, TiffCompression::None, false},
        {"Grey16", 1, 16, TiffCompression::Lzw, false},
        {"GreyAlpha8", 2, 8, TiffCompression::Deflate, false},
        {"Rgb8", 3, 8, TiffCompression::None, false},
        {"Rgb8Lzw", 3, 8, TiffCompression::Lzw, false},
        {"Rgb8PackBits", 3, 8, TiffCompression::PackBits, false},
        {"Rgb16BigEndian", 3, 16, TiffCompression::Deflate, true},
        {"Rgba8", 4, 8, TiffCompression::None, false},
        {"Rgba16", 4, 16, TiffCompression::Lzw, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Samples samples = Pattern(19, 13, row.channels, row.bits);
        const Bytes file = EncodeTiff(samples, {.compression = row.compression, .bigEndian = row.bigEndian});
        ExpectSame(PixelsOf(Read(file, {RgbColour{40, 50, 60}})), ExpectedPixels(samples, RgbColour{40, 50, 60}));
    }
}

TEST(TiffReader, DecodesTiledAndPremultipliedPicturesThroughLibtiffsRgbaInterface)
{
    // libtiff's RGBA interface premultiplies alpha and so rounds once more: within 1.
    const Samples rgb = Pattern(37, 21, 3, 8);
    ExpectSame(PixelsOf(Read(EncodeTiff(rgb, {.tiled = true}))), ExpectedPixels(rgb));
    const Samples rgba = Pattern(37, 21, 4, 8);
    ExpectNear(PixelsOf(Read(EncodeTiff(rgba, {.tiled = true}))), ExpectedPixels(rgba), 1);
    // Stored premultiplied: the colours that ExpectedPixels lays over white are alpha times smaller.
    Samples premultiplied = rgba;
    for (std::size_t i = 0; i < premultiplied.values.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            premultiplied.values[i + c] = static_cast<std::uint16_t>((rgba.values[i + c] * rgba.values[i + 3] + 127) / 255);
    ExpectNear(PixelsOf(Read(EncodeTiff(premultiplied, {.associatedAlpha = true}))), ExpectedPixels(rgba), 2);
}

TEST(TiffReader, DecodesJpegCompressedYcbcr)
{
    // Lossy: a smooth picture, compared within what JPEG at quality 95, chroma halved, changes.
    Samples smooth{32, 24, 3, 8, {}};
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x)
            smooth.values.insert(smooth.values.end(), {static_cast<std::uint16_t>(x * 8), static_cast<std::uint16_t>(y * 10),
                                                       static_cast<std::uint16_t>(200 - x * 3)});
    ExpectNear(PixelsOf(Read(EncodeTiff(smooth, {.compression = TiffCompression::Jpeg}))), ExpectedPixels(smooth), 12);
}

TEST(TiffReader, AppliesTheOrientationTagOnEitherPath)
{
    const Samples samples = Pattern(7, 4, 3, 8);
    for (const bool tiled : {false, true}) {
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(std::to_string(orientation) + (tiled ? " tiled" : ""));
            const Bytes file = EncodeTiff(samples, {.orientation = orientation, .tiled = tiled});
            ExpectSame(PixelsOf(Read(file)), ExpectedPixels(samples, kWhite, orientation));
        }
    }
}

TEST(TiffReader, ConvertsAnEmbeddedProfileToSrgb)
{
    const Samples samples = Pattern(9, 5, 3, 8);
    Samples encoded = samples;
    for (auto& value : encoded.values)
        value = LinearToSrgb(static_cast<std::uint8_t>(value));
    ExpectNear(PixelsOf(Read(EncodeTiff(samples, {.profile = LinearRgbProfile()}))), ExpectedPixels(encoded), 2);
}

TEST(TiffReader, IgnoresAProfileOfAColourSpaceNobodyDefined)
{
    // The colour space field (bytes 16 to 19) holds a value that names no space. See
    // fuzz/corpus/tiff_reader/unknown-colour-space.tif, where the fuzzer found it (lcms hands
    // the value back as its enumeration, which cannot hold it).
    Bytes profile = LinearRgbProfile();
    const std::uint8_t unknown[] = {0xAC, 0x78, 0x00, 0x00};
    std::copy(std::begin(unknown), std::end(unknown), profile.begin() + 16);
    const Samples samples = Pattern(6, 6, 3, 8);
    ExpectSame(PixelsOf(Read(EncodeTiff(samples, {.profile = profile}))), ExpectedPixels(samples));
}

TEST(TiffReader, HoldsARowOfManySamplesToTheLimit)
{
    // 40,969 pixels a row of thousands of 16-bit samples each: over 1 GiB for one row, in a file
    // of 244 bytes. The fuzzer found it.
    const Bytes file = testing::ReadFile(CROSSFADE_FUZZ_CORPUS_DIR "/tiff_reader/many-samples-a-pixel.tif");
    ASSERT_FALSE(file.empty());
    ExpectPictureFault(file, PictureFault::TooLarge);
}

TEST(TiffReader, RefusesCutAndBrokenFiles)
{
    // libtiff writes the directory after the pixels: a cut anywhere loses it or the pixels.
    const Bytes good = EncodeTiff(Pattern(40, 30, 3, 8), {.compression = TiffCompression::Lzw});
    for (const std::size_t length : {std::size_t{3}, std::size_t{6}, std::size_t{8}, good.size() / 2, good.size() - 1}) {
        SCOPED_TRACE(length);
        ExpectPictureFault(Cut(good, length), PictureFault::Truncated);
    }
    // The directory of a little-endian libtiff file: its offset at byte 4.
    const std::size_t directory = static_cast<std::size_t>(good[4] | good[5] << 8 | good[6] << 16) |
                                  static_cast<std::size_t>(good[7]) << 24;
    auto withField = [&](std::uint16_t tag, std::uint32_t value, Bytes file) {
        const std::size_t count = static_cast<std::size_t>(file[directory] | file[directory + 1] << 8);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t entry = directory + 2 + i * 12;
            if ((file[entry] | file[entry + 1] << 8) != tag)
                continue;
            file[entry + 2] = 4;  // LONG: libtiff writes small sizes as SHORT
            file[entry + 3] = 0;
            for (int b = 0; b < 4; ++b)
                file[entry + 8 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(value >> (8 * b));
        }
        return file;
    };
    Bytes badOffset = good;
    badOffset[4] = badOffset[5] = badOffset[6] = 0x7F;
    struct Case {
        const char* name;
        Bytes file;
        PictureFault fault;
    };
    const Case cases[] = {
        {"HugeDeclaredSize", withField(256, 200000, withField(257, 200000, good)), PictureFault::TooLarge},
        {"MoreRowsThanData", withField(257, 3000, good), PictureFault::Corrupt},
        {"WidthZero", withField(256, 0, good), PictureFault::Corrupt},
        {"DirectoryPastTheEnd", badOffset, PictureFault::Truncated},
        {"BitsPerSampleGarbled", withField(277, 1, withField(258, 5, good)), PictureFault::Corrupt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectPictureFault(row.file, row.fault);
    }
}

}  // namespace
}  // namespace crossfade::test
