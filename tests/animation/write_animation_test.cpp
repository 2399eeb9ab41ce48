/*
 * Drives WriteAnimation from a frame source to a finished file and reads the result back with the
 * decoders of the fixtures. Successful writes are judged on frames, timing, progress reports and
 * size. Writes that are cancelled, refused or fail are judged on two things: how the call ends,
 * and what is left in the folder, which has to be just what was there before. Each test works in a
 * temporary folder of its own, so the listing of that folder also exposes leftover working files.
 */
#include "write_animation.h"

#include "animation_error.h"
#include "crossfade_frames.h"
#include "animation_fixtures.h"
#include "full_disk.h"
#include "mp4_encoder.h"
#include "no_progress.h"
#include "pixel_convert.h"
#include "platform_error.h"
#include "temp_dir.h"
#include "vector_frame_source.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace crossfade {
namespace {

using test::CrossFadeFrames;
using test::FilesIn;
using test::NoProgress;
using test::RecordingProgress;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Put at the target path before a write that must not complete, so reading it back tells a kept
// file from a replaced or truncated one.
const std::vector<std::uint8_t> kOldContent{'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// Gives the 101 frames of a whole run: picture 1, 99 blends and picture 2.
std::vector<TBitmap> RunFrames(int width = 32, int height = 24)
{
    return CrossFadeFrames(test::GradientPicture(width, height), test::NoisePicture(width, height));
}

struct DurationCase {
    const char* name;
    int index;
    int frameCount;
    int durationMs;
};

TEST(FrameDurationMs, HoldsThePicturesAndDelaysTheBlends)
{
    // The first value is the hold of a picture, the second the delay of a blend. Index 0 of 1 is
    // first and last at once and still gets a single hold, 1500 and not 3000.
    const AnimationTiming timing{1500, 25};
    const DurationCase kCases[] = {
        {"PictureOne", 0, 101, 1500},
        {"FirstBlend", 1, 101, 25},
        {"LastBlend", 99, 101, 25},
        {"PictureTwo", 100, 101, 1500},
        {"OnlyFrame", 0, 1, 1500},
    };
    for (const DurationCase& row : kCases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FrameDurationMs(timing, row.index, row.frameCount), row.durationMs);
    }
}

TEST(WriteAnimation, WritesTheFramesInTheOrderARunShowsThemAndReportsEach)
{
    const TempDir dir;
    const std::string path = dir.File("fade.webp");
    const std::vector<TBitmap> frames = RunFrames();
    VectorFrameSource source(frames);
    RecordingProgress progress;
    ASSERT_EQ(WriteAnimation(path, source, AnimationTiming{500, 30}, progress), AnimationOutcome::Written);

    // One report more than there are frames: 0 comes before the first frame, then one follows each
    // of the 101, up to 101 itself.
    std::vector<int> expectedReports(102);
    for (int i = 0; i <= 101; ++i)
        expectedReports[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(progress.reports, expectedReports);
    EXPECT_EQ(progress.total, 101);
    const test::WebPAnimation webp = test::ReadWebP(path);
    ASSERT_EQ(webp.canvases.size(), 101u);
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(test::SamePixels(webp.canvases[i], frames[i])) << "frame " << i;
    // End times add up: the hold of 500, then 500 + 30 = 530 after the first blend, and 500 + 2970
    // + 500 = 3970 at the end.
    EXPECT_EQ(webp.endTimestamps.front(), 500);
    EXPECT_EQ(webp.endTimestamps[1], 530);
    EXPECT_EQ(webp.endTimestamps.back(), 500 + 99 * 30 + 500);
    EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"fade.webp"});
}

