#include "metafile_converter.h"

#include "build_renderer.h"
#include "metafile_children.h"
#include "picture_builders.h"
#include "reader_faults.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crossfade {
namespace {

using testing::TempDir;
using testing::WriteFile;
using test::Bytes;
using test::DistinctPixels;
using test::EmfBytes;
using test::ExpectFault;
using test::ProcessEndsSoon;
using test::ProcessHasEnded;
using test::RasterFile;
using test::ReadLines;
using test::ReadText;
using test::ScopedConverter;
using test::ScopedRenderer;
using test::WmfBytes;
using test::WriteScript;

// The id of a process that has ended and been reaped: no process has it now (until the
// system hands it out again, which it does only after going round all the others).
pid_t EndedProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

std::set<std::string> NamesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// What a window killed by SIGKILL left is removed by the next one; nothing else is: not a
// folder of a running window, nor another user's, nor a link, nor a file the program does
// not write there.
TEST(RemoveStaleMetafileFolders, RemovesOnlyOurFilesInFoldersOfEndedProcesses)
{
    namespace fs = std::filesystem;
    const TempDir base;
    const std::string ended = std::to_string(EndedProcessId());
    const std::string running = std::to_string(::getpid());
    const auto makeFolder = [&](const std::string& name, std::initializer_list<const char*> files) {
        fs::create_directory(base.Path() / name);
        for (const char* file : files)
            testing::WriteFile((base.Path() / name / file).string(), {1, 2, 3});
    };
    const std::string endedFolder = "crossfade-metafile-" + ended + "-aB3dE6";
    makeFolder(endedFolder, {"in.emf", "in.wmf", "out.svg", "in.svg", "out.raster"});
    const std::string endedEmpty = "crossfade-metafile-" + ended + "-fG7hI8";
    makeFolder(endedEmpty, {});
    const std::string withOther = "crossfade-metafile-" + ended + "-jK9lM0";
    makeFolder(withOther, {"in.emf", "notes.txt"});
    const std::string runningFolder = "crossfade-metafile-" + running + "-nO1pQ2";
    makeFolder(runningFolder, {"in.emf"});
    const std::string withoutOwner = "crossfade-metafile-rS3tU4";  // named as before folders had owners
    makeFolder(withoutOwner, {"in.emf"});
    makeFolder("target", {"in.emf"});
    const std::string link = "crossfade-metafile-" + ended + "-vW5xY6";
    fs::create_directory_symlink(base.Path() / "target", base.Path() / link);
    const std::string othersFolder = "crossfade-metafile-" + ended + "-zA7bC8";
    makeFolder(othersFolder, {"in.emf"});
    const bool root = ::geteuid() == 0;
    if (root)
        ::chown((base.Path() / othersFolder).c_str(), 65534, 65534);

    RemoveStaleMetafileFolders(base.Path().string());

    std::set<std::string> expected{withOther, runningFolder, withoutOwner, "target", link};
    if (root)
        expected.insert(othersFolder);
    EXPECT_EQ(NamesIn(base.Path()), expected);
    EXPECT_EQ(NamesIn(base.Path() / withOther), std::set<std::string>{"notes.txt"});
    EXPECT_EQ(NamesIn(base.Path() / runningFolder), std::set<std::string>{"in.emf"});
    EXPECT_EQ(NamesIn(base.Path() / withoutOwner), std::set<std::string>{"in.emf"});
    EXPECT_EQ(NamesIn(base.Path() / "target"), std::set<std::string>{"in.emf"}) << "the link was followed";
    if (root) {
        EXPECT_EQ(NamesIn(base.Path() / othersFolder), std::set<std::string>{"in.emf"});
    }
}

// ---------------------------------------------------------------------------------------

// The converters as the drawing runs them (DrawMetafile, the renderer after them). What the
// readers ask of the drawing is in tests/platform_qt/metafile_picture_test.cpp.

TEST(MetafileConverter, RunsInAPrivateFolderWithinItsLimits)
{
    TempDir folder;
    const std::string record = folder.File("record");
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
    const std::string script = WriteScript(folder, "converter",
                                           "{ pwd; ulimit -v; ulimit -c; readlink /proc/self/fd/0; echo \"$PATH\"; "
                                           "printf '%s\\n' \"$@\"; } > " + record + "\n"
                                           "printf '%s' '" + svg + "' > out.svg");
    const ScopedConverter converter(MetafileFormat::Emf, script);
    // The renderer is handed the converter's drawing as it was written.
    const std::string drawing = folder.File("drawing");
    const ScopedRenderer renderer(WriteScript(folder, "renderer", "cat > " + drawing + "; exit 1"));
    ExpectFault<MetafileError>([] { DrawMetafile(MetafileFormat::Emf, EmfBytes().Build(), {}); },
                               MetafileFault::ConverterFailed);
    EXPECT_EQ(ReadText(drawing), svg);

    const std::vector<std::string> lines = ReadLines(record);
    ASSERT_EQ(lines.size(), 9u);
    const std::filesystem::path workingFolder = lines[0];
    EXPECT_EQ(workingFolder.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(workingFolder.filename().string().rfind("crossfade-metafile-", 0), 0u) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(workingFolder)) << "the folder is removed afterwards";
    EXPECT_EQ(lines[1], "524288");  // KiB: 512 MiB of address space
    EXPECT_EQ(lines[2], "0");       // no core file from a crash
    EXPECT_EQ(lines[3], "/dev/null");
    EXPECT_EQ(lines[4], "/usr/bin:/bin");
    const std::vector<std::string> arguments(lines.begin() + 5, lines.end());
    EXPECT_EQ(arguments, (std::vector<std::string>{"-i", "in.emf", "-o", "out.svg"}));
}

TEST(MetafileConverter, GivesEachConverterItsOwnArguments)
{
    TempDir folder;
    const std::string record = folder.File("record");
    const ScopedConverter converter(
        MetafileFormat::Wmf, WriteScript(folder, "converter", "printf '%s\\n' \"$@\" > " + record + "; exit 1"));
    ExpectFault<MetafileError>([] { DrawMetafile(MetafileFormat::Wmf, WmfBytes().Build(), {}); },
                               MetafileFault::ConverterFailed);
    EXPECT_EQ(ReadLines(record), (std::vector<std::string>{"-o", "out.svg", "in.wmf"}));
    EXPECT_EQ(ConverterName(MetafileFormat::Emf), "emf2svg-conv");
    EXPECT_EQ(ConverterName(MetafileFormat::Wmf), "wmf2svg");
}

struct ConverterFaultCase {
    const char* name;
    std::string script;  // run in the converter's folder, which holds in.emf
    MetafileFault fault;
};

TEST(MetafileConverter, ContainsAConverterThatMisbehaves)
{
    ConverterLimits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    limits.outputBytes = 1000;
    const ConverterFaultCase kCases[] = {
        // Sleeps far past the limit: if it were not killed it would end with no drawing.
        {"Hangs",                        "exec sleep 30",                             MetafileFault::ConverterTimedOut},
        {"CrashesWithSegmentationFault", "kill -SEGV $$",                              MetafileFault::ConverterFailed},
        {"AbortsItself",                 "kill -ABRT $$",                              MetafileFault::ConverterFailed},
        {"ExitsWithAnError",             "exit 3",                                     MetafileFault::ConverterFailed},
        {"WritesNoDrawing",              "exit 0",                                     MetafileFault::BadOutput},
        {"WritesAnEmptyDrawing",         ": > out.svg",                                MetafileFault::BadOutput},
        {"WritesSomethingElse",          "echo 'no drawing here' > out.svg",           MetafileFault::BadOutput},
        // Written whole (the system lets it reach one byte past the limit), then refused.
        {"WritesOneByteOverTheLimit",    "head -c 1001 /dev/zero > out.svg",           MetafileFault::BadOutput},
        // The system stops a writer that goes on past the limit.
        {"WritesOnPastTheLimit",         "head -c 100000 /dev/zero > out.svg",         MetafileFault::ConverterFailed},
        {"WritesALinkInsteadOfADrawing", "ln -s /etc/passwd out.svg",                  MetafileFault::BadOutput},
        // Opening a pipe for reading waits for a writer, and none is left.
        {"WritesAPipeInsteadOfADrawing", "mkfifo out.svg",                             MetafileFault::BadOutput},
    };
    TempDir folder;
    for (const ConverterFaultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const ScopedConverter converter(MetafileFormat::Emf, WriteScript(folder, c.name, c.script), limits);
        ExpectFault<MetafileError>([] { DrawMetafile(MetafileFormat::Emf, EmfBytes().Build(), {}); }, c.fault);
    }
}

TEST(MetafileConverter, KillsAHangingConverterWithWhatItStarted)
{
    ConverterLimits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    TempDir folder;
    const std::string pids = folder.File("pids");
    // The shell starts a command of its own and waits for it: both must be gone afterwards.
    const ScopedConverter converter(
        MetafileFormat::Wmf,
        WriteScript(folder, "converter", "sleep 30 &\necho $$ $! > " + pids + "\nwait"), limits);
    ExpectFault<MetafileError>([] { DrawMetafile(MetafileFormat::Wmf, WmfBytes().Build(), {}); },
                               MetafileFault::ConverterTimedOut);
    std::istringstream started(ReadText(pids));
    int shell = 0;
    int sleeper = 0;
    ASSERT_TRUE(started >> shell >> sleeper);
    // The shell is the converter itself: it has been waited for.
    EXPECT_TRUE(ProcessHasEnded(shell));
    EXPECT_TRUE(ProcessEndsSoon(sleeper));
}

TEST(MetafileConverter, ReportsAMissingConverter)
{
    TempDir folder;
    const std::string notExecutable = WriteScript(folder, "not-executable", "exit 0");
    ::chmod(notExecutable.c_str(), 0644);
    for (const std::string& program : {folder.File("no-such-converter"), notExecutable, folder.Path().string()}) {
        SCOPED_TRACE(program);
        const ScopedConverter converter(MetafileFormat::Emf, program);
        ExpectFault<MetafileError>([] { DrawMetafile(MetafileFormat::Emf, EmfBytes().Build(), {}); },
                                   MetafileFault::ConverterMissing);
    }
}

// ---------------------------------------------------------------------------------------

// The renderer as the drawing runs it, over the converter's drawing or over a drawing alone.

struct RendererPlaceCase {
    const char* name;
    std::string executable;
    std::string expected;
};

TEST(MetafileRenderer, IsLookedForFirstBesideTheProgramThenWhereItIsInstalled)
{
    TempDir folder;
    for (const char* sub : {"beside/bin", "installed/bin", "installed/libexec/crossfade", "both/bin",
                            "both/libexec/crossfade", "plain/bin", "plain/libexec/crossfade", "none/bin"})
        std::filesystem::create_directories(folder.Path() / sub);
    for (const char* renderer : {"beside/bin", "installed/libexec/crossfade", "both/bin", "both/libexec/crossfade",
                                 "plain/libexec/crossfade"})
        WriteScript(folder, std::string(renderer) + "/crossfade-metafile-renderer", "exit 0");
    ::chmod(WriteScript(folder, "plain/bin/crossfade-metafile-renderer", "exit 0").c_str(), 0644);
    const std::string root = folder.Path().string();
    const std::string installed = "/../libexec/crossfade/crossfade-metafile-renderer";
    const RendererPlaceCase kCases[] = {
        {"BesideTheProgram",      root + "/beside/bin/crossfade",    root + "/beside/bin/crossfade-metafile-renderer"},
        {"InstalledCopy",         root + "/installed/bin/crossfade", root + "/installed/bin" + installed},
        {"BesideComesFirst",      root + "/both/bin/crossfade",      root + "/both/bin/crossfade-metafile-renderer"},
        {"SkipsAFileItCannotRun", root + "/plain/bin/crossfade",     root + "/plain/bin" + installed},
        {"Nowhere",               root + "/none/bin/crossfade",      ""},
        // The first program named from the working folder: it would be found if that counted.
        {"RelativeProgramPath",   std::filesystem::relative(root + "/beside/bin/crossfade").string(), ""},
    };
    for (const RendererPlaceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindRendererFor(c.executable), c.expected);
    }
}

