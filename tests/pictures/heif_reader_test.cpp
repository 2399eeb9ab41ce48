// The HEIF and AVIF reader (heif_reader.cpp), through ReadPicture, against files libheif
// writes with its encoders (x265, libaom). Both are lossy: pictures are compared in blocks of
// one colour, each within a tolerance.

#include "picture_test_support.h"
#include "temp_dir.h"

namespace crossfade::test {
namespace {

// Four quadrants of 16 x 16: red, green, blue and white, so every turn moves them.
Samples Quadrants()
{
    Samples samples{32, 32, 3, 8, {}};
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int quadrant = (y / 16) * 2 + x / 16;
            const std::uint16_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            samples.values.insert(samples.values.end(), colours[quadrant], colours[quadrant] + 3);
        }
    }
    return samples;
}

TEST(HeifReader, DecodesHeicAndAvif)
{
    for (const bool av1 : {false, true}) {
        SCOPED_TRACE(av1 ? "AVIF" : "HEIC");
        const Samples samples = Quadrants();
        ExpectNear(PixelsOf(Read(EncodeHeif(samples, av1))), ExpectedPixels(samples), 40);
    }
}

TEST(HeifReader, AppliesTheFilesOwnTransformations)
{
    const Samples samples = Quadrants();
    for (const int orientation : {3, 6, 8}) {
        SCOPED_TRACE(orientation);
        ExpectNear(PixelsOf(Read(EncodeHeif(samples, false, orientation))), ExpectedPixels(samples, kWhite, orientation), 40);
    }
}

TEST(HeifReader, RefusesAStreamLargerThanItsBoxesBeforeDecodingIt)
{
    // 8 x 16 pixels in the file's boxes, 64,306 x 23,304 in its HEVC stream: decoded, 9 GB.
    // The fuzzer found it.
    const Bytes file = testing::ReadFile(CROSSFADE_FUZZ_CORPUS_DIR "/heif_reader/stream-larger-than-boxes.heic");
    ASSERT_FALSE(file.empty());
#if defined(CROSSFADE_SANITIZED)
    ExpectPictureFault(file, PictureFault::TooLarge);
#else
    // In a child with 1 GiB of room, so that a decoder that tried would meet the limit, not the machine's.
    EXPECT_EQ(OutcomeUnderMemoryLimit(std::uint64_t{1} << 30, [&] { ReadPicture(file); }), "Out of memory (too large)");
#endif
}

TEST(HeifReader, RefusesCutFiles)
{
    for (const bool av1 : {false, true}) {
        const Bytes good = EncodeHeif(Quadrants(), av1);
        for (const std::size_t length : {std::size_t{6}, std::size_t{20}, std::size_t{100}, good.size() / 2, good.size() - 1}) {
            SCOPED_TRACE(std::to_string(length) + (av1 ? " AVIF" : " HEIC"));
            ExpectPictureFault(Cut(good, length), PictureFault::Truncated);
        }
    }
}

}  // namespace
}  // namespace crossfade::test
