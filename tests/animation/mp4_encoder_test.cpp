/*
 * Encodes generated pictures to H.264 in MP4 files and checks what arrives by reading the finished
 * files back. Frames enter an encoder that writes to an output file; the encoder is finished, then
 * the file committed, before the path is opened again. The result is examined in three ways:
 * decoded pictures for size, start times and likeness, undecoded packets for durations and level,
 * and raw bytes for the encoder's settings text. The memory tests stop earlier, at the encoder's
 * construction or at the plan for a given size and budget.
 */
#include "mp4_encoder.h"

#include "animation_fixtures.h"
#include "blend.h"
#include "platform_error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace crossfade {
namespace {

using test::CrossFadeFrames;
using test::EncodeFrames;
using test::ReadMp4;
using test::RunDurations;
using testing::TempDir;

// One frame as a player of MP4 files takes it: shown at its presentation time for its sample's
// duration, which the file gives in decoding order (each sample lasts until the next one's
// decoding time; the last one as long as its packet says).
struct ShownFrame {
    std::int64_t startMs = 0;
    std::int64_t durationMs = 0;
};

// What the packets and the stream header say, read without decoding a picture. The two are kept
// apart so that a test can check the header's total against the sum of the frames.
struct Mp4Timing {
    std::vector<ShownFrame> frames;  // in showing order
    std::int64_t streamDurationMs = 0;
    // As the codec parameters hold it, ten times the level: 40 is level 4.0.
    int level = 0;
};

// Collects the samples in decoding order first, because a duration needs the decoding time of the
// sample after it, then sorts them by presentation time. Throws when the file does not open or
// does not hold exactly one stream.
Mp4Timing ReadTiming(const std::string& path)
{
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
        throw std::runtime_error("avformat_open_input refused " + path);
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1)
        throw std::runtime_error("not one stream in " + path);
    const AVStream* stream = format->streams[0];
    const AVRational timeBase = stream->time_base;
    // Times count in units of the stream's time base; at 1/90000, for instance, 3600 units become
    // 40 ms. The result is rounded to the nearest millisecond.
    const auto toMs = [timeBase](std::int64_t time) { return av_rescale_q(time, timeBase, AVRational{1, 1000}); };
    Mp4Timing timing;
    timing.level = stream->codecpar->level;
    timing.streamDurationMs = toMs(stream->duration);
    struct Sample {
        std::int64_t pts, dts, duration;
    };
    std::vector<Sample> samples;  // in decoding order
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        samples.push_back({packet->pts, packet->dts, packet->duration});
        // The same packet serves every read, so the data of this sample is released before the
        // next one is read.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Subtracts in stream units and converts afterwards, so only the difference is rounded.
        // Decoding times of 0, 1000 and 1040 ms give 1000 and 40 ms; the third sample has no
        // successor and takes its packet's duration.
        const std::int64_t duration =
            i + 1 < samples.size() ? samples[i + 1].dts - samples[i].dts : samples[i].duration;
        timing.frames.push_back({toMs(samples[i].pts), toMs(duration)});
    }
    // Each duration moves with its sample. Were decoding order different from showing order, a
    // long hold would turn up here on the wrong picture, which is what the timing test looks for.
    std::sort(timing.frames.begin(), timing.frames.end(),
              [](const ShownFrame& a, const ShownFrame& b) { return a.startMs < b.startMs; });
    return timing;
}

// Encodes a cross-fade of the two fixture pictures frame by frame, without holding its 101
// frames at once, so that a large size stays small in memory.
void EncodeCrossFade(const std::string& path, int width, int height, const AnimationTiming& timing,
                     const Mp4Options& options = {})
{
    const TBitmap first = test::GradientPicture(width, height);
    const TBitmap second = test::DiagonalPicture(width, height);
    AnimationFile file(path);
    Mp4Encoder encoder(file, width, height, options);
    // Both ends of the blend range count, which makes last - first + 1 blends, and the two
    // pictures add two more: 99 + 2 = 101.
    const int frameCount = kLastFrame - kFirstFrame + 3;
    encoder.AddFrame(first, FrameDurationMs(timing, 0, frameCount));
    for (int n = kFirstFrame; n <= kLastFrame; ++n) {
        // A new bitmap in each turn, freed at its end: beside the two pictures, this function
        // holds one blend at a time.
        TBitmap blend(width, height, TPixelFormat::pf24bit);
        BlendFrame(first, second, n, blend);
        // Index 0 is the first picture, so the blends take 1 to 99 and the second picture takes
        // 100. A shift by one would give a blend the hold of a picture.
        encoder.AddFrame(blend, FrameDurationMs(timing, n - kFirstFrame + 1, frameCount));
    }
    encoder.AddFrame(second, FrameDurationMs(timing, frameCount - 1, frameCount));
    encoder.Finish();
    file.Commit();
}