// The raster's pixels, each a 32-bit value in the machine's byte order, as they came.
std::vector<QRgb> PixelsOf(const MetafileRaster& raster)
{
    std::vector<QRgb> pixels(static_cast<std::size_t>(raster.size.width) * static_cast<std::size_t>(raster.size.height));
    std::memcpy(pixels.data(), raster.pixels.get(), pixels.size() * kRasterPixelBytes);
    return pixels;
}

TEST(MetafileRenderer, DrawsTheConvertersDrawingInItsFolderWithinTheLimits)
{
    TempDir folder;
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
    const std::string converterRecord = folder.File("converter-record");
    const std::string record = folder.File("record");
    const std::string drawing = folder.File("drawing");
    const std::vector<QRgb> pixels = DistinctPixels();
    WriteFile(folder.File("raster"), RasterFile(40, 20, pixels));
    const ScopedConverter converter(
        MetafileFormat::Emf,
        WriteScript(folder, "converter", "pwd > " + converterRecord + "\nprintf '%s' '" + svg + "' > out.svg"));
    const ScopedRenderer renderer(WriteScript(
        folder, "renderer",
        "{ pwd; ulimit -v; ulimit -f; ulimit -c; readlink /proc/self/fd/0; echo \"$PATH\"; "
        "printf '%s\\n' \"$@\"; } > " + record + "\n"
        "cat > " + drawing + "\n"
        "cp " + folder.File("raster") + " out.raster"));
    // What the enhanced metafile reader asks for the default file (see EmfReader's tests).
    const RasterRequest request{DrawingRect{-10, -5, 40, 20}, PixelSize{40, 20}, "Sans Serif,9,-1,5,400"};
    const MetafileRaster raster = DrawMetafile(MetafileFormat::Emf, EmfBytes().Build(), request);

    // The raster is the renderer's, as it is: this process draws nothing itself.
    ASSERT_EQ(raster.size, (PixelSize{40, 20}));
    EXPECT_EQ(PixelsOf(raster), pixels);
    const std::vector<std::string> lines = ReadLines(record);
    ASSERT_EQ(lines.size(), 17u);
    const std::string workingFolder = ReadLines(converterRecord).at(0);
    EXPECT_EQ(lines[0], workingFolder) << "the converter's folder";
    EXPECT_FALSE(std::filesystem::exists(workingFolder)) << "the folder is removed afterwards";
    EXPECT_EQ(lines[1], "524288");  // KiB: 512 MiB of address space, as the converter has
    EXPECT_EQ(lines[2], std::to_string((kMaxRasterBytes + 1) / 512));  // blocks: the largest raster
    EXPECT_EQ(lines[3], "0");
    EXPECT_EQ(lines[4], workingFolder + "/out.svg") << "the drawing is the standard input";
    EXPECT_EQ(lines[5], "/usr/bin:/bin");
    const std::vector<std::string> arguments(lines.begin() + 6, lines.end());
    EXPECT_EQ(arguments, (std::vector<std::string>{"out.raster", "--view-box", "-10", "-5", "40", "20", "--size",
                                                   "40", "20", "--font", "Sans Serif,9,-1,5,400"}));
    EXPECT_EQ(ReadText(drawing), svg);
}

