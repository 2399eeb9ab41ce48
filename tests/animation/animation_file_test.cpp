/*
 * Drives AnimationFile against real temporary folders: bytes go to a temporary file beside the
 * target, and the requested name changes only on Commit. Most tests construct, write, commit and
 * read the disk back; the others leave the scope without Commit, or make the construction or the
 * writing fail. Listing the folder afterwards shows whether a temporary file stayed behind.
 */
#include "animation_file.h"

#include "animation_fixtures.h"
#include "file_io.h"
#include "full_disk.h"
#include "platform_error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crossfade {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
using test::FilesIn;

// Only a signature, not a whole picture: the tests compare bytes and never decode them.
const std::vector<std::uint8_t> kBytes{'G', 'I', 'F', '8', '9', 'a'};

void WriteAll(AnimationFile& file, const std::vector<std::uint8_t>& bytes)
{
    file.Write(bytes.data(), bytes.size());
}

TEST(AnimationFile, WritesBesideTheNameAndGivesTheNameOnlyOnCommit)
{
    const TempDir dir;
    const std::string path = dir.File("fade.gif");
    AnimationFile file(path);
    EXPECT_EQ(std::filesystem::path(file.TemporaryPath()).parent_path(), dir.Path()) << "the same folder, so renaming is one step";
    WriteAll(file, kBytes);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(std::filesystem::exists(file.TemporaryPath()));

    file.Commit();
    EXPECT_EQ(ReadFile(path), kBytes);
    EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"fade.gif"}) << "no temporary file left";
}

TEST(AnimationFile, DroppedWithoutCommitLeavesNoFile)
{
    const TempDir dir;
    {
        // The inner block ends the file's life before the folder is listed, as the cleanup happens
        // on destruction.
        AnimationFile file(dir.File("fade.gif"));
        WriteAll(file, std::vector<std::uint8_t>(3 << 20, 7));  // past the buffer, so bytes reach the disk
    }
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

TEST(AnimationFile, KeepsAnExistingFileUntilCommitAndThenReplacesIt)
{
    const TempDir dir;
    const std::string path = dir.File("fade.webp");
    const std::vector<std::uint8_t> old{'o', 'l', 'd'};
    WriteFile(path, old);
    ::chmod(path.c_str(), 0640);
    {
        AnimationFile dropped(path);
        WriteAll(dropped, kBytes);
    }
    EXPECT_EQ(ReadFile(path), old) << "a dropped file leaves the old one";

    AnimationFile file(path);
    WriteAll(file, kBytes);
    EXPECT_EQ(ReadFile(path), old) << "untouched while the new one is written";
    file.Commit();
    EXPECT_EQ(ReadFile(path), kBytes);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds. 0640 differs from the 0644 a new
    // file commonly gets, so a match shows the mode was carried over.
    EXPECT_EQ(status.st_mode & 07777, 0640u) << "the replaced file's permissions stay";
}

TEST(AnimationFile, ReplacesTheFileALinkNamesAndKeepsTheLink)
{
    const TempDir dir;
    const std::string target = dir.File("real.gif");
    const std::string link = dir.File("link.gif");
    WriteFile(target, {'o', 'l', 'd'});
    std::filesystem::create_symlink(target, link);
    AnimationFile file(link);
    WriteAll(file, kBytes);
    file.Commit();
    // Renaming onto the link's own name would replace the link, so the target has to be resolved
    // first.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadFile(target), kBytes);
}

TEST(AnimationFile, GivesEveryWriterATemporaryFileOfItsOwn)
{
    const TempDir dir;
    const std::string path = dir.File("fade.mp4");
    AnimationFile first(path);
    // Both writers are alive at once and neither has committed, so a name derived from the path
    // alone would clash here.
    AnimationFile second(path);
    EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
}

TEST(AnimationFile, PatchesBytesWrittenEarlier)
{
    const TempDir dir;
    const std::string path = dir.File("fade.webp");
    AnimationFile file(path);
    WriteAll(file, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W'});
    EXPECT_EQ(file.Size(), 9u);
    const std::uint8_t size[4] = {1, 0, 0, 0};
    file.WriteAt(4, size, sizeof size);
    // Appending after the patch shows that WriteAt leaves the end position alone: 'E' must land at
    // offset 9, not at offset 8 where the patch stopped.
    WriteAll(file, {'E'});
    file.Commit();
    EXPECT_EQ(ReadFile(path), (std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'E'}));
}

// One refused path: the label shown on failure, the path as given, and the text that must end the
// message.
struct RefusalCase {
    const char* name;
    std::string path;
    std::string reason;
};

TEST(AnimationFile, RefusesAPlaceItCannotWriteWithTheGivenName)
{
    const TempDir dir;
    std::filesystem::create_directory(dir.Path() / "folder.gif");
    ::mkfifo(dir.File("pipe.gif").c_str(), 0600);
    // Permission bits do not stop root: a sysfs folder takes no new files from anyone.
    std::filesystem::create_directory_symlink("/sys/kernel", dir.Path() / "sysfs");
    const std::string unwritable = (dir.Path() / "sysfs" / "fade.gif").string();
    // Tries the same folder directly to learn which error this system gives, since that may differ
    // between users and kernels.
    const int probe = ::open((dir.Path() / "sysfs" / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_LT(probe, 0) << "the sysfs folder took a file: the test's setup does not work here";
    // Kept at once, because later calls may overwrite errno.
    const int unwritableError = errno;

    const RefusalCase kCases[] = {
        {"MissingFolder", dir.File("missing/fade.gif"), SystemErrorText(ENOENT)},
        {"UnwritableFolder", unwritable, SystemErrorText(unwritableError)},
        {"NameOfAFolder", dir.File("folder.gif"), SystemErrorText(EISDIR)},
        {"NameOfAPipe", dir.File("pipe.gif"), std::string(kNotRegularFileText)},
    };
    for (const RefusalCase& row : kCases) {
        SCOPED_TRACE(row.name);
        try {
            AnimationFile file(row.path);
            // A non-fatal failure, so the remaining rows still run.
            ADD_FAILURE() << "made " << file.TemporaryPath();
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::FileCreate);
            EXPECT_EQ(error.Message(), "Cannot create file \"" + row.path + "\". " + row.reason);
        }
    }
    // Just the three entries set up above remain: no refusal left a temporary file or removed what
    // held the name.
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"folder.gif", "pipe.gif", "sysfs"}));
}

TEST(AnimationFile, ReportsAFullDiskAsAWriteErrorAndLeavesNoFile)
{
    const TempDir dir;
    {
        AnimationFile file(dir.File("fade.gif"));
        // Starts after the file is made, so creation succeeds and the writing fails. Locals are
        // destroyed in reverse order, so the simulated full disk ends before the file is dropped.
        const testing::FullDiskAfter fullDisk(4096);
        try {
            WriteAll(file, std::vector<std::uint8_t>(2 << 20, 1));
            // Inside the try as well, since buffered bytes may reach the disk only here.
            file.Commit();
            FAIL() << "the write went through";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::StreamWrite);
            EXPECT_EQ(error.Message(), "Stream write error");
        }
    }
    EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

}  // namespace
}  // namespace crossfade
