/*
 * Calls RunFramesCommand inside the test process and checks the exit status, the text put on both
 * output streams and the files left on disk. RunCommand gathers status and texts into an Outcome,
 * which the tests compare with tables of cases, usually in a temporary folder. Two tests call
 * RunFramesCommand directly, because one needs output streams that fail and the other must arm an
 * allocation failure right before the call. Expected frames are computed by the blending engine
 * itself through SampleFrame, so the tests follow the engine rather than stored pictures.
 */
#include "allocation_failure.h"
#include "animation_fixtures.h"
#include "blend.h"
#include "bmp_reader.h"
#include "bmp_writer.h"
#include "crossfade_frames.h"
#include "encode_bmp.h"
#include "frame_export.h"
#include "frames_command.h"
#include "picture_files.h"
#include "picture_scale.h"
#include "platform_error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <streambuf>

namespace crossfade {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

// What one call leaves behind besides files. The status is 0 for a finished run, help or version,
// 1 for a run that failed, and 2 for a command line that was not understood.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Progress is off unless asked for, so `err` normally holds nothing but the message and can be
// compared whole. With progress on, the bar is written to `err` too, ahead of the message.
Outcome RunCommand(std::vector<std::string> arguments, bool progress = false)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunFramesCommand(arguments, out, err, progress);
    return {status, out.str(), err.str()};
}

// Lists one level, folders included, so a folder that stands in a frame's place is counted by its
// name. A set is returned because the order of a directory listing is unspecified. A folder that
// does not exist throws.
std::set<std::string> FilesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The pixel format decides how the command reads the file back: the allocation test relies on
// 24-bit files being used in place and 16-bit ones being read into memory.
void WritePicture(const std::string& path, int width, int height, TPixelFormat format = TPixelFormat::pf24bit)
{
    testing::WriteFile(path, EncodeBmp(TBitmap(width, height, format, 0x40)));
}

// The working folder, for a test that needs relative paths; restored afterwards.
class WorkingFolder {
public:
    // The member initializer runs before the body, so the old folder is saved before it is left.
    // The working folder belongs to the whole process, so nothing else may depend on it while this
    // object lives.
    explicit WorkingFolder(const fs::path& folder) : m_previous(fs::current_path()) { fs::current_path(folder); }
    ~WorkingFolder() { fs::current_path(m_previous); }
    // A copy would restore the folder a second time, at a moment of its own.
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    fs::path m_previous;
};

const std::string kPicture1 = CROSSFADE_SAMPLES_DIR "/picture1.bmp";
const std::string kPicture2 = CROSSFADE_SAMPLES_DIR "/picture2.bmp";
// A file that exists and can be opened but is refused as a bitmap, which separates the "not valid"
// message from the "cannot open" one.
const std::string kBadPlanes = CROSSFADE_BMPSUITE_DIR "/b/badplanes.bmp";
// The second line of a usage error. A failed run, with status 1, does not print it.
const std::string kTryHelp = "Try 'crossfade-frames --help' for more information.\n";

// Frame n of the two sample pictures, as the engine blends it.
std::vector<std::uint8_t> SampleFrame(int frameNumber)
{
    // The frame takes the first picture's size, which fits the samples: the runs below report 320
    // x 240 pixels for them.
    TBitmap first;
    first.LoadFromFile(kPicture1);
    TBitmap second;
    second.LoadFromFile(kPicture2);
    TBitmap expected(first.Width(), first.Height(), TPixelFormat::pf24bit);
    BlendFrame(first, second, frameNumber, expected);
    return EncodeBmp(expected);
}

// The line a message ends in, as the window's error display words the message.
std::string Shown(const std::string& message)
{
    return DisplayText(message) + "\n";
}

TEST(FramesCommand, WritesTheFramesTheExportWouldSave)
{
    // With an interval of 25 the multiples 25, 50 and 75 are saved, and frames 1 and 99 come in
    // addition, which makes 5.
    const TempDir dir;
    const Outcome outcome = RunCommand({kPicture1, kPicture2, dir.Path().string(), "--every", "25"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"1.gif", "25.gif", "50.gif", "75.gif", "99.gif"}));
    EXPECT_NE(outcome.out.find("Wrote 5 frames"), std::string::npos) << outcome.out;

    // Frame 50 holds exactly the engine's blend of the two pictures.
    EXPECT_EQ(testing::ReadFile(dir.File("50.gif")), SampleFrame(50));
}

TEST(FramesCommand, SavesEveryTenthFrameByDefaultAndSixteenBitFramesWithTheEffect)
{
    const TempDir dir;
    // The default interval of 10 gives 1, then 10 to 90 in nine steps, then 99: 11 files. The
    // folder is passed with a trailing slash, which must not change where they go.
    ASSERT_EQ(RunCommand({"--effect", kPicture1, kPicture2, dir.Path().string() + "/"}).status, 0);
    EXPECT_EQ(FilesIn(dir.Path()).size(), 11u);
    // The frame is decoded as a BMP whatever its name says, and its own header must give the
    // 16-bit format.
    const TBitmap frame = ReadBmp(testing::ReadFile(dir.File("90.gif")));
    EXPECT_EQ(frame.PixelFormat(), TPixelFormat::pf16bit);
}

