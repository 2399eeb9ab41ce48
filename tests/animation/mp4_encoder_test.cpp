#include "mp4_encoder.h"

#include "animation_fixtures.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crossfade {
namespace {

using test::CrossFadeFrames;
using test::EncodeFrames;
using test::ReadMp4;
using test::RunDurations;
using testing::TempDir;

struct SizeCase {
    const char* name;
    int width;
    int height;
    int codedWidth;
    int codedHeight;
};

TEST(Mp4Encoder, WritesH264In420WithEveryFrameAndItsDuration)
{
    const SizeCase kCases[] = {
        {"Even", 64, 48, 64, 48},
        {"OddSides", 63, 47, 64, 48},  // padded to even: 4:2:0 halves both sides
        {"Small", 17, 16, 18, 16},
    };
    for (const SizeCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("fade.mp4");
        const std::vector<TBitmap> frames =
            CrossFadeFrames(test::GradientPicture(row.width, row.height), test::DiagonalPicture(row.width, row.height));
        const std::vector<int> durations = RunDurations(frames.size());
        EncodeFrames(AnimationFormat::Mp4, path, frames, durations);

        const test::Mp4Video video = ReadMp4(path);
        EXPECT_NE(video.container.find("mp4"), std::string::npos) << video.container;
        EXPECT_EQ(video.codec, AV_CODEC_ID_H264);
        EXPECT_EQ(video.pixelFormat, AV_PIX_FMT_YUV420P);
        EXPECT_EQ(video.width, row.codedWidth);
        EXPECT_EQ(video.height, row.codedHeight);
        EXPECT_NEAR(video.durationSeconds, 5.96, 0.001) << "1 s, 99 x 40 ms, 1 s";
        ASSERT_EQ(video.frames.size(), frames.size());
        std::int64_t startMs = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_EQ(video.timestampsMs[i], startMs);
            startMs += durations[i];
            EXPECT_GT(test::Psnr(frames[i], test::Cropped(video.frames[i], row.width, row.height)), 30.0);
        }
    }
}

TEST(Mp4Encoder, PadsOddSidesByRepeatingTheLastColumnAndRow)
{
    const TempDir dir;
    const std::string path = dir.File("odd.mp4");
    // A picture whose last column and last row are bright, the rest dark: a padding of
    // black or of the first column would show.
    const TBitmap picture = test::PaintedBitmap(33, 25, [](int x, int y) {
        const std::uint8_t value = x == 32 || y == 24 ? 230 : 20;
        return std::array<std::uint8_t, 3>{value, value, value};
    });
    EncodeFrames(AnimationFormat::Mp4, path, {picture, picture}, {500, 500});

    const test::Mp4Video video = ReadMp4(path);
    ASSERT_EQ(video.width, 34);
    ASSERT_EQ(video.height, 26);
    ASSERT_EQ(video.frames.size(), 2u);
    const TBitmap& shown = video.frames[0];
    for (int y = 4; y < 20; ++y)
        EXPECT_GT(shown.ScanLine(y)[3 * 33 + 1], 150) << "row " << y;
    for (int x = 4; x < 28; ++x)
        EXPECT_GT(shown.ScanLine(25)[3 * x + 1], 150) << "column " << x;
}

}  // namespace
}  // namespace crossfade