TEST(WriteAnimation, WidensSixteenBitFramesAsTheWindowShowsThem)
{
    // With the effect on, the run's bitmaps and blends are 5-6-5 words.
    TBitmap first = test::GradientPicture(32, 24);
    TBitmap second = test::NoisePicture(32, 24);
    // Both pictures are converted before blending, so the blends themselves are computed on 5-6-5
    // words. Converting finished 24-bit blends could round differently and would test another
    // path.
    first.SetPixelFormat(TPixelFormat::pf16bit);
    second.SetPixelFormat(TPixelFormat::pf16bit);
    const std::vector<TBitmap> frames = CrossFadeFrames(first, second);
    ASSERT_EQ(frames[50].PixelFormat(), TPixelFormat::pf16bit);

    const TempDir dir;
    const std::string path = dir.File("effect.webp");
    CrossfadeFrames source(first, second);  // the run's frames, widened by the source
    NoProgress progress;
    ASSERT_EQ(WriteAnimation(path, source, AnimationTiming{}, progress), AnimationOutcome::Written);

    const test::WebPAnimation webp = test::ReadWebP(path);
    ASSERT_EQ(webp.canvases.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        int wrong = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x) {
                // A 16-bit pixel takes two bytes, low byte first, so the word is put together from
                // them; the decoded canvas has three bytes a pixel in the order blue, green, red.
                const std::uint8_t* word = frames[i].ScanLine(y) + 2 * x;
                std::uint8_t blue = 0, green = 0, red = 0;
                UnpackRgb565(static_cast<std::uint16_t>(word[0] | word[1] << 8), blue, green, red);
                const std::uint8_t* shown = webp.canvases[i].ScanLine(y) + 3 * x;
                // Adds 1 for a pixel with any channel off, so a broken frame gives one failure
                // with a count instead of up to 32 * 24 = 768 failures.
                wrong += shown[0] != blue || shown[1] != green || shown[2] != red;
            }
        EXPECT_EQ(wrong, 0);
    }
}

const char* const kExtensions[] = {".gif", ".webp", ".mp4"};

TEST(WriteAnimation, CancelLeavesNoFileAndKeepsAnExistingOne)
{
    for (const char* extension : kExtensions) {
        SCOPED_TRACE(extension);
        const TempDir dir;
        const std::string path = dir.File(std::string("fade") + extension);
        WriteFile(path, kOldContent);
        VectorFrameSource source(RunFrames());
        // Asks for a stop at report 5, with 96 of the 101 frames still to come. The old file is
        // there from the start, so a writer that opened the target path directly would already
        // have destroyed it.
        RecordingProgress progress(5);
        EXPECT_EQ(WriteAnimation(path, source, AnimationTiming{}, progress), AnimationOutcome::Cancelled);
        EXPECT_EQ(progress.reports, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(ReadFile(path), kOldContent);
        EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{std::string("fade") + extension});
    }
}

TEST(WriteAnimation, CancelBeforeTheFirstFrameMakesNoFile)
{
    const TempDir dir;
    VectorFrameSource source(RunFrames());
    // The report of 0 frames done is itself a chance to cancel, and it has to come before anything
    // is created in the folder.
    RecordingProgress progress(0);
    EXPECT_EQ(WriteAnimation(dir.File("fade.gif"), source, AnimationTiming{}, progress), AnimationOutcome::Cancelled);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// Frames whose pixels fill whole pages and come from mapped picture memory: the encoders'
// libraries read a little past the last row (libswscale faulted on every such MP4 frame of
// 2048 x 1536 and larger). The sanitizer build takes its memory from the heap and cannot
// show this; the debug and release builds do.
TEST(WriteAnimation, EveryFormatTakesLargeFramesThatEndOnAPageBoundary)
{
    constexpr int kWidth = 2048;
    constexpr int kHeight = 1536;  // 9 MiB of pixels, a multiple of 4096
    // 2048 * 3 * 1536 is 9437184 bytes, or 2304 pages of 4096. Any change to the sides has to keep
    // this a whole number of pages, or the last row no longer ends at a page boundary and the test
    // proves nothing.
    static_assert(kWidth * 3 * kHeight % 4096 == 0);
    const std::vector<TBitmap> frames{test::GradientPicture(kWidth, kHeight), test::NoisePicture(kWidth, kHeight),
                                      test::GradientPicture(kWidth, kHeight)};
    const TempDir dir;
    for (const char* name : {"large.gif", "large.webp", "large.mp4"}) {
        SCOPED_TRACE(name);
        VectorFrameSource source(frames);
        NoProgress progress;
        ASSERT_EQ(WriteAnimation(dir.File(name), source, AnimationTiming{}, progress), AnimationOutcome::Written);
    }
    EXPECT_EQ(test::ReadGif(dir.File("large.gif")).screens.size(), 3u);
    EXPECT_EQ(test::ReadWebP(dir.File("large.webp")).canvases.size(), 3u);
    EXPECT_EQ(test::ReadMp4(dir.File("large.mp4")).frames.size(), 3u);
}

TEST(WriteAnimation, FullDiskIsAWriteErrorOfTheFileThatLeavesNoFileAndKeepsAnExistingOne)
{
    for (const char* extension : kExtensions) {
        SCOPED_TRACE(extension);
        const TempDir dir;
        const std::string path = dir.File(std::string("fade") + extension);
        WriteFile(path, kOldContent);
        VectorFrameSource source(RunFrames(64, 48));
        NoProgress progress;
        try {
            // The limit of 16384 bytes starts after the old content is written. As a local of the
            // try block, the guard is destroyed before the handler runs, so the checks below are
            // made outside its scope.
            const testing::FullDiskAfter fullDisk(16 << 10);
            WriteAnimation(path, source, AnimationTiming{}, progress);
            // Records the failure without leaving the test, so the folder checks and the remaining
            // formats still run.
            ADD_FAILURE() << "the animation was written";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::FileWrite);
            // The limit's EFBIG stands in for a full disk's ENOSPC.
            EXPECT_EQ(error.Message(), "Cannot write file \"" + path + "\". " + SystemErrorText(EFBIG));
        }
        EXPECT_EQ(ReadFile(path), kOldContent);
        EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{std::string("fade") + extension});
    }
}

