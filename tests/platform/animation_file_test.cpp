/*
 * Checks that AnimationFile collects bytes in a temporary file and gives them the wanted name only
 * at Commit, so that a drop, a refusal, a full disk or a signal leaves the folder as it was. Tests
 * that walk kTemporaryCases hold the unnamed and the named temporary file to the same
 * expectations. The usual order is to construct, write, look at the old state, commit and look at
 * the new one, with FilesIn comparing the whole folder. Where another user or a deadly signal is
 * needed, a forked child does the writing and the parent judges its exit status and what it left.
 */
#include "animation_file.h"

#include "file_io.h"
#include "full_disk.h"
#include "platform_error.h"
#include "signal_cleanup.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crossfade {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Short enough to compare whole. The same bytes also go under a .webp name, since these tests look
// only at where bytes land and never decode them.
const std::vector<std::uint8_t> kBytes{'G', 'I', 'F', '8', '9', 'a'};

// Both ways of holding the file: the tests run on tmpfs or a disk, which have unnamed files;
// the named way is what a file system without them gets.
struct TemporaryCase {
    const char* name;
    TemporaryFile temporary;
};
const TemporaryCase kTemporaryCases[] = {
    {"Unnamed", TemporaryFile::UnnamedWhereSupported},
    {"Named", TemporaryFile::Named},
};

// Lists direct entries only, a link under its own name and a subfolder as one entry. The set makes
// comparisons independent of the order in which the folder is read.
std::set<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Appends to what was written before, so a test may call it several times on one file.
void WriteAll(AnimationFile& file, const std::vector<std::uint8_t>& bytes)
{
    file.Write(bytes.data(), bytes.size());
}

TEST(AnimationFile, GivesTheNameOnlyOnCommitAndLeavesNothingElse)
{
    for (const TemporaryCase& row : kTemporaryCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("fade.gif");
        AnimationFile file(path, row.temporary);
        // Without this check, a folder that has no unnamed files would let the first case fall
        // back to a named one and test the same way twice.
        EXPECT_EQ(file.Unnamed(), row.temporary == TemporaryFile::UnnamedWhereSupported)
            << "the test's folder has no unnamed files: " << dir.Path();
        WriteAll(file, kBytes);
        EXPECT_FALSE(std::filesystem::exists(path));
        if (file.Unnamed()) {
            EXPECT_TRUE(FilesIn(dir.Path()).empty()) << "an unnamed file shows in no folder";
        } else {
            EXPECT_EQ(std::filesystem::path(file.TemporaryPath()).parent_path(), dir.Path())
                << "the same folder, so renaming is one step";
            EXPECT_TRUE(std::filesystem::exists(file.TemporaryPath()));
        }

        // The object is still alive during the checks below, so the name and the clean folder must
        // come from Commit itself and not from the destructor.
        file.Commit();
        EXPECT_EQ(ReadFile(path), kBytes);
        EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"fade.gif"}) << "no temporary file left";
    }
}

