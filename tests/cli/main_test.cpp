#include "ffmpeg_functions.h"
#include "heif_functions.h"
#include "picture_files.h"
#include "program_run.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The program itself, run as the shell runs it: what only main does (closing standard
// output, the last resort for exceptions) and what needs a process of its own (limits).

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CROSSFADE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define CROSSFADE_SANITIZED 1
#endif
#endif

namespace crossfade {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

const std::string kPicture1 = CROSSFADE_SAMPLES_DIR "/picture1.bmp";
const std::string kPicture2 = CROSSFADE_SAMPLES_DIR "/picture2.bmp";

using testing::ProgramOutcome;
using testing::StandardOutput;

struct Limits {
    rlim_t addressSpace = RLIM_INFINITY;
    rlim_t fileSize = RLIM_INFINITY;
};

// Runs crossfade-frames; `settings` ("NAME=value") are added to its environment.
ProgramOutcome RunProgram(const std::vector<std::string>& arguments, StandardOutput output,
                          const Limits& limits, const TempDir& scratch,
                          const std::vector<std::string>& settings = {})
{
    testing::ProgramRun run;
    run.program = CROSSFADE_FRAMES_PROGRAM;
    run.arguments = arguments;
    run.output = output;
    run.set = settings;
    run.addressSpace = limits.addressSpace;
    run.fileSize = limits.fileSize;
    return testing::RunProgram(run, scratch);
}

std::size_t FileCount(const fs::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    return count;
}

// A valid 24-bit BMP of width x height pixels, all black: the 54 bytes of its headers, then
// a hole up to its full size, so that the file takes next to no room on the disk.
void WriteSparsePicture(const std::string& path, std::uint32_t width, std::uint32_t height)
{
    const std::uint64_t rowStride = (std::uint64_t{width} * 3 + 3) / 4 * 4;
    const std::uint64_t pixelBytes = rowStride * height;
    const std::uint64_t fileSize = 54 + pixelBytes;
    std::vector<std::uint8_t> header;
    const auto put = [&header](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    put('B', 1), put('M', 1), put(fileSize, 4), put(0, 4), put(54, 4);           // file header
    put(40, 4), put(width, 4), put(height, 4), put(1, 2), put(24, 2), put(0, 4);  // info header
    put(pixelBytes, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    testing::WriteFile(path, header);
    fs::resize_file(path, fileSize);
}

TEST(CrossfadeFramesProgram, FailsWhenStandardOutputCannotBeWritten)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    const TempDir dir;
    const std::string frames = dir.File("frames");
    fs::create_directory(frames);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        StandardOutput output;
        int status;
        std::string err;
    };
    const std::string writeError = "crossfade-frames: standard output: Stream write error.\n";
    const Case cases[] = {
        // The same commands succeed where their output can go.
        {"HelpToAFile", {"--help"}, StandardOutput::File, 0, ""},
        {"RunToAFile", {kPicture1, kPicture2, frames}, StandardOutput::File, 0, ""},
        {"HelpToAFullDevice", {"--help"}, StandardOutput::FullDevice, 1, writeError},
        {"VersionToAFullDevice", {"--version"}, StandardOutput::FullDevice, 1, writeError},
        {"RunToAFullDevice", {kPicture1, kPicture2, frames}, StandardOutput::FullDevice, 1, writeError},
        {"HelpToAClosedOutput", {"--help"}, StandardOutput::Closed, 1, writeError},
        {"VersionToAClosedOutput", {"--version"}, StandardOutput::Closed, 1, writeError},
        // The files it reads and writes take descriptor 1 while the run lasts; the summary
        // still finds standard output closed.
        {"RunToAClosedOutput", {kPicture1, kPicture2, frames}, StandardOutput::Closed, 1, writeError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(frames);
        fs::create_directory(frames);
        const ProgramOutcome outcome = RunProgram(c.arguments, c.output, {}, dir);
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.status;
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        const bool runs = c.arguments.size() == 3;
        EXPECT_EQ(FileCount(frames), runs ? 11u : 0u);
        if (c.output == StandardOutput::File) {
            EXPECT_TRUE(outcome.out.starts_with(runs ? "Wrote 11 frames" : "Usage:")) << outcome.out;
        }
    }
}

TEST(CrossfadeFramesProgram, ReportsRunningOutOfMemoryAndNamesThePicture)
{
#if defined(CROSSFADE_SANITIZED)
    GTEST_SKIP() << "a sanitizer reserves more address space than the limit allows";
#endif
    // 16384 x 16384 pixels at 24 bits: 768 MiB, within every limit of the program, so only
    // the system's refusal stops it; the process may have a quarter of that.
    const TempDir dir;
    const std::string big = dir.File("big.bmp");
    WriteSparsePicture(big, 16384, 16384);
    const std::string frames = dir.File("frames");
    fs::create_directory(frames);
    Limits limits;
    limits.addressSpace = rlim_t{192} << 20;
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"AsPicture1", {big, kPicture2, frames}},
        {"AsPicture2", {kPicture1, big, frames}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOutcome outcome = RunProgram(c.arguments, StandardOutput::File, limits, dir);
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.status << ": " << outcome.err;
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "crossfade-frames: " + big + ": Out of memory.\n");
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(FileCount(frames), 0u);
    }
}