// A source that fails midway, as a frame that cannot be computed would.
class FailingSource : public FrameSource {
public:
    int FrameCount() const override { return 101; }
    TBitmap NextFrame() override
    {
        // Three frames are handed out and the fourth call throws, though FrameCount promises 101;
        // the encoder has therefore been given real work when the error passes through it.
        if (m_next == 3)
            throw PlatformError::Of(ErrorKind::OutOfMemory);
        ++m_next;
        return test::GradientPicture(16, 16);
    }

private:
    int m_next = 0;
};

TEST(WriteAnimation, AFailingSourceLeavesNoFile)
{
    for (const char* extension : kExtensions) {
        SCOPED_TRACE(extension);
        const TempDir dir;
        FailingSource source;
        NoProgress progress;
        EXPECT_THROW(WriteAnimation(dir.File(std::string("fade") + extension), source, AnimationTiming{}, progress),
                     PlatformError);
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
}

struct RefusalCase {
    const char* name;
    std::string path;
    ErrorKind kind;
    std::string message;
};

TEST(WriteAnimation, RefusesWithAMessageAndMakesNoFile)
{
    const TempDir dir;
    // The link is an entry of the temporary folder, which is why the listing at the end expects
    // "sysfs" and nothing else.
    std::filesystem::create_directory_symlink("/sys/kernel", dir.Path() / "sysfs");
    const RefusalCase kCases[] = {
        {"UnknownExtension", dir.File("fade.avi"), ErrorKind::UnknownExtension,
         "Unknown animation file extension (.avi): use .gif, .webp or .mp4"},
        {"MissingFolder", dir.File("missing/fade.gif"), ErrorKind::FileCreate,
         "Cannot create file \"" + dir.File("missing/fade.gif") + "\". " + SystemErrorText(ENOENT)},
        // Permission bits do not stop root: a sysfs folder takes no new files from anyone.
        {"UnwritableFolder", dir.File("sysfs/fade.mp4"), ErrorKind::FileCreate,
         "Cannot create file \"" + dir.File("sysfs/fade.mp4") + "\". " + SystemErrorText(EACCES)},
    };
    for (const RefusalCase& row : kCases) {
        SCOPED_TRACE(row.name);
        VectorFrameSource source(RunFrames());
        NoProgress progress;
        try {
            WriteAnimation(row.path, source, AnimationTiming{}, progress);
            ADD_FAILURE() << "written";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), row.kind);
            // The whole text is compared, so the path and the system's reason have to be in the
            // message along with the right kind.
            EXPECT_EQ(error.Message(), row.message);
        }
    }
    EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"sysfs"});
}