// libavformat opens the temporary file by name, for writing (O_CREAT | O_TRUNC) and, to move
// the index to the front, again for reading while it still writes through the first.
TEST(AnimationFile, TemporaryPathOpensForWritingAndReadingByName)
{
    for (const TemporaryCase& row : kTemporaryCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("fade.mp4");
        AnimationFile file(path, row.temporary);
        // O_CREAT must find the existing temporary file. If it made a second one, Commit would
        // publish a file without these bytes and the last comparison would fail.
        const int writer = ::open(file.TemporaryPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        ASSERT_GE(writer, 0) << file.TemporaryPath() << ": " << SystemErrorText(errno);
        const Descriptor writing(writer);
        ASSERT_EQ(TryWriteAll(writer, "0123456789", 10), 0);
        const int reader = ::open(file.TemporaryPath().c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0) << SystemErrorText(errno);
        const Descriptor reading(reader);
        char back[16] = {};
        // Reading from offset 2 of ten bytes gives eight. The zeroed 16-byte buffer ends the text
        // for the comparison below.
        EXPECT_EQ(::pread(reader, back, sizeof back, 2), 8);
        EXPECT_EQ(std::string(back), "23456789") << "the reader starts at the start, not where the writer is";
        // Offset 0 overwrites "01" through the first descriptor, as a late change to the start of
        // the file would. AnimationFile's own Write is never called in this test, so Commit must
        // publish what others wrote by name.
        ASSERT_EQ(TryWriteAll(writer, "AB", 2, 0), 0);
        file.Commit();
        EXPECT_EQ(ReadFile(path), (std::vector<std::uint8_t>{'A', 'B', '2', '3', '4', '5', '6', '7', '8', '9'}));
    }
}

TEST(AnimationFile, DroppedWithoutCommitLeavesNoFile)
{
    for (const TemporaryCase& row : kTemporaryCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        {
            // The inner scope ends the file's life before the folder is looked at.
            AnimationFile file(dir.File("fade.gif"), row.temporary);
            WriteAll(file, std::vector<std::uint8_t>(3 << 20, 7));  // past the buffer, so bytes reach the disk
        }
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
}

TEST(AnimationFile, KeepsAnExistingFileUntilCommitAndThenReplacesIt)
{
    for (const TemporaryCase& row : kTemporaryCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("fade.webp");
        const std::vector<std::uint8_t> old{'o', 'l', 'd'};
        WriteFile(path, old);
        ::chmod(path.c_str(), 0640);
        {
            AnimationFile dropped(path, row.temporary);
            WriteAll(dropped, kBytes);
        }
        EXPECT_EQ(ReadFile(path), old) << "a dropped file leaves the old one";

        // A second writer starts after the first was dropped, which also shows that the drop left
        // nothing in the way.
        AnimationFile file(path, row.temporary);
        WriteAll(file, kBytes);
        EXPECT_EQ(ReadFile(path), old) << "untouched while the new one is written";
        file.Commit();
        EXPECT_EQ(ReadFile(path), kBytes);
        struct stat status {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        // 0640 differs from the 0644 that a new file gets under the common umask 022, so kept
        // permissions can be told from default ones.
        EXPECT_EQ(status.st_mode & 07777, 0640u) << "the replaced file's permissions stay";
        EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"fade.webp"});
    }
}

// A write through a link reaches the file it names, as a shell's redirection does: the
// link stays, and a file it names that is missing is made.
TEST(AnimationFile, WritesThroughLinksAndKeepsThem)
{
    // Links are made in the order listed, and each target is stored exactly as written here, as
    // relative text.
    struct LinkCase {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link, target as stored
        bool targetExists;
        std::string target;  // the file written, relative to the folder
    };
    // A relative target counts from the folder of the link that holds it. In the last row link.gif
    // leads to sub/middle.gif, whose "real.gif" therefore means sub/real.gif and not a file beside
    // link.gif.
    const LinkCase kCases[] = {
        {"ToAFile", {{"link.gif", "real.gif"}}, true, "real.gif"},
        {"ToNoFile", {{"link.gif", "real.gif"}}, false, "real.gif"},
        {"ToNoFileInASubfolder", {{"link.gif", "sub/real.gif"}}, false, "sub/real.gif"},
        {"ThroughAChain", {{"link.gif", "middle.gif"}, {"middle.gif", "sub/real.gif"}}, false, "sub/real.gif"},
        {"RelativeToTheLinksFolder", {{"link.gif", "sub/middle.gif"}, {"sub/middle.gif", "real.gif"}}, false, "sub/real.gif"},
    };
    for (const LinkCase& row : kCases) {
        for (const TemporaryCase& temporary : kTemporaryCases) {
            SCOPED_TRACE(std::string(row.name) + " " + temporary.name);
            const TempDir dir;
            // The subfolder is there in each row, so at most the file itself is missing, never its
            // folder.
            std::filesystem::create_directory(dir.Path() / "sub");
            for (const auto& [link, target] : row.links)
                std::filesystem::create_symlink(target, dir.Path() / link);
            if (row.targetExists)
                WriteFile(dir.File(row.target), {'o', 'l', 'd'});
            AnimationFile file(dir.File("link.gif"), temporary.temporary);
            // Path gives the file at the end of the links, not the name passed in.
            EXPECT_EQ(file.Path(), dir.File(row.target));
            WriteAll(file, kBytes);
            file.Commit();
            // Renaming the temporary file over link.gif would turn the link into an ordinary file.
            // Each link in a chain must survive with its stored target unchanged.
            for (const auto& [link, target] : row.links) {
                EXPECT_TRUE(std::filesystem::is_symlink(dir.Path() / link)) << link;
                EXPECT_EQ(std::filesystem::read_symlink(dir.Path() / link), target);
            }
            EXPECT_EQ(ReadFile(dir.File(row.target)), kBytes);
            EXPECT_EQ(ReadFile(dir.File("link.gif")), kBytes);
        }
    }
}

// Another user's link in a shared sticky folder (/tmp) is followed only where the system
// would follow it (fs.protected_symlinks): the export decides as open() decides.
TEST(AnimationFile, FollowsAnotherUsersLinkInASharedFolderOnlyAsTheSystemWould)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: a link of another user cannot be made";
    const TempDir dir;
    ::chmod(dir.Path().c_str(), 01777);
    const std::string target = dir.File("real.gif");
    const std::string link = dir.File("link.gif");
    WriteFile(target, {'o', 'l', 'd'});
    std::filesystem::create_symlink("real.gif", link);
    // lchown changes the owner of the link itself, where chown would follow it to real.gif and
    // leave the link with root.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
    // Asks the system first, without O_CREAT or O_TRUNC so that the target keeps its old bytes.
    // The error is saved before close can change errno.
    const int opened = ::open(link.c_str(), O_WRONLY | O_CLOEXEC);
    const int openError = errno;
    const bool systemFollows = opened >= 0;
    if (opened >= 0)
        ::close(opened);
    // Either outcome passes as long as it agrees with open(). A refusal must name the link as
    // given, carry the system's reason and leave the target alone.
    try {
        AnimationFile file(link);
        WriteAll(file, kBytes);
        file.Commit();
        EXPECT_TRUE(systemFollows) << "open() refuses the link, the export followed it";
        EXPECT_EQ(ReadFile(target), kBytes);
    } catch (const PlatformError& error) {
        EXPECT_FALSE(systemFollows) << error.Message();
        EXPECT_EQ(error.Message(), "Cannot create file \"" + link + "\". " + SystemErrorText(openError));
        EXPECT_EQ(ReadFile(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// Runs `body` as an ordinary user when the test runs as root (which may write anything), in
// a child of its own; the child's exit status says whether body held. Returns false when
// there is no ordinary user to be.
bool RunAsOrdinaryUser(const std::filesystem::path& folder, bool (*body)(const std::filesystem::path&))
{
    // An ordinary user needs no child, so the body runs in this process.
    if (::geteuid() != 0)
        return body(folder);
    constexpr uid_t kNobody = 65534;
    ::chown(folder.c_str(), kNobody, kNobody);
    // Giving up root cannot be undone, so only the child does it and the test process keeps its
    // rights for later tests.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because after setuid the process may no longer change it. _exit
        // skips the exit handlers and buffered output the child inherited from the test process.
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(3);
        ::_exit(body(folder) ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // Status 3 for a failed change of user, status 1 for a body that did not hold and death by a
    // signal all count as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Returns a bool instead of using EXPECT, because a failure recorded in the forked child would not
// reach the parent's test result.
bool RefusesAReadOnlyFile(const std::filesystem::path& folder)
{
    const std::string path = (folder / "fade.gif").string();
    WriteFile(path, {'o', 'l', 'd'});
    ::chmod(path.c_str(), 0444);
    try {
        // The user owns the file and may write to the folder, so a rename over it would work. The
        // refusal must come from the constructor, before any byte is written.
        AnimationFile file(path);
        return false;
    } catch (const PlatformError& error) {
        // The single entry left in the folder shows that the refusal left no temporary file
        // behind.
        return error.Kind() == ErrorKind::FileCreate &&
               error.Message() == "Cannot create file \"" + path + "\". Permission denied" &&
               ReadFile(path) == std::vector<std::uint8_t>{'o', 'l', 'd'} && FilesIn(folder).size() == 1;
    }
}

// cp and a shell's redirection refuse a file the user may not write, even where the folder
// would let it be replaced; root may write it with them, and with the export.
TEST(AnimationFile, RefusesAFileTheUserMayNotWriteAndLetsRootReplaceIt)
{
    const TempDir dir;
    ::chmod(dir.Path().c_str(), 0777);
    EXPECT_TRUE(RunAsOrdinaryUser(dir.Path(), RefusesAReadOnlyFile));

    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: what root may do is not seen";
    // A folder of its own, since the first one now belongs to the ordinary user and already holds
    // a read-only fade.gif.
    const TempDir rootDir;
    const std::string path = rootDir.File("fade.gif");
    WriteFile(path, {'o', 'l', 'd'});
    ::chmod(path.c_str(), 0444);
    AnimationFile file(path);
    WriteAll(file, kBytes);
    file.Commit();
    EXPECT_EQ(ReadFile(path), kBytes);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Root's replacement keeps even the read-only mode of the file it replaces.
    EXPECT_EQ(status.st_mode & 07777, 0444u);
}

TEST(AnimationFile, GivesEveryWriterATemporaryFileOfItsOwn)
{
    for (const TemporaryCase& row : kTemporaryCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("fade.mp4");
        // Both must be alive at once, since a clash over one temporary name could only show while
        // the first still holds it.
        AnimationFile first(path, row.temporary);
        AnimationFile second(path, row.temporary);
        EXPECT_NE(first.TemporaryPath(), second.TemporaryPath());
    }
}

TEST(AnimationFile, PatchesBytesWrittenEarlier)
{
    const TempDir dir;
    const std::string path = dir.File("fade.webp");
    AnimationFile file(path);
    WriteAll(file, {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W'});
    EXPECT_EQ(file.Size(), 9u);
    const std::uint8_t size[4] = {1, 0, 0, 0};
    // Replaces the four zeros at offsets 4 to 7 without moving the place where the next Write
    // goes, so 'E' lands after 'W' at offset 9.
    file.WriteAt(4, size, sizeof size);
    WriteAll(file, {'E'});
    file.Commit();
    EXPECT_EQ(ReadFile(path), (std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 1, 0, 0, 0, 'W', 'E'}));
}

// The path is the name handed to the constructor, and the reason is the text that must follow it
// in the message.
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
    // Following this link never ends, which the system reports as ELOOP.
    std::filesystem::create_symlink("loop.gif", dir.Path() / "loop.gif");
    // A missing target is normally created, but not the folder it should lie in, so this link must
    // be refused.
    std::filesystem::create_symlink("missing/fade.gif", dir.Path() / "to-missing-folder.gif");
    // Permission bits do not stop root: a sysfs folder takes no new files from anyone.
    std::filesystem::create_directory_symlink("/sys/kernel", dir.Path() / "sysfs");
    const std::string unwritable = (dir.Path() / "sysfs" / "fade.gif").string();
    // O_EXCL asks for a new file, which sysfs has to refuse. The error is measured instead of
    // written down, so the expected reason fits whoever runs the test.
    const int probe = ::open((dir.Path() / "sysfs" / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_LT(probe, 0) << "the sysfs folder took a file: the test's setup does not work here";
    const int unwritableError = errno;

    const RefusalCase kCases[] = {
        {"MissingFolder", dir.File("missing/fade.gif"), SystemErrorText(ENOENT)},
        {"UnwritableFolder", unwritable, SystemErrorText(unwritableError)},
        {"NameOfAFolder", dir.File("folder.gif"), SystemErrorText(EISDIR)},
        {"NameOfAPipe", dir.File("pipe.gif"), std::string(kNotRegularFileText)},
        {"LinkToItself", dir.File("loop.gif"), SystemErrorText(ELOOP)},
        {"LinkIntoAMissingFolder", dir.File("to-missing-folder.gif"), SystemErrorText(ENOENT)},
    };
    for (const TemporaryCase& temporary : kTemporaryCases) {
        for (const RefusalCase& row : kCases) {
            SCOPED_TRACE(std::string(row.name) + " " + temporary.name);
            try {
                AnimationFile file(row.path, temporary.temporary);
                // ADD_FAILURE does not end the test, so the other rows still run.
                ADD_FAILURE() << "made " << file.TemporaryPath();
            } catch (const PlatformError& error) {
                EXPECT_EQ(error.Kind(), ErrorKind::FileCreate);
                // The message carries the name as given, not the place a link leads to, so users
                // recognise what they typed.
                EXPECT_EQ(error.Message(), "Cannot create file \"" + row.path + "\". " + row.reason);
            }
        }
    }
    // After all twelve attempts only the entries made during setup remain.
    EXPECT_EQ(FilesIn(dir.Path()),
              (std::set<std::string>{"folder.gif", "pipe.gif", "loop.gif", "to-missing-folder.gif", "sysfs"}));
}

TEST(AnimationFile, ReportsAFullDiskAsAWriteErrorOfTheFileAndLeavesNoFile)
{
    for (const TemporaryCase& row : kTemporaryCases) {
        SCOPED_TRACE(row.name);
        const TempDir dir;
        const std::string path = dir.File("fade.gif");
        {
            AnimationFile file(path, row.temporary);
            // Declared after the file, so the limit is lifted before the file is destroyed at the
            // end of the scope.
            const testing::FullDiskAfter fullDisk(4096);
            try {
                // 2 MiB against a limit of 4096 bytes. The error may surface in Write or in
                // Commit, as both stand in the try block, and it must name the final path and not
                // the temporary one.
                WriteAll(file, std::vector<std::uint8_t>(2 << 20, 1));
                file.Commit();
                FAIL() << "the write went through";
            } catch (const PlatformError& error) {
                EXPECT_EQ(error.Kind(), ErrorKind::FileWrite);
                // The limit's EFBIG stands in for a full disk's ENOSPC.
                EXPECT_EQ(error.Message(), "Cannot write file \"" + path + "\". " + SystemErrorText(EFBIG));
            }
        }
        EXPECT_TRUE(FilesIn(dir.Path()).empty());
    }
}

// Waits up to ten seconds for a byte from the child; false when none came.
bool AwaitReady(int pipe)
{
    // If the child dies early and the parent has closed its own writing end, poll reports the
    // hang-up at once and read returns 0, so the answer is false without the full wait.
    pollfd ready{pipe, POLLIN, 0};
    char byte = 0;
    return ::poll(&ready, 1, 10000) == 1 && ::read(pipe, &byte, 1) == 1;
}

// A process writing an animation is ended by each signal that ends programs: Ctrl+C, Ctrl+\,
// a closed terminal, a shutdown, and SIGKILL where the file is unnamed (a named file cannot
// outlive SIGKILL; that is what unnamed files are for). The process still ends as killed by
// the signal.
TEST(AnimationFile, LeavesNoFileWhenKilled)
{
    struct KillCase {
        const char* name;
        int signalNumber;
    };
    const KillCase kSignals[] = {
        {"Interrupt", SIGINT}, {"Quit", SIGQUIT}, {"HangUp", SIGHUP}, {"Terminate", SIGTERM}, {"Kill", SIGKILL},
    };
    for (const TemporaryCase& temporary : kTemporaryCases) {
        for (const KillCase& row : kSignals) {
            if (row.signalNumber == SIGKILL && temporary.temporary == TemporaryFile::Named)
                continue;
            SCOPED_TRACE(std::string(row.name) + " " + temporary.name);
            const TempDir dir;
            const std::string path = dir.File("fade.gif");
            // An old file under the wanted name shows that a killed writer neither replaces nor
            // removes it.
            WriteFile(path, {'o', 'l', 'd'});
            int ready[2];
            ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
            const pid_t child = ::fork();
            if (child == 0) {
                const rlimit noCore{0, 0};
                ::setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's default action would leave one
                // Installed before the file is made, so there is no moment at which a signal finds
                // a temporary file without the cleanup.
                InstallSignalCleanup();
                // An exception must not leave this block, or the child would go on running the
                // parent's tests.
                try {
                    AnimationFile file(path, temporary.temporary);
                    WriteAll(file, std::vector<std::uint8_t>(3 << 20, 7));  // past the buffer
                    // A wrong kind of temporary file ends the child before it sends its byte,
                    // which the parent sees as not ready.
                    if (file.Unnamed() != (temporary.temporary == TemporaryFile::UnnamedWhereSupported))
                        ::_exit(3);
                    ::write(ready[1], "r", 1);
                    // Stays here until the signal ends the process, so the file's destructor never
                    // runs and cannot be what cleans up.
                    for (;;)
                        ::pause();
                } catch (...) {
                    ::_exit(2);
                }
            }
            ::close(ready[1]);
            // The byte arrives only after 3 MiB were written, so the signal hits a file in
            // progress. A child that is not ready gets SIGKILL, so the wait below cannot hang.
            const bool wasReady = AwaitReady(ready[0]);
            ::close(ready[0]);
            ::kill(child, wasReady ? row.signalNumber : SIGKILL);
            int status = 0;
            // Collects the child before wasReady is checked, so a failed start leaves no zombie.
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(wasReady) << "the child did not start writing; status " << status;
            // A handler that cleaned up and then called exit would fail here, since a parent such
            // as a shell must see death by the signal.
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signalNumber) << "status " << status;
            EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{"fade.gif"});
            EXPECT_EQ(ReadFile(path), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        }
    }
}

}  // namespace
}  // namespace crossfade