// A picture's size and the size expected in the stream, each side rounded up to even: 17 x 16
// becomes 18 x 16.
struct SizeCase {
    const char* name;
    int width;
    int height;
    int codedWidth;
    int codedHeight;
};

// Decodes the whole file and compares it frame by frame with the input. The expected start is the
// running sum of the durations before it: 0, 1000, 1040 and so on, up to 4960 ms for the last
// frame.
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
            // The padding has no counterpart in the input, so it is cut off before comparing. The
            // limit of 30 dB leaves room for what lossy coding and halved colour planes change.
            EXPECT_GT(test::Psnr(frames[i], test::Cropped(video.frames[i], row.width, row.height)), 30.0);
        }
    }
}

// Pads 33 x 25 to 34 x 26 and looks at the added column 33 and row 25, both counted from 0.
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
    // Three bytes make a pixel, and + 1 picks its middle channel. The value 150 lies between the
    // dark 20 and the bright 230, with room for coding error on both sides. Rows 4 to 19 stay
    // clear of the bright last row, so only a repeated last column can pass.
    for (int y = 4; y < 20; ++y)
        EXPECT_GT(shown.ScanLine(y)[3 * 33 + 1], 150) << "row " << y;
    // The same for the added row, away from the bright column at x = 32.
    for (int x = 4; x < 28; ++x)
        EXPECT_GT(shown.ScanLine(25)[3 * x + 1], 150) << "column " << x;
}

// The timing gives the hold of the two pictures first, then the delay of each blend, in
// milliseconds.
struct TimingCase {
    const char* name;
    int width;
    int height;
    AnimationTiming timing;
};

// Start times come from presentation times and durations from decoding times, so both checks pass
// together only when the two orders agree.
TEST(Mp4Encoder, ShowsEveryFrameForItsOwnDurationInShowingOrder)
{
    const TimingCase kCases[] = {
        // With B-frames the last picture's hold went to a frame decoded after it, and the
        // picture was shown for 40 ms; this size shows it as 1920 x 1080 does, in a tenth of
        // the time.
        {"Default", 320, 240, {1000, 40}},
        {"LongFrames", 176, 144, {250, 500}},  // frames longer than the holds
        {"OneMillisecond", 64, 48, {1000, 1}},
    };
    for (const TimingCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("fade.mp4");
        EncodeCrossFade(path, row.width, row.height, row.timing);

        const Mp4Timing timing = ReadTiming(path);
        const int frameCount = kLastFrame - kFirstFrame + 3;
        ASSERT_EQ(timing.frames.size(), static_cast<std::size_t>(frameCount));
        std::int64_t startMs = 0;
        for (int i = 0; i < frameCount; ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const int durationMs = FrameDurationMs(row.timing, i, frameCount);
            EXPECT_EQ(timing.frames[static_cast<std::size_t>(i)].startMs, startMs);
            EXPECT_EQ(timing.frames[static_cast<std::size_t>(i)].durationMs, durationMs);
            startMs += durationMs;
        }
        // The header's total must match too: 2 x 1000 + 99 x 40 = 5960 ms by default, 2 x 250 + 99
        // x 500 = 50,000 ms for the long frames.
        EXPECT_EQ(timing.streamDurationMs, 2 * row.timing.holdMs + 99 * row.timing.delayMs);
    }
}

struct LevelCase {
    const char* name;
    int width;
    int height;
    int delayMs;
    int level;  // 10 times the H.264 level
};