TEST(WriteAnimation, RefusesPicturesTheFormatCannotHoldBeforeMakingAFile)
{
    const TempDir dir;
    // One pixel wider than the 16383 a WebP side can have. A height of 1 keeps the pictures small,
    // so that size alone is the ground for refusal and not memory.
    VectorFrameSource source({TBitmap(16384, 1, TPixelFormat::pf24bit), TBitmap(16384, 1, TPixelFormat::pf24bit)});
    NoProgress progress;
    try {
        WriteAnimation(dir.File("wide.webp"), source, AnimationTiming{}, progress);
        FAIL() << "written";
    } catch (const AnimationError& error) {
        EXPECT_EQ(error.Fault(), AnimationFault::UnsupportedSize);
    }
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// The budget covers the whole write: a picture that does not fit on one thread is refused
// before a file is made; one that fits is written.
TEST(WriteAnimation, RefusesPicturesTooLargeForTheMemoryBudgetBeforeMakingAFile)
{
    const std::vector<TBitmap> frames = RunFrames(256, 256);
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const TempDir dir;
    for (const char* name : {"budget.gif", "budget.webp", "budget.mp4"}) {
        SCOPED_TRACE(name);
        NoProgress progress;
        VectorFrameSource tooLittle(frames);
        try {
            // 65 and 80 MiB lie on either side of what the write needs for 256 x 256 pictures, for
            // all three formats. If an encoder's memory estimate changes, these two figures may
            // have to move with it.
            WriteAnimation(dir.File(name), tooLittle, AnimationSettings{.memoryBudgetBytes = 65 * kMiB}, progress);
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::OutOfMemory);
        }
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
        // A fresh source, so the second attempt starts at the first frame whatever the refused one
        // took.
        VectorFrameSource enough(frames);
        EXPECT_EQ(WriteAnimation(dir.File(name), enough, AnimationSettings{.memoryBudgetBytes = 80 * kMiB}, progress),
                  AnimationOutcome::Written);
        // Clears the folder for the next format, whose refusal is checked by the folder being
        // empty.
        std::filesystem::remove(dir.File(name));
    }
}

// Gives one picture for each frame written, whatever the format. A lossy WebP may store fewer
// frames than it was given, so its canvases are looked up by the time each frame starts; that
// works only for files written with the timing RunDurations gives by default.
std::vector<TBitmap> ShownFrames(const std::string& path, std::size_t frameCount)
{
    switch (AnimationFormatForPath(path)) {
    case AnimationFormat::Gif: return test::ReadGif(path).screens;
    case AnimationFormat::WebP: return test::ShownAtEachStart(test::ReadWebP(path), test::RunDurations(frameCount));
    case AnimationFormat::Mp4: return test::ReadMp4(path).frames;
    }
    return {};
}

// Needs at least one wanted frame and as many shown as wanted; callers check the counts first.
// Shown pictures may be larger than the wanted ones, and the excess is cropped away. The cap of
// 100 dB keeps exact frames, whose error is zero, from swamping the mean.
double MeanPsnr(const std::vector<TBitmap>& wanted, const std::vector<TBitmap>& shown)
{
    double sum = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        sum += std::min(test::Psnr(wanted[i], test::Cropped(shown[i], wanted[i].Width(), wanted[i].Height())), 100.0);
    return sum / static_cast<double>(wanted.size());
}

// A lower quality gives a smaller file of every format that still shows every frame close to
// the one given; the WebP with a quality is lossy, and without one exact.
TEST(WriteAnimation, QualityTradesSizeForFidelityInEveryFormat)
{
    const std::vector<TBitmap> frames = CrossFadeFrames(test::GradientPicture(96, 64), test::DiagonalPicture(96, 64));
    struct Case {
        const char* extension;
        double leastPsnrAtLowQuality;
    };
    const Case kCases[] = {{".gif", 28.0}, {".webp", 28.0}, {".mp4", 28.0}};
    const TempDir dir;
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.extension);
        std::uintmax_t sizes[2] = {};
        double psnr[2] = {};
        for (int i = 0; i < 2; ++i) {
            const std::string path = dir.File((i == 0 ? "default" : "low") + std::string(row.extension));
            VectorFrameSource source(frames);
            NoProgress progress;
            AnimationSettings settings;
            // Only the second pass sets a quality; the first leaves it unset, which is what makes
            // its WebP lossless.
            if (i == 1)
                settings.quality = 30;
            ASSERT_EQ(WriteAnimation(path, source, settings, progress), AnimationOutcome::Written);
            sizes[i] = std::filesystem::file_size(path);
            const std::vector<TBitmap> shown = ShownFrames(path, frames.size());
            ASSERT_EQ(shown.size(), frames.size());
            psnr[i] = MeanPsnr(frames, shown);
        }
        EXPECT_LT(sizes[1], sizes[0]);
        EXPECT_LT(psnr[1], psnr[0]);
        EXPECT_GT(psnr[1], row.leastPsnrAtLowQuality) << "at the default " << psnr[0];
    }
    // Reads the canvases directly, not through ShownFrames: looking frames up by time would hide
    // any that had been merged.
    const test::WebPAnimation losslessWebP = test::ReadWebP(dir.File("default.webp"));
    ASSERT_EQ(losslessWebP.canvases.size(), frames.size()) << "lossless: every frame stored";
    const std::vector<TBitmap>& lossless = losslessWebP.canvases;
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_TRUE(test::SamePixels(lossless[i], frames[i])) << "lossless without a quality: frame " << i;
}

