// The JPEG reader (jpeg_reader.cpp), through ReadPicture, against libjpeg-turbo's own decode.

#include "picture_test_support.h"

#include <lcms2.h>

namespace crossfade::test {
namespace {

TEST(JpegReader, DecodesAsLibjpegTurboItselfDoes)
{
    struct Case {
        const char* name;
        int channels;
        bool progressive;
        int width;
        int height;
    };
    const Case cases[] = {
        {"Baseline", 3, false, 37, 23},
        {"Progressive", 3, true, 37, 23},
        {"Grey", 1, false, 19, 17},
        {"GreyProgressive", 1, true, 19, 17},
        {"OnePixel", 3, false, 1, 1},
        {"Wide", 3, false, 300, 2},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Bytes file = EncodeJpeg(Pattern(row.width, row.height, row.channels, 8), {.progressive = row.progressive});
        ExpectSame(PixelsOf(Read(file)), DecodeWithLibjpeg(file));
    }
}

TEST(JpegReader, AppliesTheExifOrientation)
{
    const Samples samples = Pattern(24, 16, 3, 8);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const Bytes file = EncodeJpeg(samples, {.exif = ExifWithOrientation(orientation, orientation > 4)});
        ExpectSame(PixelsOf(Read(file)), Orient(DecodeWithLibjpeg(file), orientation));
    }
}

TEST(JpegReader, IgnoresAProfileOfAnotherColourSpace)
{
    // A grey profile on a colour picture describes nothing in it: the picture is taken as sRGB.
    const Bytes file = EncodeJpeg(Pattern(16, 16, 3, 8), {.profile = LinearGreyProfile()});
    ExpectSame(PixelsOf(Read(file)), DecodeWithLibjpeg(file));
}

TEST(JpegReader, LeavesAPictureInSrgbAsItIs)
{
    // lcms's own sRGB profile, as most cameras embed it: nothing to convert, and no rounding.
    const cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(srgb, nullptr, &size);
    Bytes profile(size);
    cmsSaveProfileToMem(srgb, profile.data(), &size);
    cmsCloseProfile(srgb);
    const Bytes file = EncodeJpeg(Pattern(16, 16, 3, 8), {.profile = profile});
    ExpectSame(PixelsOf(Read(file)), DecodeWithLibjpeg(file));
}

TEST(JpegReader, ConvertsAnEmbeddedProfileToSrgb)
{
    const Bytes file = EncodeJpeg(Pattern(16, 16, 3, 8), {.profile = LinearRgbProfile()});
    Shown expected = DecodeWithLibjpeg(file);
    for (std::uint8_t& value : expected.bgr)
        value = LinearToSrgb(value);
    ExpectNear(PixelsOf(Read(file)), expected, 2);
}

// A flat CMYK picture of one colour, and what its inks leave of white.
TEST(JpegReader, ShowsCmykAndAdobesInvertedCmyk)
{
    struct Ink {
        std::uint8_t cyan, magenta, yellow, black;
        RgbColour shown;
    };
    const Ink inks[] = {
        {0, 255, 255, 0, {255, 0, 0}},
        {255, 0, 255, 0, {0, 255, 0}},
        {0, 0, 0, 128, {127, 127, 127}},
        {0, 0, 0, 0, {255, 255, 255}},
    };
    for (const bool adobe : {false, true}) {
        for (const Ink& ink : inks) {
            SCOPED_TRACE(std::to_string(ink.cyan) + " " + std::to_string(ink.magenta) + " " + std::to_string(ink.black) +
                         (adobe ? " Adobe" : ""));
            Samples samples{8, 8, 4, 8, {}};
            for (int i = 0; i < 64; ++i)
                samples.values.insert(samples.values.end(), {ink.cyan, ink.magenta, ink.yellow, ink.black});
            const Shown shown = PixelsOf(Read(EncodeJpeg(samples, {.quality = 100, .adobeCmyk = adobe})));
            Shown expected{8, 8, {}};
            for (int i = 0; i < 64; ++i)
                expected.bgr.insert(expected.bgr.end(), {ink.shown.blue, ink.shown.green, ink.shown.red});
            ExpectNear(shown, expected, 3);
        }
    }
}

TEST(JpegReader, RefusesMoreScansThanAnyCameraWrites)
{
    // 568 scans, each a pass over the whole picture: a file of a few kilobytes could ask for
    // minutes of work at a large size. 190 scans still load.
    const Samples samples = Pattern(16, 16, 3, 8);
    const Bytes many = EncodeJpeg(samples, {.scans = 568});
    const Bytes enough = EncodeJpeg(samples, {.scans = 190});
    ExpectSame(PixelsOf(Read(enough)), DecodeWithLibjpeg(enough));
    try {
        Read(many);
        ADD_FAILURE() << "no error";
    } catch (const PictureError& error) {
        EXPECT_EQ(error.Fault(), PictureFault::Corrupt);
        EXPECT_EQ(error.Message(), "JPEG image is not valid: more than 500 scans");
    }
}

TEST(JpegReader, SaysACutFileIsCutWhereverItEnds)
{
    const Bytes good = EncodeJpeg(Pattern(64, 48, 3, 8), {.exif = ExifWithOrientation(6)});
    for (const std::size_t length : {std::size_t{3}, std::size_t{10}, std::size_t{60}, std::size_t{200},
                                     good.size() / 2, good.size() - 10}) {
        SCOPED_TRACE(length);
        ExpectPictureFault(Cut(good, length), PictureFault::Truncated);
    }
    // Without its end marker too: the library reads past the last row's data to find it.
    ExpectPictureFault(Cut(good, good.size() - 2), PictureFault::Truncated);
}

// The frame header (SOF0): FF C0, length, precision, height, width (big-endian 16 bits).
std::size_t FrameHeader(const Bytes& file)
{
    for (std::size_t i = 2; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2))
            return i;
    return 0;
}

TEST(JpegReader, RefusesBrokenFilesWithTheirCause)
{
    const Bytes good = EncodeJpeg(Pattern(64, 48, 3, 8));
    const std::size_t frame = FrameHeader(good);
    ASSERT_NE(frame, 0u);
    Bytes huge = good;
    huge[frame + 5] = huge[frame + 7] = 0xFF;  // 65,328 x 65,328
    huge[frame + 6] = huge[frame + 8] = 0x30;
    Bytes zeroWidth = good;
    zeroWidth[frame + 7] = zeroWidth[frame + 8] = 0;
    Bytes badMarker = good;
    badMarker[3] = 0x02;  // after SOI, a reserved marker
    Bytes twoComponents = good;
    twoComponents[frame + 9] = 2;  // the frame header's length says three
    struct Case {
        const char* name;
        Bytes file;
        PictureFault fault;
    };
    const Case cases[] = {
        {"HugeDeclaredSize", huge, PictureFault::TooLarge},
        {"WidthZero", zeroWidth, PictureFault::Corrupt},
        {"UnknownMarker", badMarker, PictureFault::Corrupt},
        {"ComponentsAndLengthDisagree", twoComponents, PictureFault::Corrupt},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ExpectPictureFault(row.file, row.fault);
    }
}

}  // namespace
}  // namespace crossfade::test