struct RendererTimeCase {
    const char* name;
    Bytes file;
    const char* processorSeconds;
};

TEST(MetafileRenderer, HasWhatTheConverterLeftOfTheFilesTimeLimit)
{
    // The renderer's limit of processor time is a second over its time limit, in whole
    // seconds up: it shows that limit follows the file's size (1 s + 1 s a MiB, for the
    // converter and the renderer together), and is no fixed one of its own.
    const RendererTimeCase kCases[] = {
        {"SmallFile", EmfBytes().Build(), "2"},
        {"ThreeMiB", EmfBytes().Comment(std::size_t{3} << 20).Build(), "5"},
    };
    TempDir folder;
    const std::string record = folder.File("record");
    const ScopedConverter converter(MetafileFormat::Emf,
                                    WriteScript(folder, "converter", "echo '<svg/>' > out.svg"));
    const ScopedRenderer renderer(WriteScript(folder, "renderer", "ulimit -t > " + record));
    for (const RendererTimeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectFault<MetafileError>([&] { DrawMetafile(MetafileFormat::Emf, c.file, {}); }, MetafileFault::BadOutput);
        EXPECT_EQ(ReadLines(record), (std::vector<std::string>{c.processorSeconds}));
    }
}

struct RendererFaultCase {
    const char* name;
    std::string script;  // run in the renderer's folder, where it is to write out.raster
    std::optional<PixelSize> size;
    MetafileFault fault;
};