TEST(FramesCommand, ReportsErrorsAsTheWindowWordsThemAndKeepsWrittenFrames)
{
    const TempDir dir;
    const std::string missing = dir.File("missing.bmp");
    const std::string noFolder = dir.File("frames");
    const std::string reallyBig = CROSSFADE_BMPSUITE_DIR "/b/reallybig.bmp";
    // An empty file is a picture of 0 x 0 pixels, so a slot left empty does not by itself
    // say that its picture failed.
    const std::string empty = dir.File("empty.bmp");
    testing::WriteFile(empty, {});
    const std::set<std::string> noFrames;
    struct Case {
        const char* name;
        std::string picture1;
        std::string picture2;
        const char* blocker;  // a folder made in OUTDIR under a frame's name, or none
        std::string message;
        // Includes the blocker's name, since FilesIn counts folders. For "50.gif" that means five
        // frames written, 1 to 40, and the folder itself.
        std::set<std::string> framesKept;
    };
    const Case cases[] = {
        // The message quotes its path already: not named twice.
        {"MissingPicture", kPicture1, missing, nullptr,
         "crossfade-frames: " + Shown("Cannot open file \"" + missing + "\". " + SystemErrorText(ENOENT)),
         noFrames},
        {"NotABitmapAsPicture1", kBadPlanes, kPicture2, nullptr,
         "crossfade-frames: " + kBadPlanes + ": Bitmap image is not valid.\n", noFrames},
        {"NotABitmapAsPicture2", kPicture1, kBadPlanes, nullptr,
         "crossfade-frames: " + kBadPlanes + ": Bitmap image is not valid.\n", noFrames},
        // Picture 1 is read first.
        {"BothFail", kBadPlanes, dir.File("missing-too.bmp"), nullptr,
         "crossfade-frames: " + kBadPlanes + ": Bitmap image is not valid.\n", noFrames},
        {"EmptyPicture1ThenNotABitmap", empty, kBadPlanes, nullptr,
         "crossfade-frames: " + kBadPlanes + ": Bitmap image is not valid.\n", noFrames},
        {"TooBigToHold", kPicture1, reallyBig, nullptr,
         "crossfade-frames: " + reallyBig + ": Out of memory.\n", noFrames},
        {"FrameBlockedByAFolder", kPicture1, kPicture2, "50.gif",
         "crossfade-frames: " +
             Shown("Cannot create file \"" + noFolder + "/50.gif\". " + SystemErrorText(EISDIR)),
         {"1.gif", "10.gif", "20.gif", "30.gif", "40.gif", "50.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case and removed at its end, so frames kept after one failure are not
        // counted in the next.
        fs::create_directory(noFolder);
        // Opening a folder for writing fails with EISDIR, which stops the run at a chosen frame
        // after earlier ones have been saved.
        if (c.blocker != nullptr)
            fs::create_directory(fs::path(noFolder) / c.blocker);
        const Outcome outcome = RunCommand({c.picture1, c.picture2, noFolder});
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.message);
        // The summary belongs to a finished run; a failed one puts nothing on standard output,
        // even when frames were kept.
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(FilesIn(noFolder), c.framesKept);
        fs::remove_all(noFolder);
    }

    // The loop has removed the folder. The command does not create a missing OUTDIR, so its first
    // frame already fails, with ENOENT.
    const Outcome outcome = RunCommand({kPicture1, kPicture2, noFolder});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "crossfade-frames: " + Shown("Cannot create file \"" + noFolder + "/1.gif\". " +
                                                         SystemErrorText(ENOENT)));
}

TEST(FramesCommand, EndsTheProgressBarBeforeAMessageOnlyWhenOneIsDrawn)
{
    const TempDir dir;
    const std::string missing = dir.File("missing.bmp");
    struct Case {
        const char* name;
        std::string picture2;
        const char* blocker;
        std::string barEnd;  // how the bar ends before the message; empty: no bar at all
        std::string message;
    };
    const std::string blocked = dir.File("50.gif");
    const Case cases[] = {
        {"ErrorBeforeTheFirstFrame", missing, nullptr, "",
         "crossfade-frames: " + Shown("Cannot open file \"" + missing + "\". " + SystemErrorText(ENOENT))},
        // The bar counts the frames written: 40 was the last one before 50.
        {"ErrorAtFrameFifty", kPicture2, "50.gif", "] 40%\n",
         "crossfade-frames: " + Shown("Cannot create file \"" + blocked + "\". " + SystemErrorText(EISDIR))},
        {"NoError", kPicture2, nullptr, "] 100%\n", ""},
    };
    // The cases share one folder. Frames left by an earlier case do no harm, as a later run
    // replaces them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.blocker != nullptr)
            fs::create_directory(dir.Path() / c.blocker);
        const Outcome outcome = RunCommand({kPicture1, c.picture2, dir.Path().string()}, true);
        // Stops here if the message is not at the end: the subtraction on the next line would wrap
        // around if `err` were shorter than the message.
        ASSERT_TRUE(outcome.err.ends_with(c.message)) << outcome.err;
        const std::string bar = outcome.err.substr(0, outcome.err.size() - c.message.size());
        // An empty barEnd matches every string, so this check says nothing for the case without a
        // bar; the branch below covers it.
        EXPECT_TRUE(bar.ends_with(c.barEnd)) << bar;
        if (c.barEnd.empty())
            EXPECT_EQ(bar, "");
        else
            EXPECT_TRUE(bar.starts_with("\r[")) << bar;
        // A newline both from the bar's end and from the message's start would show up here as an
        // empty line.
        EXPECT_EQ(bar.find("\n\n"), std::string::npos) << bar;
        EXPECT_EQ(outcome.status, c.message.empty() ? 0 : 1);
        // Clears the way for the next case. remove_all takes a folder or a file and does not mind
        // if neither is there, as after the first case.
        fs::remove_all(dir.Path() / "50.gif");
    }
}