// A macroblock is 16 x 16 pixels, so 1920 x 1080 takes 120 x 68 = 8160. At 25 frames a second that
// is 204,000, within the 245,760 of level 4.0; at 100 it is 816,000.
TEST(Mp4Encoder, ClaimsTheLevelOfItsSizeAndFrameRate)
{
    // The level follows the frames between the two pictures (25 a second at 40 ms), not the
    // millisecond timestamps.
    const LevelCase kCases[] = {
        {"FullHdAt25", 1920, 1080, 40, 40},
        {"FullHdAt100", 1920, 1080, 10, 51},  // 816,000 macroblocks a second: beyond 5.0
        {"SmallAt25", 320, 240, 40, 13},
    };
    for (const LevelCase& row : kCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("level.mp4");
        // Three frames are enough: two holds with one frame between them, whose duration alone
        // sets the rate, 10 ms meaning 100 a second.
        const std::vector<TBitmap> frames = {test::GradientPicture(row.width, row.height),
                                             test::DiagonalPicture(row.width, row.height),
                                             test::GradientPicture(row.width, row.height)};
        {
            // The block destroys the encoder before the file it writes to, and both before the
            // path is read.
            AnimationFile file(path);
            Mp4Encoder encoder(file, row.width, row.height);
            encoder.AddFrame(frames[0], 1000);
            encoder.AddFrame(frames[1], row.delayMs);
            encoder.AddFrame(frames[2], 1000);
            encoder.Finish();
            file.Commit();
        }
        EXPECT_EQ(ReadTiming(path).level, row.level);
    }
}

// With no following sample, the duration can come only from the packet itself, so this checks that
// the last frame's duration is written at all.
TEST(Mp4Encoder, WritesOneFrameAlone)
{
    const TempDir dir;
    const std::string path = dir.File("still.mp4");
    {
        AnimationFile file(path);
        Mp4Encoder encoder(file, 32, 32);
        encoder.AddFrame(test::GradientPicture(32, 32), 700);
        encoder.Finish();
        file.Commit();
    }
    const Mp4Timing timing = ReadTiming(path);
    ASSERT_EQ(timing.frames.size(), 1u);
    EXPECT_EQ(timing.frames[0].durationMs, 700);
    EXPECT_EQ(timing.streamDurationMs, 700);
}

// The constructor itself must throw, before a frame is handed over. The budgets are 1 GiB and 32
// MiB; at 1.5 bytes a pixel, either holds about ten raw frames of its size.
TEST(Mp4Encoder, RefusesASizeBeyondItsMemoryBudgetUpFront)
{
    struct Case {
        const char* name;
        int width;
        int height;
        std::size_t budgetBytes;
    };
    const Case kCases[] = {
        // What a 2 GiB write leaves the encoder once the two pictures are loaded.
        {"LargestSide", 8192, 8192, std::size_t{1} << 30},
        {"FullHdInATightBudget", 1920, 1080, std::size_t{32} << 20},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("big.mp4");
        AnimationFile file(path);
        try {
            Mp4Encoder encoder(file, row.width, row.height, Mp4Options{.memoryBudgetBytes = row.budgetBytes});
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::OutOfMemory);
        }
        // The file object is still alive here, so its temporary file exists and can be measured.
        EXPECT_EQ(std::filesystem::file_size(file.TemporaryPath()), 0u) << "refused before a byte was written";
    }
}

// Asks for plans only and encodes nothing. The last argument is the number of processors: 15 still
// give 8 threads, while 3 give 3.
TEST(Mp4Encoder, PlansThreadsAndLookaheadWithinTheBudget)
{
    constexpr std::size_t kTwoGigabytes = std::size_t{2} << 30;
    const Mp4EncoderPlan fullHd = PlanMp4Encoder(1920, 1080, kTwoGigabytes, 15);
    EXPECT_EQ(fullHd.threads, 8);
    EXPECT_EQ(fullHd.lookahead, 20);
    EXPECT_EQ(PlanMp4Encoder(1920, 1080, kTwoGigabytes, 3).threads, 3) << "no more threads than processors";

    // Every size up to the largest either fits, with fewer threads and less look-ahead as it
    // grows, or is refused.
    Mp4EncoderPlan previous = fullHd;
    for (const int side : {2048, 3072, 4096, 5120, 6144, 7168, 8192}) {
        SCOPED_TRACE(side);
        try {
            const Mp4EncoderPlan plan = PlanMp4Encoder(side, side, kTwoGigabytes, 15);
            EXPECT_LE(plan.bytes, kTwoGigabytes);
            EXPECT_GE(plan.threads, 1);
            // Threads weigh more than look-ahead: 8 threads and 20 frames make 820. A plan of 7
            // threads and 40 frames, 740, still counts as smaller, so look-ahead may grow when a
            // thread is given up.
            EXPECT_LE(plan.threads * 100 + plan.lookahead, previous.threads * 100 + previous.lookahead);
            // Reached only when the plan fits, so a refused size leaves the last fitting plan as
            // the one to compare with.
            previous = plan;
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::OutOfMemory);
            // Sizes up to 6144 must fit; a refusal is accepted only from 7168 on.
            EXPECT_GE(side, 7168);
        }
    }
    // The loop would also accept plans that never shrink; this demands fewer threads by 4096 at
    // the latest.
    EXPECT_LT(PlanMp4Encoder(4096, 4096, kTwoGigabytes, 15).threads, fullHd.threads);
}