TEST(MetafileRenderer, ContainsARendererThatMisbehaves)
{
    TempDir folder;
    const std::string raster = folder.File("raster");
    WriteFile(raster, RasterFile(40, 20, DistinctPixels()));
    const auto writes = [&](const std::string& name, const Bytes& bytes) {
        WriteFile(folder.File(name), bytes);
        return "cp " + folder.File(name) + " out.raster";
    };
    Bytes oneShort = RasterFile(40, 20, DistinctPixels());
    oneShort.pop_back();
    Bytes oneOver = RasterFile(40, 20, DistinctPixels());
    oneOver.push_back(0);
    ConverterLimits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    limits.outputBytes = 100000;
    const RendererFaultCase kCases[] = {
        // Sleeps far past the limit: if it were not killed it would end with no raster.
        {"Hangs",                         "exec sleep 30",                    PixelSize{40, 20}, MetafileFault::ConverterTimedOut},
        {"CrashesWithSegmentationFault",  "kill -SEGV $$",                     PixelSize{40, 20}, MetafileFault::ConverterFailed},
        {"ExitsWithAnError",              "exit 1",                            PixelSize{40, 20}, MetafileFault::ConverterFailed},
        {"WritesNoRaster",                "exit 0",                            PixelSize{40, 20}, MetafileFault::BadOutput},
        {"RasterCutInsideItsHeader",      writes("cut", Bytes(5, 1)),          PixelSize{40, 20}, MetafileFault::BadOutput},
        {"RasterOneByteShort",            writes("short", oneShort),           PixelSize{40, 20}, MetafileFault::BadOutput},
        {"RasterOneByteOver",             writes("over", oneOver),             PixelSize{40, 20}, MetafileFault::BadOutput},
        // Whole and of its own size, but not of the size it was asked for.
        {"RasterOfAnotherSize",           writes("turned", RasterFile(20, 40, DistinctPixels())), PixelSize{40, 20},
         MetafileFault::BadOutput},
        {"RasterOfNoWidth",               writes("narrow", RasterFile(0, 20, {})), std::nullopt, MetafileFault::BadOutput},
        // Whole and of its own size, with no size asked for, but past the pixel limit.
        {"RasterWiderThanTheLimit",
         writes("wide", RasterFile(kMaxMetafilePixels + 1, 1, std::vector<QRgb>(kMaxMetafilePixels + 1))),
         std::nullopt, MetafileFault::BadOutput},
        // A header that claims the largest picture, without its pixels: refused by the
        // file's size, before 64 MiB are set aside for it.
        {"LargestHeaderWithoutPixels",    writes("claims", RasterFile(4096, 4096, {})), std::nullopt,
         MetafileFault::BadOutput},
        {"WritesALinkInsteadOfARaster",   "ln -s " + raster + " out.raster",   PixelSize{40, 20}, MetafileFault::BadOutput},
        {"WritesAPipeInsteadOfARaster",   "mkfifo out.raster",                 PixelSize{40, 20}, MetafileFault::BadOutput},
        // The system stops a writer that goes on past the limit.
        {"WritesOnPastTheLimit",          "head -c 1000000 /dev/zero > out.raster", PixelSize{40, 20},
         MetafileFault::ConverterFailed},
    };
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"/>)";
    for (const RendererFaultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const ScopedRenderer renderer(WriteScript(folder, c.name, c.script), limits);
        ExpectFault<MetafileError>([&] { DrawSvg(svg, RasterRequest{std::nullopt, c.size, ""}); }, c.fault);
    }
}