TEST(CrossfadeFramesProgram, NamesTheFrameAFailedWriteIsAbout)
{
    // Each frame is 230,454 bytes; the system lets no file grow past 4 KiB.
    const TempDir dir;
    const std::string frames = dir.File("frames");
    fs::create_directory(frames);
    Limits limits;
    limits.fileSize = 4096;
    const ProgramOutcome outcome = RunProgram({kPicture1, kPicture2, frames}, StandardOutput::File, limits, dir);
    ASSERT_TRUE(outcome.exited) << "signal " << outcome.status;
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "crossfade-frames: " + frames + "/1.gif: Stream write error.\n");
    EXPECT_EQ(outcome.out, "");
    // What was written of it stays, as the window's export leaves it.
    EXPECT_EQ(fs::file_size(frames + "/1.gif"), 4096u);
}

// The codec libraries that are loaded only when a run needs them (ffmpeg_functions.h,
// heif_functions.h), by soname.
std::vector<std::string> LazyLibraries()
{
    return {kAvutilSoname, kAvcodecSoname, kAvformatSoname, kSwscaleSoname, HeifSoname()};
}

// The sonames of the libraries the dynamic loader initialised, from what LD_DEBUG=libs made it
// write into `folder` (LD_DEBUG_OUTPUT=folder/ld: one file a process, "ld.PID"), read and
// removed: one line "PID: calling init: /lib/.../libavcodec.so.59" a library.
std::set<std::string> LibrariesLoaded(const fs::path& folder)
{
    std::set<std::string> sonames;
    const std::string marker = "calling init: ";
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.path().filename().string().starts_with("ld."))
            continue;
        const std::vector<std::uint8_t> bytes = testing::ReadFile(entry.path().string());
        std::istringstream lines(std::string(bytes.begin(), bytes.end()));
        for (std::string line; std::getline(lines, line);) {
            const std::size_t at = line.find(marker);
            if (at != std::string::npos)
                sonames.insert(fs::path(line.substr(at + marker.size())).filename().string());
        }
        fs::remove(entry.path());
    }
    return sonames;
}

// FFmpeg and libheif, with the hundred-odd libraries they need, are mapped only by the runs
// that use them: an MP4 file (all four of FFmpeg's), a scaled animation (libswscale and its
// libavutil) and a HEIF picture (libheif). Each run is the real program's, and each succeeds.
TEST(CrossfadeFramesProgram, LoadsTheCodecLibrariesOnlyForTheRunsThatNeedThem)
{
    const TempDir dir;
    const std::string frames = dir.File("frames");
    fs::create_directory(frames);
    const std::string png = dir.File("picture.png");
    testing::WriteFile(png, test::EncodePng(test::Pattern(64, 48, 3, 8)));
    const std::string heic = dir.File("picture.heic");
    testing::WriteFile(heic, test::EncodeHeif(test::Pattern(64, 48, 3, 8), false));
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::set<std::string> loaded;  // of LazyLibraries()
        std::string written;
    };
    const Case cases[] = {
        {"BmpFrames", {kPicture1, kPicture2, frames, "--every", "99"}, {}, frames + "/99.gif"},
        {"GifOfAPhoto", {png, kPicture2, "--animation", dir.File("photo.gif")}, {}, dir.File("photo.gif")},
        {"WebP", {kPicture1, kPicture2, "--animation", dir.File("fade.webp")}, {}, dir.File("fade.webp")},
        {"ScaledGif", {kPicture1, kPicture2, "--animation", dir.File("small.gif"), "--width", "40"},
         {kAvutilSoname, kSwscaleSoname}, dir.File("small.gif")},
        {"Mp4", {kPicture1, kPicture2, "--animation", dir.File("fade.mp4")},
         {kAvutilSoname, kAvcodecSoname, kAvformatSoname, kSwscaleSoname}, dir.File("fade.mp4")},
        {"HeifPicture", {heic, kPicture2, frames}, {HeifSoname()}, frames + "/10.gif"},
    };
    const fs::path trace = dir.Path() / "trace";
    fs::create_directory(trace);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOutcome outcome = RunProgram(c.arguments, StandardOutput::File, {}, dir,
                                                  {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + (trace / "ld").string()});
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.status;
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(fs::exists(c.written));
        const std::set<std::string> loaded = LibrariesLoaded(trace);
        ASSERT_FALSE(loaded.empty()) << "the dynamic loader wrote no trace";
        for (const std::string& soname : LazyLibraries()) {
            SCOPED_TRACE(soname);
            EXPECT_EQ(loaded.contains(soname), c.loaded.contains(soname));
        }
    }
}