// Encodes the same frames at two rate factors, where a higher one means coarser coding, and
// expects both the file size and the likeness to fall.
TEST(Mp4Encoder, TakesItsRateFactorFromTheOptions)
{
    const TempDir dir;
    const std::vector<TBitmap> frames =
        CrossFadeFrames(test::GradientPicture(96, 64), test::DiagonalPicture(96, 64));
    struct Result {
        std::uintmax_t bytes;
        double psnr;
    };
    const auto encode = [&](int rateFactor) {
        const std::string path = dir.File("crf" + std::to_string(rateFactor) + ".mp4");
        {
            AnimationFile file(path);
            Mp4Encoder encoder(file, 96, 64, Mp4Options{.rateFactor = rateFactor});
            for (std::size_t i = 0; i < frames.size(); ++i)
                encoder.AddFrame(frames[i], FrameDurationMs({}, static_cast<int>(i), static_cast<int>(frames.size())));
            encoder.Finish();
            file.Commit();
        }
        const test::Mp4Video video = ReadMp4(path);
        // Frame 50 is the middle of the 101, a blend of both pictures. With too few decoded
        // frames, at() throws instead of reading past the end.
        return Result{std::filesystem::file_size(path), test::Psnr(frames[50], video.frames.at(50))};
    };
    const Result fine = encode(10);
    const Result coarse = encode(40);
    EXPECT_GT(fine.bytes, 2 * coarse.bytes);
    // 3 dB is about a factor of two in mean squared error.
    EXPECT_GT(fine.psnr, coarse.psnr + 3.0);
}

// libx264 writes the settings it encoded with into the stream, as text in its first frame.
std::string EncoderSettingsText(const std::string& path)
{
    // Binary mode keeps the bytes as they are, since the text sits within coded video.
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t start = bytes.find("options: ");
    if (start == std::string::npos)
        return {};
    // The text ends at a zero byte. The added space lets the last setting match a search with a
    // space on both sides, as the others do. Returns an empty string when the marker is absent,
    // which the caller checks first.
    return bytes.substr(start, bytes.find('\0', start) - start) + " ";
}

TEST(Mp4Encoder, EncodesWithTheSettingsItsOptionsGive)
{
    // FFmpeg's wrapper of libx264 ignores an option it does not know and only warns of a
    // setting that libx264 refuses, so a setting that never arrived would go unseen: the
    // stream says what the encoder did.
    struct Case {
        const char* name;
        Mp4Options options;
        // The spaces on both sides make a match whole: without them, "me=4" would be found inside
        // "subme=4".
        std::vector<std::string> expected;
    };
    // The second and third cases share a preset, so their difference shows that explicit settings
    // win: subme goes from 6 to 2 and weightp from 1 to 0. B-frames stay off in all three,
    // whatever the preset.
    const Case kCases[] = {
        {"Default", {}, {" weightp=2 ", " me=dia ", " subme=4 ", " bframes=0 ", " rc_lookahead=20 ", " crf=18.0 "}},
        {"PresetAlone", Mp4Options{.preset = "fast", .settings = ""}, {" weightp=1 ", " me=hex ", " subme=6 ", " bframes=0 "}},
        {"SettingsOverPreset", Mp4Options{.preset = "fast", .settings = "subme=2:weightp=0"},
         {" weightp=0 ", " subme=2 ", " bframes=0 "}},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("settings.mp4");
        EncodeCrossFade(path, 64, 48, {}, row.options);
        const std::string settings = EncoderSettingsText(path);
        ASSERT_FALSE(settings.empty()) << "no settings in the stream";
        for (const std::string& wanted : row.expected)
            EXPECT_NE(settings.find(wanted), std::string::npos) << wanted << " in" << settings;
    }
}

}  // namespace
}  // namespace crossfade