TEST(MetafileRenderer, WritesNoRasterThroughALinkTheConverterLeft)
{
    TempDir folder;
    const std::string victim = folder.File("victim");
    std::ofstream(victim) << "keep";
    const ScopedConverter converter(
        MetafileFormat::Emf,
        WriteScript(folder, "converter",
                    "printf '%s' '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>' > out.svg\n"
                    "ln -s " + victim + " out.raster"));
    ExpectFault<MetafileError>([] { DrawMetafile(MetafileFormat::Emf, EmfBytes().Build(), {}); },
                               MetafileFault::ConverterFailed);
    EXPECT_EQ(ReadText(victim), "keep");
}

TEST(MetafileRenderer, ReportsAMissingRendererBeforeStartingTheConverter)
{
    TempDir folder;
    const std::string ranMark = folder.File("converter-ran");
    const ScopedConverter converter(MetafileFormat::Emf, WriteScript(folder, "converter", ": > " + ranMark));
    const ScopedRenderer renderer(folder.File("no-such-renderer"));
    ExpectFault<MetafileError>([] { DrawMetafile(MetafileFormat::Emf, EmfBytes().Build(), {}); },
                               MetafileFault::ConverterMissing);
    EXPECT_FALSE(std::filesystem::exists(ranMark));
}

}  // namespace
}  // namespace crossfade