TEST(Mp4RateFactorForQuality, MapsQualityOntoLibx264sScale)
{
    // The scale runs the other way: a higher quality gives a lower rate factor, from 51 at quality
    // 1 down to 10 at 100.
    EXPECT_EQ(Mp4RateFactorForQuality(100), 10);
    EXPECT_EQ(Mp4RateFactorForQuality(80), 18) << "the default";
    EXPECT_EQ(Mp4RateFactorForQuality(50), 31);
    EXPECT_EQ(Mp4RateFactorForQuality(1), 51);
}

// A progress that never says stop between frames, but asks the encoders to stop in the middle
// of their work once the first frame is in: only the libraries' own reports can stop it.
class StopWhileEncoding : public AnimationProgress {
public:
    bool FramesDone(int framesDone, int) override
    {
        // Once set it stays set, whatever count is reported later.
        m_started = m_started || framesDone >= 1;
        return true;
    }
    bool StopRequested() const override { return m_started; }

private:
    // Atomic, so StopRequested can be asked on one thread while FramesDone sets it on another.
    std::atomic<bool> m_started{false};
};

// A cancel reaches the frame being encoded (libimagequant's and libwebp's progress reports), so
// a window closed during a large save does not wait for the frames in progress to finish.
TEST(WriteAnimation, ACancelStopsTheFrameBeingEncoded)
{
    const std::vector<TBitmap> frames = CrossFadeFrames(test::GradientPicture(128, 96), test::NoisePicture(128, 96));
    const TempDir dir;
    for (const char* name : {"stopped.gif", "stopped.webp"}) {
        SCOPED_TRACE(name);
        VectorFrameSource source(frames);
        // Made anew for each format: a used one would ask for a stop before the first frame was
        // in.
        StopWhileEncoding progress;
        EXPECT_EQ(WriteAnimation(dir.File(name), source, AnimationTiming{}, progress), AnimationOutcome::Cancelled);
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
}

TEST(WriteAnimation, RefusesFramesOfDifferentSizes)
{
    const TempDir dir;
    // The sources yield one frame at a time, so a first frame that is acceptable is followed by
    // one a single row shorter.
    VectorFrameSource source({test::GradientPicture(16, 16), test::GradientPicture(16, 15)});
    NoProgress progress;
    EXPECT_THROW(WriteAnimation(dir.File("fade.gif"), source, AnimationTiming{}, progress), std::invalid_argument);
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

// Sources widen the effect's frames themselves (CrossfadeFrames); a 16-bit frame reaching the
// writer is a source's fault, not something to widen a second time.
TEST(WriteAnimation, RefusesFramesThatAreNotTwentyFourBits)
{
    const TempDir dir;
    TBitmap sixteen = test::GradientPicture(16, 16);
    sixteen.SetPixelFormat(TPixelFormat::pf16bit);
    // The 16-bit frame comes once as the first and once after a good one, so checking the first
    // frame alone would not pass. The loop copies each list because elements of an initializer
    // list are const and could not be moved from.
    for (std::vector<TBitmap> frames : {std::vector<TBitmap>{sixteen}, std::vector<TBitmap>{test::GradientPicture(16, 16), sixteen}}) {
        VectorFrameSource source(std::move(frames));
        NoProgress progress;
        EXPECT_THROW(WriteAnimation(dir.File("fade.gif"), source, AnimationTiming{}, progress), std::invalid_argument);
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
}

}  // namespace
}  // namespace crossfade