// A codec library that cannot be loaded is a run's error like any other: one message naming
// the file the run was about and the library, exit status 1, no animation left. The seam is
// the loader's search path: a folder on LD_LIBRARY_PATH holds an empty file under the
// library's soname, which the dynamic loader finds first and refuses, in the C locale's words.
// Runs that need no such library go on as before.
TEST(CrossfadeFramesProgram, ReportsACodecLibraryThatCannotBeLoaded)
{
    const TempDir dir;
    const fs::path broken = dir.Path() / "broken";
    fs::create_directory(broken);
    for (const std::string& soname : LazyLibraries())
        testing::WriteFile((broken / soname).string(), {});
    const fs::path out = dir.Path() / "out";
    fs::create_directory(out);
    const std::string heic = dir.File("picture.heic");
    testing::WriteFile(heic, test::EncodeHeif(test::Pattern(64, 48, 3, 8), false));
    const auto refusal = [&broken](const std::string& file, const std::string& soname) {
        return "crossfade-frames: " + file + ": Cannot load library \"" + soname + "\". " + (broken / soname).string() +
               ": file too short.\n";
    };
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string err;
        std::size_t files;  // in `out` afterwards
    };
    const std::string mp4 = (out / "fade.mp4").string();
    const Case cases[] = {
        {"Mp4", {kPicture1, kPicture2, "--animation", mp4}, 1, refusal(mp4, kAvutilSoname), 0},
        {"HeifPicture", {heic, kPicture2, out.string()}, 1, refusal(heic, HeifSoname()), 0},
        {"ScaledGif", {kPicture1, kPicture2, "--animation", (out / "small.gif").string(), "--width", "40"}, 1,
         "crossfade-frames: Cannot load library \"" + std::string(kSwscaleSoname) + "\". " +
             (broken / kSwscaleSoname).string() + ": file too short.\n",
         0},
        {"Gif", {kPicture1, kPicture2, "--animation", (out / "fade.gif").string()}, 0, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramOutcome outcome = RunProgram(c.arguments, StandardOutput::File, {}, dir,
                                                  {"LD_LIBRARY_PATH=" + broken.string(), "LC_ALL=C"});
        ASSERT_TRUE(outcome.exited) << "signal " << outcome.status;
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(FileCount(out), c.files);
    }
}

// Whether `child` holds a file open in `folder`, as /proc shows its descriptors: a named file
// by its name, an unnamed one as "FOLDER/#INODE (deleted)".
bool HoldsAFileIn(pid_t child, const fs::path& folder)
{
    std::error_code error;
    const std::string prefix = folder.string() + "/";
    for (fs::directory_iterator entry("/proc/" + std::to_string(child) + "/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path target = fs::read_symlink(entry->path(), error);
        if (!error && target.string().rfind(prefix, 0) == 0)
            return true;
    }
    return false;
}

// Ctrl+C, Ctrl+\, a closed terminal, a shutdown and SIGKILL while the animation is written:
// the folder keeps nothing of it, and the program still ends as killed by the signal.
TEST(CrossfadeFramesProgram, LeavesNoFileWhenKilledDuringAnAnimation)
{
    for (const int signalNumber : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGKILL}) {
        SCOPED_TRACE(strsignal(signalNumber));
        const TempDir dir;
        const fs::path folder = dir.Path() / "out";
        fs::create_directory(folder);
        testing::ProgramRun run;
        run.program = CROSSFADE_FRAMES_PROGRAM;
        run.arguments = {kPicture1, kPicture2, "--animation", (folder / "fade.gif").string()};
        run.output = StandardOutput::Null;
        run.coreDumps = false;
        const pid_t child = testing::StartProgram(run, dir);
        ASSERT_GT(child, 0);
        bool writing = false;
        for (int waited = 0; waited < 5000 && !writing; ++waited) {
            writing = HoldsAFileIn(child, folder);
            if (!writing)
                ::usleep(2000);
        }
        ::kill(child, writing ? signalNumber : SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(writing) << "the program wrote no file in ten seconds; status " << status;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << "status " << status;
        EXPECT_EQ(FileCount(folder), 0u);
    }
}

}  // namespace
}  // namespace crossfade
