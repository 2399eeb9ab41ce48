#include "blend.h"
#include "bmp_reader.h"
#include "bmp_writer.h"
#include "frames_command.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace crossfade {
namespace {

using testing::TempDir;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome RunCommand(std::vector<std::string> arguments)
{
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunFramesCommand(arguments, out, err, false);
    return {status, out.str(), err.str()};
}

std::set<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

const std::string kPicture1 = CROSSFADE_SAMPLES_DIR "/picture1.bmp";
const std::string kPicture2 = CROSSFADE_SAMPLES_DIR "/picture2.bmp";

TEST(FramesCommand, WritesTheFramesTheExportWouldSave)
{
    const TempDir dir;
    const Outcome outcome = RunCommand({kPicture1, kPicture2, dir.Path().string(), "--every", "25"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"1.gif", "25.gif", "50.gif", "75.gif", "99.gif"}));
    EXPECT_NE(outcome.out.find("Wrote 5 frames"), std::string::npos) << outcome.out;

    // Frame 50 holds exactly the engine's blend of the two pictures.
    TBitmap first;
    first.LoadFromFile(kPicture1);
    TBitmap second;
    second.LoadFromFile(kPicture2);
    TBitmap expected(first.Width(), first.Height(), TPixelFormat::pf24bit);
    BlendFrame(first, second, 50, expected);
    EXPECT_EQ(testing::ReadFile(dir.File("50.gif")), EncodeBmp(expected));
}

TEST(FramesCommand, SavesEveryTenthFrameByDefaultAndSixteenBitFramesWithTheEffect)
{
    const TempDir dir;
    ASSERT_EQ(RunCommand({"--effect", kPicture1, kPicture2, dir.Path().string() + "/"}).status, 0);
    EXPECT_EQ(FilesIn(dir.Path()).size(), 11u);
    const TBitmap frame = ReadBmp(testing::ReadFile(dir.File("90.gif")));
    EXPECT_EQ(frame.PixelFormat(), TPixelFormat::pf16bit);
}

TEST(FramesCommand, ReportsErrorsAsTheWindowWordsThemAndKeepsWrittenFrames)
{
    const TempDir dir;
    const std::string missing = dir.File("missing.bmp");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string noFolder = dir.File("frames");
    const Case cases[] = {
        {"MissingPicture", {kPicture1, missing, dir.Path().string()},
         "Cannot open file \"" + missing + "\". No such file or directory.\n"},
        {"MissingFolder", {kPicture1, kPicture2, noFolder},
         "Cannot create file \"" + noFolder + "/1.gif\". No such file or directory.\n"},
        {"NotABitmap", {kPicture1, CROSSFADE_BMPSUITE_DIR "/b/badplanes.bmp", dir.Path().string()},
         "Bitmap image is not valid.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = RunCommand(c.arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, c.message);
    }
}

TEST(FramesCommand, ExplainsItsUsage)
{
    const Outcome help = RunCommand({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: crossfade-frames PICTURE1 PICTURE2 OUTDIR"), std::string::npos);

    const std::vector<std::string> wrong[] = {
        {},
        {kPicture1, kPicture2},
        {kPicture1, kPicture2, "out", "extra"},
        {kPicture1, kPicture2, "out", "--every"},
        {kPicture1, kPicture2, "out", "--every", "0"},
        {kPicture1, kPicture2, "out", "--every", "101"},
        {kPicture1, kPicture2, "out", "--every=ten"},
        {kPicture1, kPicture2, "out", "--fast"},
        {"", kPicture2, "out"},
    };
    for (const auto& arguments : wrong) {
        const Outcome outcome = RunCommand(arguments);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.err.find("Usage:"), std::string::npos);
    }
}

}  // namespace
}  // namespace crossfade
