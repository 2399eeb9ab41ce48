// The WebP reader (webp_reader.cpp), through ReadPicture, against files libwebp writes.

#include "picture_test_support.h"

#include <webp/decode.h>

namespace crossfade::test {
namespace {

TEST(WebPReader, DecodesLosslessPicturesExactly)
{
    // With four channels the see-through parts have to be blended over the same background on both
    // sides. Its three components differ, so a swapped channel shows.
    for (const int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const Samples samples = Pattern(17, 11, channels, 8);
        const RgbColour background{0, 128, 255};
        ExpectSame(PixelsOf(Read(EncodeWebP(samples), {background})), ExpectedPixels(samples, background));
    }
}

TEST(WebPReader, DecodesLossyPicturesAsLibwebpDoes)
{
    // Lossy coding changes the samples, so libwebp's own decoding of the same bytes is what is
    // expected.
    const Samples samples = Pattern(33, 21, 3, 8);
    const Bytes file = EncodeWebP(samples, {.lossless = false});
    int width = 0, height = 0;
    std::uint8_t* own = WebPDecodeBGR(file.data(), file.size(), &width, &height);
    ASSERT_NE(own, nullptr);
    // WebPDecodeBGR gives rows without padding, 33 * 21 * 3 = 2079 bytes, copied here because
    // WebPFree releases them next.
    const Shown expected{width, height, Bytes(own, own + static_cast<std::size_t>(width * height * 3))};
    WebPFree(own);
    ExpectSame(PixelsOf(Read(file)), expected);
}

TEST(WebPReader, ShowsTheFirstFrameOfAnAnimation)
{
    for (const int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const Samples samples = Pattern(12, 10, channels, 8);
        ExpectSame(PixelsOf(Read(EncodeAnimatedWebP(samples))), ExpectedPixels(samples));
    }
}

TEST(WebPReader, AppliesTheExifOrientationAndTheProfile)
{
    const Samples samples = Pattern(9, 5, 3, 8);
    // The last argument alternates, so each way of writing the chunk is tried with four of the
    // eight orientations.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        // Both ways EXIF chunks are written: with "Exif\0\0" and without.
        const Bytes file = EncodeWebP(samples, {.exif = ExifWithOrientation(orientation, false, orientation % 2 == 1)});
        ExpectSame(PixelsOf(Read(file)), ExpectedPixels(samples, kWhite, orientation));
    }
    Samples encoded = samples;
    for (auto& value : encoded.values)
        value = LinearToSrgb(static_cast<std::uint8_t>(value));
    // The profile declares the stored values linear, so they must come out sRGB encoded. Two steps
    // of tolerance allow for rounding.
    ExpectNear(PixelsOf(Read(EncodeWebP(samples, {.profile = LinearRgbProfile()}))), ExpectedPixels(encoded), 2);
}

TEST(WebPReader, RefusesCutAndBrokenFiles)
{
    for (const bool lossless : {true, false}) {
        const Bytes good = EncodeWebP(Pattern(40, 30, 3, 8), {.lossless = lossless});
        // The cuts fall inside the 12-byte RIFF header, right after it, after the first chunk's
        // 8-byte header and later. Losing only the last byte must also count as truncated.
        for (const std::size_t length : {std::size_t{5}, std::size_t{12}, std::size_t{20}, std::size_t{30},
                                         good.size() / 2, good.size() - 1}) {
            SCOPED_TRACE(std::to_string(length) + (lossless ? " lossless" : " lossy"));
            ExpectPictureFault(Cut(good, length), PictureFault::Truncated);
        }
        Bytes broken = good;
        // The start and the length stay as they were, so the file is complete but its content is
        // damaged.
        for (std::size_t i = 30; i < broken.size(); ++i)
            broken[i] = static_cast<std::uint8_t>(broken[i] ^ 0x5A);
        SCOPED_TRACE(lossless ? "lossless broken" : "lossy broken");
        ExpectPictureFault(broken, PictureFault::Corrupt);
    }
}

}  // namespace
}  // namespace crossfade::test