TEST(FramesCommand, RefusesAFrameThatWouldOverwriteAPictureBeforeWritingAnything)
{
    struct Case {
        const char* name;
        // Makes the pictures (in folder "out" of the test's own folder, or beside it) and
        // returns the arguments.
        std::function<std::vector<std::string>(const fs::path& root)> arrange;
        std::string frame;  // relative to the test's folder, as the message names it
        std::string message;
    };
    const Case cases[] = {
        {"SameName",
         [](const fs::path& root) {
             // The sample is copied into the folder first, so a run that failed to refuse would
             // destroy the copy and not the sample.
             fs::copy_file(kPicture1, root / "out/1.gif");
             return std::vector<std::string>{(root / "out/1.gif").string(), kPicture2, (root / "out").string()};
         },
         "out/1.gif", "Frame 1 would overwrite PICTURE1; nothing was written."},
        {"OtherSpelling",
         [](const fs::path& root) {
             fs::copy_file(kPicture2, root / "out/99.gif");
             // "./out//99.gif" and "out/" lead to the same file as "out/99.gif", though the texts
             // differ, so comparing path strings would miss it.
             return std::vector<std::string>{kPicture1, (root / "./out//99.gif").string(), (root / "out/").string()};
         },
         "out/99.gif", "Frame 99 would overwrite PICTURE2; nothing was written."},
        {"HardLink",
         [](const fs::path& root) {
             fs::copy_file(kPicture1, root / "picture.bmp");
             // A hard link has no target to resolve: both names are equally the file. Only a
             // comparison of the files' identity finds this one, and --every=25 makes sure that
             // frame 50 is among those saved.
             fs::create_hard_link(root / "picture.bmp", root / "out/50.gif");
             return std::vector<std::string>{(root / "picture.bmp").string(), kPicture2, "--every=25",
                                             (root / "out").string()};
         },
         "out/50.gif", "Frame 50 would overwrite PICTURE1; nothing was written."},
        {"FrameIsASymbolicLinkToAPicture",
         [](const fs::path& root) {
             fs::copy_file(kPicture2, root / "picture.bmp");
             // Writing to the frame's name would follow the link and replace the picture outside
             // the folder.
             fs::create_symlink(root / "picture.bmp", root / "out/20.gif");
             return std::vector<std::string>{kPicture1, (root / "picture.bmp").string(), (root / "out").string()};
         },
         "out/20.gif", "Frame 20 would overwrite PICTURE2; nothing was written."},
        {"PictureIsASymbolicLinkToAFrame",
         [](const fs::path& root) {
             fs::copy_file(kPicture1, root / "out/30.gif");
             // The link runs the other way here: the picture's path is the link and the frame's
             // name is the real file.
             fs::create_symlink(root / "out/30.gif", root / "picture.bmp");
             return std::vector<std::string>{(root / "picture.bmp").string(), kPicture2, (root / "out").string()};
         },
         "out/30.gif", "Frame 30 would overwrite PICTURE1; nothing was written."},
        {"FolderThroughASymbolicLink",
         [](const fs::path& root) {
             fs::copy_file(kPicture2, root / "out/10.gif");
             fs::create_directory_symlink(root / "out", root / "alias");
             // The picture is named through the real folder and the frames through the alias. The
             // message has to use the alias, because that is how OUTDIR was given.
             return std::vector<std::string>{kPicture1, (root / "out/10.gif").string(), (root / "alias").string()};
         },
         "alias/10.gif", "Frame 10 would overwrite PICTURE2; nothing was written."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since the cases put pictures and links under names that
        // would collide.
        const TempDir dir;
        fs::create_directory(dir.Path() / "out");
        const std::vector<std::string> arguments = c.arrange(dir.Path());
        // Names and bytes are both kept, so the comparison after the run notices an added file, a
        // removed one and one rewritten in place.
        std::map<std::string, std::vector<std::uint8_t>> before;
        for (const std::string& name : FilesIn(dir.Path() / "out"))
            before[name] = testing::ReadFile(dir.File("out/" + name));
        const Outcome outcome = RunCommand(arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "crossfade-frames: " + dir.File(c.frame) + ": " + c.message + "\n");
        EXPECT_EQ(outcome.out, "");
        std::map<std::string, std::vector<std::uint8_t>> after;
        for (const std::string& name : FilesIn(dir.Path() / "out"))
            after[name] = testing::ReadFile(dir.File("out/" + name));
        // Compared inside EXPECT_TRUE so that a failure prints this short text rather than the
        // contents of every file.
        EXPECT_TRUE(after == before) << "the folder changed";
    }
}

TEST(FramesCommand, RunsWithAPictureInItsFolderThatNoFrameReplaces)
{
    struct Case {
        const char* name;
        const char* pictureName;  // in OUTDIR
        std::vector<std::string> options;
    };
    // The default interval of 10 passes over frame 2, and an interval of 25 passes over frame 20.
    // A picture under such a name is in no danger, so refusing it would be wrong.
    const Case cases[] = {
        {"NameOfAFrameNotSaved", "2.gif", {}},
        {"NameOfAFrameSavedWithAnotherInterval", "20.gif", {"--every", "25"}},
        {"OtherName", "picture.bmp", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string picture = dir.File(c.pictureName);
        fs::copy_file(kPicture1, picture);
        std::vector<std::string> arguments{picture, kPicture2, dir.Path().string()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const Outcome outcome = RunCommand(arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        // Status 0 alone would not show that the picture survived; its bytes must still equal the
        // sample it was copied from.
        EXPECT_EQ(testing::ReadFile(picture), testing::ReadFile(kPicture1));
    }

    // A copy of a picture is another file: its frame replaces it.
    const TempDir dir;
    // The run reads the sample itself, not this copy. Equal contents do not make it the same file,
    // so frame 99 may replace it.
    fs::copy_file(kPicture2, dir.Path() / "99.gif");
    const Outcome outcome = RunCommand({kPicture1, kPicture2, dir.Path().string()});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(testing::ReadFile(dir.File("99.gif")), SampleFrame(99));
}

TEST(FramesCommand, ExplainsItsUsage)
{
    const std::vector<std::string> helps[] = {
        {"--help"},
        {"-h"},
        {kPicture1, kPicture2, "out", "--help"},
        {"--hel"},  // a unique prefix of a long option stands for it ("--he" is --height too)
    };
    // Help wins even over a complete set of operands: the third row could start a run but has to
    // print the usage and nothing else.
    for (const auto& arguments : helps) {
        SCOPED_TRACE(arguments[0]);
        const Outcome help = RunCommand(arguments);
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: crossfade-frames PICTURE1 PICTURE2 [OUTDIR]")) << help.out;
        EXPECT_EQ(help.err, "");
    }

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string problem;
    };
    // Every row must be turned down while the command line is read. Limits are tried just outside
    // the range: 0 and 101 for 1 to 100, 600001 for 600000 milliseconds (600 seconds, ten
    // minutes), 65536 for 65535. Options are taken from left to right, so in "--fast --help" the
    // unknown option is reported before help is seen.
    const Case cases[] = {
        {"NoOperands", {}, "missing PICTURE1, PICTURE2 and OUTDIR"},
        {"OneOperand", {kPicture1}, "missing PICTURE2 and OUTDIR"},
        {"TwoOperands", {kPicture1, kPicture2}, "missing OUTDIR (or --animation FILE)"},
        {"NoPicturesForAnAnimation", {"--animation", "a.gif"}, "missing PICTURE1, PICTURE2"},
        {"AnimationWithoutFile", {kPicture1, kPicture2, "--animation"}, "--animation needs a file name"},
        {"AnimationOfNoName", {kPicture1, kPicture2, "--animation="}, "--animation needs a file name"},
        {"DelayZero", {kPicture1, kPicture2, "--animation", "a.gif", "--delay", "0"},
         "--delay takes milliseconds from 1 to 600000, not \"0\""},
        {"HoldPastTenMinutes", {kPicture1, kPicture2, "out", "--hold=600001"},
         "--hold takes milliseconds from 1 to 600000, not \"600001\""},
        {"DelayWithoutValue", {kPicture1, kPicture2, "out", "--delay"}, "--delay needs milliseconds from 1 to 600000"},
        {"WidthOfZero", {kPicture1, kPicture2, "--animation", "a.gif", "--width", "0"},
         "--width takes pixels from 1 to 65535, not \"0\""},
        {"HeightPastTheLargestSide", {kPicture1, kPicture2, "--animation", "a.gif", "--height=65536"},
         "--height takes pixels from 1 to 65535, not \"65536\""},
        {"WidthWithoutValue", {kPicture1, kPicture2, "--animation", "a.gif", "--width"}, "--width needs pixels from 1 to 65535"},
        {"QualityPastAHundred", {kPicture1, kPicture2, "--animation", "a.gif", "--quality", "101"},
         "--quality takes a whole number from 1 to 100, not \"101\""},
        {"QualityWithoutValue", {kPicture1, kPicture2, "--animation", "a.gif", "--quality"},
         "--quality needs a number from 1 to 100"},
        {"BackgroundNotAColour", {kPicture1, kPicture2, "out", "--background", "white"},
         "--background takes a colour as RRGGBB or #RRGGBB, not \"white\""},
        {"BackgroundTooShort", {kPicture1, kPicture2, "out", "--background=#fff"},
         "--background takes a colour as RRGGBB or #RRGGBB, not \"#fff\""},
        {"SizeWithoutAnimation", {kPicture1, kPicture2, "out", "--width", "100"},
         "--width, --height and --quality are for --animation FILE"},
        {"FourOperands", {kPicture1, kPicture2, "out", "extra"}, "extra operand \"extra\""},
        {"OptionAfterDoubleDashIsAnOperand", {kPicture1, kPicture2, "out", "--", "--effect"},
         "extra operand \"--effect\""},
        {"EveryWithoutValue", {kPicture1, kPicture2, "out", "--every"}, "--every needs a number from 1 to 100"},
        {"EveryZero", {kPicture1, kPicture2, "out", "--every", "0"},
         "--every takes a whole number from 1 to 100, not \"0\""},
        {"EveryAboveHundred", {kPicture1, kPicture2, "out", "--every=101"},
         "--every takes a whole number from 1 to 100, not \"101\""},
        {"EveryNotANumber", {kPicture1, kPicture2, "out", "--every=ten"},
         "--every takes a whole number from 1 to 100, not \"ten\""},
        {"EveryEmpty", {kPicture1, kPicture2, "out", "--every="}, "--every takes a whole number from 1 to 100, not \"\""},
        {"EveryWithTrailingText", {"--every", "5x", kPicture1, kPicture2, "out"},
         "--every takes a whole number from 1 to 100, not \"5x\""},
        {"UnknownLongOption", {kPicture1, kPicture2, "out", "--fast"}, "unknown option \"--fast\""},
        {"UnknownLongOptionWithValue", {"--fast=3", kPicture1, kPicture2, "out"}, "unknown option \"--fast\""},
        {"UnknownShortOption", {kPicture1, "-x", kPicture2, "out"}, "unknown option \"-x\""},
        {"UnknownInACluster", {"-hq", kPicture1, kPicture2, "out"}, "unknown option \"-q\""},
        {"NegativeNumberAsOperand", {kPicture1, kPicture2, "-5"}, "unknown option \"-5\""},
        {"AmbiguousPrefix", {"--e", kPicture1, kPicture2, "out"},
         "option \"--e\" is ambiguous: it could be --every or --effect"},
        {"ValueForASwitch", {"--effect=yes", kPicture1, kPicture2, "out"}, "option \"--effect\" takes no value"},
        {"ValueForHelp", {"--help=me"}, "option \"--help\" takes no value"},
        {"ErrorBeforeHelp", {"--fast", "--help"}, "unknown option \"--fast\""},
        {"EmptyOperand", {"", kPicture2, "out"}, "PICTURE1 and PICTURE2 must not be empty"},
        {"EmptyFolder", {kPicture1, kPicture2, ""}, "OUTDIR must not be empty"},
        // The line is printed as it is read: a control character cannot end it early.
        {"ControlCharacterInOption", {"--fa\x1b[2J\nst"}, "unknown option \"--fa\\x1b[2J\\nst\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunCommand(c.arguments);
        // Status 2 separates a misread command line from a failed run. A row accepted by mistake
        // would start a run and end with 0 or 1 instead.
        EXPECT_EQ(outcome.status, 2);
        // Compared whole, so a second problem reported for the same line would fail the test too.
        EXPECT_EQ(outcome.err, "crossfade-frames: " + c.problem + "\n" + kTryHelp);
        EXPECT_EQ(outcome.out, "");
    }
}

TEST(FramesCommand, PrintsItsVersion)
{
    // The second line has one operand where a run needs more. It still prints the version, so
    // missing operands must not be complained about first.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--version"}, std::vector<std::string>{kPicture1, "--version"}}) {
        SCOPED_TRACE(arguments.size());
        const Outcome outcome = RunCommand(arguments);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.out, "crossfade-frames " CROSSFADE_VERSION "\n");
        EXPECT_EQ(outcome.err, "");
    }
}

TEST(FramesCommand, TakesOptionsBeforeBetweenAndAfterTheOperands)
{
    // The result shared by all rows. An interval that was missed or misread would give another
    // set: the default of 10, for example, saves 11 files.
    const std::set<std::string> everyFifty{"1.gif", "50.gif", "99.gif"};
    struct Case {
        const char* name;
        const char* folder;  // made in the working folder
        std::vector<std::string> arguments;
    };
    // "--" ends the options, so a folder called "-frames" can be named after it. When --every is
    // given twice, the later 50 replaces the 10.
    const Case cases[] = {
        {"ValueWithEqualsAfter", "frames", {kPicture1, kPicture2, "frames", "--every=50"}},
        {"ValueAsNextArgumentFirst", "frames", {"--every", "50", kPicture1, kPicture2, "frames"}},
        {"BetweenOperands", "frames", {kPicture1, "--every", "50", kPicture2, "frames"}},
        {"UniquePrefix", "frames", {"--ev=50", kPicture1, kPicture2, "frames"}},
        {"DoubleDashBeforeOperands", "frames", {"--every=50", "--", kPicture1, kPicture2, "frames"}},
        {"OperandThatLooksLikeAnOption", "-frames", {"--every=50", kPicture1, kPicture2, "--", "-frames"}},
        {"LastValueCounts", "frames", {"--every=10", kPicture1, kPicture2, "frames", "--every", "50"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        // Declared after `dir` and so destroyed before it: the process leaves the temporary folder
        // before that object goes.
        const WorkingFolder working(dir.Path());
        fs::create_directory(c.folder);
        const Outcome outcome = RunCommand(c.arguments);
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(FilesIn(dir.Path() / c.folder), everyFifty);
        // The summary repeats the folder as it was typed, relative, rather than the full path it
        // stands for.
        EXPECT_EQ(outcome.out, std::string("Wrote 3 frames of 320 x 240 pixels to ") + c.folder + "\n");
    }
}

TEST(FramesCommand, ReadsEachCallsOptionsAfresh)
{
    // The first call stops at "-q" inside a cluster; a parser that resumed where it stopped
    // would read the "h" left over from it, in text that is gone, and print the usage.
    EXPECT_EQ(RunCommand({"-qh"}).status, 2);
    // A complete command line of its own in the same process: its result must not depend on the
    // rejected call before it.
    const Outcome outcome = RunCommand({"--version"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, "crossfade-frames " CROSSFADE_VERSION "\n");
}

// Takes nothing: every write fails at once, as on a closed descriptor.
class RejectingBuffer : public std::streambuf {
protected:
    // No put area is ever set, so the first character already comes here, and end-of-file makes
    // the stream go bad.
    int_type overflow(int_type) override { return traits_type::eof(); }
};

// Takes what fits in its buffer, then fails to pass it on, as a full disk fails the flush.
class FailingFlushBuffer : public std::streambuf {
public:
    // With a put area in place, text of up to 8192 characters is stored without an error, and the
    // failure shows only when the stream is flushed.
    FailingFlushBuffer() { setp(m_space, m_space + sizeof m_space); }

protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
    // Returning -1 makes ostream::flush() set badbit. A command that checked its stream before
    // flushing would take this output for written.
    int sync() override { return -1; }

private:
    char m_space[8192];
};

TEST(FramesCommand, FailsWhenItsOutputCannotBeWritten)
{
    const TempDir dir;
    const std::vector<std::string> commands[] = {
        {"--help"},
        {"--version"},
        {kPicture1, kPicture2, dir.Path().string()},
    };
    for (const auto& arguments : commands) {
        // The two buffers fail at different moments: one at the first character, the other not
        // before the flush. The same status and message are expected from both.
        for (const bool flushFails : {false, true}) {
            SCOPED_TRACE(arguments[0] + (flushFails ? ", flush fails" : ", writes fail"));
            RejectingBuffer rejecting;
            FailingFlushBuffer failingFlush;
            // The stream does not own its buffer, so both buffers are declared before it and
            // outlive it. The cast gives the two branches one common pointer type.
            std::ostream out(flushFails ? static_cast<std::streambuf*>(&failingFlush) : &rejecting);
            std::ostringstream err;
            // Even --help ends with 1 here: a status of 0 would claim that the text had arrived.
            EXPECT_EQ(RunFramesCommand(arguments, out, err, false), 1);
            EXPECT_EQ(err.str(), "crossfade-frames: standard output: Stream write error.\n");
        }
    }
    // The frames were written all the same.
    EXPECT_EQ(FilesIn(dir.Path()).size(), 11u);
}

TEST(FramesCommand, EscapesControlCharactersInThePathsItPrints)
{
    const TempDir dir;
    // The name holds a newline, an escape sequence that would colour a terminal's text, and a tab.
    // The string below is the same name as it must be printed, with each control character spelled
    // out in plain characters.
    const std::string hostile = "x\n\x1b[31mred\t";
    const std::string escaped = "x\\n\\x1b[31mred\\t";
    const std::string notABitmap = dir.File(hostile + ".bmp");
    fs::copy_file(kBadPlanes, notABitmap);
    const std::string folder = dir.File(hostile);
    fs::create_directory(folder);

    // The three runs cover three places where a path is printed: inside the quotes of an open
    // error, in front of a picture's error, and in the summary.
    const Outcome missing = RunCommand({kPicture1, dir.File(hostile + "missing.bmp"), folder});
    EXPECT_EQ(missing.err, "crossfade-frames: " + Shown("Cannot open file \"" + dir.File(escaped + "missing.bmp") +
                                                        "\". " + SystemErrorText(ENOENT)));

    const Outcome invalid = RunCommand({notABitmap, kPicture2, folder});
    EXPECT_EQ(invalid.err, "crossfade-frames: " + dir.File(escaped + ".bmp") + ": Bitmap image is not valid.\n");

    const Outcome written = RunCommand({kPicture1, kPicture2, folder});
    // Success shows that escaping touches the printed text alone: the frames went to the folder
    // under its real name.
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(written.out, "Wrote 11 frames of 320 x 240 pixels to " + dir.File(escaped) + "\n");
}

TEST(FramesCommand, ReportsEveryAllocationThatFailsAsOutOfMemory)
{
    struct Case {
        const char* name;
        TPixelFormat format;
        bool picturesAllocate;
    };
    // 24-bit BMP files are blended where they lie, so reading them allocates nothing; 16-bit
    // ones are read into memory and widened.
    const Case cases[] = {
        {"pictures used in place", TPixelFormat::pf24bit, false},
        {"pictures read into memory", TPixelFormat::pf16bit, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        // Small pictures, so that the run has few allocations and each run is quick: every one
        // of them fails once, in turn.
        const TempDir dir;
        const std::string picture1 = dir.File("one.bmp");
        const std::string picture2 = dir.File("two.bmp");
        // The sides differ on purpose: a frame takes the smaller of each, min(5, 4) = 4 wide and
        // min(3, 4) = 3 high, the "4 x 3" expected further down.
        WritePicture(picture1, 5, 3, row.format);
        WritePicture(picture2, 4, 4, row.format);
        const std::string folder = dir.File("frames");
        fs::create_directory(folder);

        // The set works in both directions: a message outside it fails at once, and the final
        // comparison also demands that each message in it was seen at least once.
        std::set<std::string> allowed{
            "crossfade-frames: Out of memory.\n",
            // The summary's own allocation: what cannot be put out is a failed write.
            "crossfade-frames: standard output: Stream write error.\n",
        };
        if (row.picturesAllocate) {
            allowed.insert("crossfade-frames: " + picture1 + ": Out of memory.\n");
            allowed.insert("crossfade-frames: " + picture2 + ": Out of memory.\n");
        }
        // Adds one message for each of the 11 frames saved at the default interval, which makes 13
        // in all, or 15 when the pictures allocate too.
        for (int frameNumber = kFirstFrame; frameNumber <= kLastFrame; ++frameNumber) {
            if (ShouldSaveFrame(frameNumber, 10))
                allowed.insert("crossfade-frames: " + FrameFileName(folder, frameNumber) + ": Out of memory.\n");
        }
        std::set<std::string> seen;
        std::size_t allocations = 0;
        // `allocations` is how many succeed before one fails. With 0 the first fails, with 1 the
        // second, and so on, until a run needs no more than that number and finishes untouched.
        for (;; ++allocations) {
            SCOPED_TRACE(allocations);
            ASSERT_LT(allocations, 100000u) << "the run never ends without a failed allocation";
            // Built, like the two streams, before the failure is armed, so that the test's own
            // allocations are not counted.
            const std::vector<std::string> arguments{picture1, picture2, folder};
            std::ostringstream out;
            std::ostringstream err;
            testing::FailAllocationAfter(allocations);
            const int status = RunFramesCommand(arguments, out, err, false);
            // Disarmed straight after the call, because the checks below allocate and would
            // otherwise run into the pending failure themselves.
            const bool failed = testing::StopFailingAllocations();
            // The chosen allocation was never reached, so each one the run makes has had its turn.
            // This last, undisturbed run has to succeed.
            if (!failed) {
                ASSERT_EQ(status, 0) << err.str();
                break;
            }
            // A failure the engine works around (a helper thread it cannot have) still ends well.
            if (status == 0) {
                EXPECT_EQ(err.str(), "");
                EXPECT_TRUE(out.str().starts_with("Wrote 11 frames of 4 x 3 pixels")) << out.str();
                continue;
            }
            EXPECT_EQ(status, 1);
            // Exactly one message is accepted: a second line, or half a line cut off by the
            // failure, would not be in the set.
            EXPECT_TRUE(allowed.contains(err.str())) << err.str();
            seen.insert(err.str());
        }
        // Reading a picture into memory and saving each frame allocate, and a failure there
        // names its file; the rest (the titles, the options) name none.
        EXPECT_EQ(seen, allowed);
    }
}

TEST(FramesCommand, WritesAnAnimationAloneOrBesideTheFrames)
{
    struct Case {
        const char* name;
        std::vector<std::string> extra;  // besides the pictures
        bool frames;
    };
    const TempDir dir;
    // The mixed case is deliberate: the kind of animation must be recognised from the extension
    // whatever its letters' case.
    const std::string animation = dir.File("fade.WebP");
    const Case cases[] = {
        {"AnimationAlone", {"--animation", animation, "--delay", "30", "--hold=500"}, false},
        {"AnimationAndFrames", {dir.File("out"), "--animation=" + animation, "--every", "50"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This removes the temporary folder itself along with its contents, and the next line
        // makes it again with an empty "out", so the listings below show the work of one run.
        fs::remove_all(dir.Path());
        fs::create_directories(dir.Path() / "out");
        std::vector<std::string> arguments{kPicture1, kPicture2};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const Outcome outcome = RunCommand(arguments);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_GT(fs::file_size(animation), 0u);
        // The exact list would reveal a partly written or temporary file left next to the
        // animation.
        EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"fade.WebP", "out"})) << "no file left beside it";
        EXPECT_NE(outcome.out.find("Wrote an animation of 101 frames of 320 x 240 pixels to " + animation), std::string::npos)
            << outcome.out;
        // The first case names no OUTDIR, so "out" has to stay empty. In the second, an interval
        // of 50 gives three frames.
        const std::set<std::string> frames = c.frames ? std::set<std::string>{"1.gif", "50.gif", "99.gif"}
                                                      : std::set<std::string>();
        EXPECT_EQ(FilesIn(dir.Path() / "out"), frames);
    }
}

// --width and --height scale the animation, never the frame files; the pictures are scaled
// once, so every frame of the lossless WebP is the exact blend of the scaled pictures.
TEST(FramesCommand, ScalesTheAnimationNotTheFramesExactToTheScaledPictures)
{
    const TempDir dir;
    fs::create_directories(dir.Path() / "out");
    const std::string webp = dir.File("small.webp");
    // Only the width is given: 160 is half of 320, so the height follows as half of 240, which is
    // 120. The same run saves frames, which must remain 320 x 240.
    const Outcome outcome =
        RunCommand({kPicture1, kPicture2, dir.File("out"), "--every", "50", "--animation", webp, "--width", "160"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("Wrote an animation of 101 frames of 160 x 120 pixels"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Wrote 3 frames of 320 x 240 pixels"), std::string::npos) << outcome.out;
    TBitmap frame;
    frame.LoadFromFile(dir.File("out/50.gif"));
    EXPECT_EQ(frame.Width(), 320) << "the frame files are the window's";

    TBitmap picture1;
    TBitmap picture2;
    picture1.LoadFromFile(kPicture1);
    picture2.LoadFromFile(kPicture2);
    // The engine gets the pictures already scaled. Blending at full size and scaling afterwards
    // could round differently and would not match pixel for pixel.
    CrossfadeFrames expected(ScalePicture(picture1, {160, 120}), ScalePicture(picture2, {160, 120}));
    const test::WebPAnimation animation = test::ReadWebP(webp);
    ASSERT_EQ(animation.canvases.size(), 101u);
    // NextFrame() moves the sequence on with every call, so it is called once per canvas and in
    // order. The assertion stops at the first difference.
    for (std::size_t i = 0; i < animation.canvases.size(); ++i)
        ASSERT_TRUE(test::SamePixels(animation.canvases[i], expected.NextFrame())) << "frame " << i;

    struct Case {
        const char* name;
        std::vector<std::string> size;
        int width;
        int height;
    };
    // Height 60 is a quarter of 240, so the width becomes 320 / 4 = 80. Two given sides are taken
    // as they are, even if the picture is stretched. A width of 1000 alone would enlarge it, so
    // the size stays 320 x 240.
    const Case kCases[] = {
        {"HeightKeepsTheAspect", {"--height", "60"}, 80, 60},
        {"BothStretch", {"--width", "100", "--height", "50"}, 100, 50},
        {"NeverEnlargedByOneSide", {"--width", "1000"}, 320, 240},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> arguments{kPicture1, kPicture2, "--animation", dir.File("sized.gif")};
        arguments.insert(arguments.end(), row.size.begin(), row.size.end());
        ASSERT_EQ(RunCommand(arguments).status, 0);
        const test::GifAnimation gif = test::ReadGif(dir.File("sized.gif"));
        EXPECT_EQ(gif.width, row.width);
        EXPECT_EQ(gif.height, row.height);
    }
    // The same quarter size through the MP4 writer, so the scaling is checked for all three kinds
    // of animation.
    ASSERT_EQ(RunCommand({kPicture1, kPicture2, "--animation", dir.File("sized.mp4"), "--height", "60"}).status, 0);
    EXPECT_EQ(test::ReadMp4(dir.File("sized.mp4")).width, 80);
}

TEST(FramesCommand, RefusesAnAnimationItCannotWriteLeavingNoFile)
{
    const TempDir dir;
    // The copy has an extension that an animation may have, so the refusal can come only from its
    // being a picture of this run.
    const std::string copy = dir.File("picture1.gif");
    fs::copy_file(kPicture1, copy);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;  // a part of the one line on standard error
    };
    const Case cases[] = {
        {"UnknownExtension", {kPicture1, kPicture2, "--animation", dir.File("fade.avi")}, ".gif, .webp or .mp4"},
        // The animation replaces its file whole: a picture is never it, whatever its name.
        {"PictureItself", {copy, kPicture2, "--animation", copy}, "would overwrite PICTURE1"},
        {"FolderMissing", {kPicture1, kPicture2, "--animation", dir.File("nowhere/fade.gif")}, "nowhere/fade.gif"},
        // Nor is one of the frame files: it would replace the frame, and the summary count it.
        {"OneOfTheFrames", {kPicture1, kPicture2, dir.Path().string(), "--animation", dir.File("10.gif")},
         "would overwrite frame 10; nothing was written"},
        {"AFrameSpelledOtherwise",
         {kPicture1, kPicture2, dir.Path().string(), "--every", "50", "--animation", dir.Path().string() + "/./99.gif"},
         "would overwrite frame 99"},
    };
    // The cases can share one folder because none of them may write to it: whatever one left
    // behind would fail the listing below.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunCommand(c.arguments);
        // These command lines are well formed, so even an unknown extension counts as a failed
        // run, with 1 and not the 2 of a usage error.
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        // In the rows that also ask for frames this proves the clash was found before the first
        // frame was written.
        EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"picture1.gif"}) << "nothing written";
        EXPECT_EQ(testing::ReadFile(copy), testing::ReadFile(kPicture1)) << "the picture is as it was";
    }
}

TEST(FramesCommand, ReadsPhotosOfEveryKindAsAViewerShowsThem)
{
    const TempDir dir;
    // 6 x 4 stored, shown turned (EXIF 6) as 4 x 6; the JPEG is 5 x 5: the run takes 4 x 5.
    const std::string png = dir.File("IMG_0413.png");
    testing::WriteFile(png, test::EncodePng(test::Pattern(6, 4, 4, 8), {.exif = test::ExifWithOrientation(6, false, false)}));
    const std::string jpeg = dir.File("IMG_0412.jpg");
    testing::WriteFile(jpeg, test::EncodeJpeg(test::Pattern(5, 5, 3, 8), {}));
    fs::create_directory(dir.File("frames"));
    const Outcome run = RunCommand({jpeg, png, dir.File("frames")});
    EXPECT_EQ(run.err, "");
    // The width is min(5, 4) = 4 and the height min(5, 6) = 5. If the stored 6 x 4 were used
    // without turning it, the line would read 5 x 4.
    EXPECT_EQ(run.out, "Wrote 11 frames of 4 x 5 pixels to " + dir.File("frames") + "\n");
    EXPECT_EQ(run.status, 0);
}

// Transparent parts of a photo are laid over --background (white without it): frame 1 of the
// run is picture 1 as shown over that colour.
TEST(FramesCommand, LaysTransparentPartsOverTheBackgroundGiven)
{
    const TempDir dir;
    const test::Samples withAlpha = test::Pattern(6, 4, 4, 8);
    const std::string png = dir.File("alpha.png");
    testing::WriteFile(png, test::EncodePng(withAlpha, {}));
    struct Case {
        const char* name;
        std::vector<std::string> option;
        RgbColour background;
    };
    // The digits are red, green and blue in that order: "#2060a0" gives 0x20, 0x60 and 0xA0. The
    // rows take the value with and without the hash sign, as a separate argument and after an
    // equals sign.
    const Case kCases[] = {
        {"WhiteByDefault", {}, kWhite},
        {"Given", {"--background", "#2060a0"}, RgbColour{0x20, 0x60, 0xA0}},
        {"WithoutHash", {"--background=FF0080"}, RgbColour{0xFF, 0x00, 0x80}},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        // Each row has its own folder, so the 1.gif read below cannot be one that an earlier row
        // wrote.
        const std::string out = dir.File(row.name);
        fs::create_directory(out);
        // Frame 1 is the one needed, and it is saved whatever the interval; the largest interval
        // allowed keeps the other files few.
        std::vector<std::string> arguments{png, png, out, "--every", "100"};
        arguments.insert(arguments.end(), row.option.begin(), row.option.end());
        ASSERT_EQ(RunCommand(arguments).status, 0);
        // Frame 1 blends picture 1 with itself: picture 1 as it was read.
        TBitmap frame;
        frame.LoadFromFile(out + "/1.gif");
        EXPECT_EQ(test::PixelsOf(frame).bgr, test::ExpectedPixels(withAlpha, row.background).bgr);
    }
}

TEST(FramesCommand, NamesThePhotoThatFailedAndWhatIsWrongWithIt)
{
    const TempDir dir;
    const std::string good = dir.File("good.png");
    testing::WriteFile(good, test::EncodePng(test::Pattern(6, 4, 3, 8), {}));
    test::Bytes jpeg = test::EncodeJpeg(test::Pattern(40, 40, 3, 8), {});
    // The first half is kept, so the data still begins as a JPEG and is recognised as one. The
    // error must then be about the missing rest, not about an unknown kind.
    jpeg.resize(jpeg.size() / 2);
    const std::string cut = dir.File("IMG_0412.jpg");
    testing::WriteFile(cut, jpeg);
    // The extension promises a picture and the three bytes in the file are plain text: what counts
    // is the content, not the name.
    const std::string text = dir.File("notes.heic");
    testing::WriteFile(text, {'h', 'i', '\n'});
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string err;
    };
    // The cut photo appears once in each position beside a good one, so a message that always
    // named PICTURE1 would fail the second row.
    const Case cases[] = {
        {"CutFirst", {cut, good, dir.Path().string()}, "crossfade-frames: " + cut + ": JPEG image is cut short.\n"},
        {"CutSecond", {good, cut, dir.Path().string()}, "crossfade-frames: " + cut + ": JPEG image is cut short.\n"},
        {"NoPicture", {good, text, dir.Path().string()},
         "crossfade-frames: " + text + ": Not a picture of a known kind (BMP, PNG, JPEG, WebP, TIFF, GIF, HEIF or AVIF)\n"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const Outcome run = RunCommand(row.arguments);
        EXPECT_EQ(run.err, row.err);
        EXPECT_EQ(run.status, 1);
    }
}

}  // namespace
}  // namespace crossfade
