/*
 * Checks reading a whole file into memory and writing one through a buffered writer, with the
 * errors each gives. The reading tests cover cancelling between blocks, a callback that sees the
 * file's start before the rest is read, and paths that cannot be opened. Reader and writer are
 * both run against the same set of pipes, sockets and devices, which they must refuse without
 * waiting. Several tests count the open descriptors before and after, so that a failure path that
 * forgets to close one shows.
 */
#include "file_io.h"
#include "platform_error.h"
#include "cancel_after.h"
#include "full_disk.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace crossfade {
namespace {

using testing::TempDir;

// Counts the entries of /proc/self/fd. The total includes "." and ".." and the descriptor opendir
// itself uses, so it is more than the number really open; since that surplus is the same on each
// call, only the difference between two calls means anything.
int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

TEST(ReadFileBytes, ReadsTheWholeFile)
{
    const TempDir dir;
    std::vector<std::uint8_t> content(3'000'000);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 131 >> 3);
    testing::WriteFile(dir.File("a.bmp"), content);
    const FileBytes read = ReadFileBytes(dir.File("a.bmp"));
    // With four iterators std::equal compares the lengths too, so a short or overlong read fails
    // as well.
    EXPECT_TRUE(std::equal(read.begin(), read.end(), content.begin(), content.end()));

    testing::WriteFile(dir.File("empty.bmp"), {});
    // An empty file is a valid result of no bytes, not an error.
    EXPECT_TRUE(ReadFileBytes(dir.File("empty.bmp")).empty());
}

// A file read with a token is read in blocks, the token looked at before each; the bytes are
// the same as without one.
TEST(ReadFileBytes, StopsAtTheNextBlockOnceCancelled)
{
    const TempDir dir;
    const std::string path = dir.File("large.bin");
    std::vector<std::uint8_t> content(40u << 20);
    // Marks one byte in every 4093 with a running number and leaves the rest zero. The odd step
    // never lines up with blocks of a power-of-two size, so a block put in another's place would
    // not match.
    for (std::size_t i = 0; i < content.size(); i += 4093)
        content[i] = static_cast<std::uint8_t>(i / 4093);
    testing::WriteFile(path, content);

    testing::CancelAfterLooks never;
    const FileBytes bytes = ReadFileBytes(path, {}, &never);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin(), content.end()));
    // Also makes sure the loop below is meaningful: cancelling at the third look needs a read that
    // looks at least three times.
    EXPECT_GE(never.Looks(), 3) << "40 MiB is more than one block";

    for (const int cancelAt : {1, 2, 3}) {
        SCOPED_TRACE(cancelAt);
        testing::CancelAfterLooks token(cancelAt);
        EXPECT_THROW(ReadFileBytes(path, {}, &token), WorkCancelled);
        // Exactly as many looks as it took to cancel: the read must stop at the look that says so,
        // not go on to another block.
        EXPECT_EQ(token.Looks(), cancelAt);
    }
}

TEST(ReadFileBytes, ReadsFilesThatReportNoSize)
{
    // /proc files report a size of 0 but have content: reading goes to the end regardless.
    const FileBytes status = ReadFileBytes("/proc/self/status");
    const std::string text(status.begin(), status.end());
    EXPECT_NE(text.find("Name:"), std::string::npos);
}

TEST(ReadFileBytes, ReportsFilesThatCannotBeOpened)
{
    const TempDir dir;
    struct Case {
        const char* name;
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"Missing", dir.File("missing.bmp"), "No such file or directory"},
        {"FolderMissing", dir.File("nowhere") + "/a.bmp", "No such file or directory"},
        {"Directory", dir.Path().string(), "Is a directory"},
        {"PathThroughAFile", "/proc/self/status/a.bmp", "Not a directory"},
    };
    // Linux lets a folder be opened for reading, so a row can fail after a descriptor has been
    // obtained, and that one must be closed again.
    const int before = OpenDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadFileBytes(c.path);
            // FAIL() returns from the test function rather than throwing, so it is not caught
            // below and the remaining rows are not run.
            FAIL() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::FileOpen);
            EXPECT_EQ(error.Message(), "Cannot open file \"" + c.path + "\". " + c.reason);
        }
    }
    EXPECT_EQ(OpenDescriptors(), before) << "no descriptor left open";
}

// Things a path can name that are not regular files, each made in `dir`: a pipe (whose
// opening waits for a writer unless it is opened without blocking), devices, a socket, and a
// link to a pipe.
struct NotAFile {
    const char* name;
    std::string path;
};

std::vector<NotAFile> NotRegularFiles(const TempDir& dir)
{
    const std::string pipe = dir.File("pipe.bmp");
    if (::mkfifo(pipe.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    std::filesystem::create_symlink(pipe, dir.File("link-to-pipe.bmp"));
    const std::string socketPath = dir.File("socket.bmp");
    // Binding is what creates the socket's file. The address starts zeroed and at most its size
    // less one is copied, so the path in it always ends in a zero.
    const int socketDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (socketDescriptor < 0 || ::bind(socketDescriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot make a socket file");
    ::close(socketDescriptor);  // the file stays
    return {
        {"Pipe", pipe},
        {"LinkToAPipe", dir.File("link-to-pipe.bmp")},
        {"Socket", socketPath},
        {"EndlessDevice", "/dev/zero"},
        {"RandomDevice", "/dev/urandom"},
        // Not an empty picture: an empty picture is an empty file.
        {"NullDevice", "/dev/null"},
    };
}

TEST(ReadFileBytes, RefusesWhatIsNotARegularFileWithTheReadersMessageAtOnce)
{
    const TempDir dir;
    // Counted before the list is made, so descriptors used while making the pipe and the socket
    // must be closed again too.
    const int before = OpenDescriptors();
    for (const NotAFile& row : NotRegularFiles(dir)) {
        SCOPED_TRACE(row.name);
        try {
            // The error must carry the kind passed in here, not the FileOpen of a path that cannot
            // be opened. The null pointer means that no callback looks at the start.
            ReadFileBytes(row.path, {ErrorKind::InvalidIcon, nullptr});
            FAIL() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::InvalidIcon);
        }
    }
    EXPECT_EQ(OpenDescriptors(), before) << "no descriptor left open";
}

TEST(ReadFileBytes, LetsTheReaderLookAtTheStartBeforeTheRestIsRead)
{
    // Static, so the two lambdas can store into them without capturing anything. Each call
    // overwrites what the last one left.
    static std::vector<std::uint8_t> seenStart;
    static std::uint64_t seenSize = 0;
    const auto refuse = [](std::span<const std::uint8_t> start, std::uint64_t fileSize) {
        seenStart.assign(start.begin(), start.end());
        seenSize = fileSize;
        throw PlatformError::Of(ErrorKind::InvalidBitmap);
    };
    const auto accept = [](std::span<const std::uint8_t> start, std::uint64_t fileSize) {
        seenStart.assign(start.begin(), start.end());
        seenSize = fileSize;
    };
    const TempDir dir;

    // A gibibyte file (sparse, so it costs no disk) refused from its start: were the rest
    // read, the process would take that much memory.
    const std::string large = dir.File("large.bmp");
    testing::WriteFile(large, {'X', 'Y'});
    std::filesystem::resize_file(large, std::uint64_t{1} << 30);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the highest use so far, in kilobytes on Linux, and never falls. The difference
    // below is therefore growth past the earlier peak: 64 * 1024 allows 64 MiB, where reading the
    // whole file would need 1024 MiB.
    const long peakBefore = usage.ru_maxrss;
    EXPECT_THROW(ReadFileBytes(large, {ErrorKind::InvalidBitmap, refuse}), PlatformError);
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - peakBefore, 64 * 1024) << "kilobytes taken";
    // Two bytes were written but a full start is seen: the gap left by resizing reads as zeros and
    // counts as content.
    ASSERT_EQ(seenStart.size(), kFileStartBytes);
    EXPECT_EQ(seenStart[0], 'X');
    EXPECT_EQ(seenSize, std::uint64_t{1} << 30);

    // A file shorter than the start is given whole, with its own size.
    std::vector<std::uint8_t> content(5000);
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<std::uint8_t>(i * 7);
    // Nothing, less than a start, exactly one start, and the whole content. The slices below stay
    // in range only while kFileStartBytes is no more than the 5000 bytes of `content`.
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, kFileStartBytes, std::size_t{5000}}) {
        SCOPED_TRACE(size);
        const std::string path = dir.File("small" + std::to_string(size) + ".bmp");
        testing::WriteFile(path, std::vector<std::uint8_t>(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(size)));
        // The start given to the callback must also be in the result: the bytes are compared from
        // the very first one.
        const FileBytes read = ReadFileBytes(path, {ErrorKind::InvalidBitmap, accept});
        EXPECT_TRUE(std::equal(read.begin(), read.end(), content.begin(), content.begin() + static_cast<std::ptrdiff_t>(size)));
        EXPECT_EQ(read.size(), size);
        EXPECT_EQ(seenStart.size(), std::min(size, kFileStartBytes));
        EXPECT_EQ(seenSize, size);
    }
}

TEST(ReadFileBytes, ReportsFilesWithoutReadPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    const TempDir dir;
    const std::string path = dir.File("locked.bmp");
    testing::WriteFile(path, {'B', 'M'});
    // Mode 0 shuts out the owner as well. The file can still be deleted afterwards, since that
    // depends on the folder's permissions.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    try {
        ReadFileBytes(path);
        FAIL() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.Message(), "Cannot open file \"" + path + "\". Permission denied");
    }
}

TEST(FileWriter, ReportsAFullDiskAtTheLatestOnClose)
{
    // Small writes stay in the buffer; the failure then surfaces when it is flushed.
    const TempDir dir;
    const int before = OpenDescriptors();
    {
        // Declared before the writer and so destroyed after it: the writer's destructor also runs
        // while this is in force.
        const testing::FullDiskAfter fullDisk(1);
        FileWriter file(dir.File("1.gif"));
        // Outside the try, so an error thrown here would fail the test: for two bytes it has to
        // come from Close().
        file.Write("BM", 2);
        try {
            file.Close();
            FAIL() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::StreamWrite);
        }
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(FileWriter, WritesRegularFilesOnlyAndNeverWaitsOnAPipe)
{
    const TempDir dir;
    const int before = OpenDescriptors();
    for (const NotAFile& row : NotRegularFiles(dir)) {
        SCOPED_TRACE(row.name);
        try {
            // The constructor itself must refuse. Opening a pipe for writing normally waits for a
            // reader, and /dev/null would take any write without complaint, so neither could be
            // left to a later write to find.
            FileWriter file(row.path);
            FAIL() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::FileCreate);
            EXPECT_EQ(error.Message(), "Cannot create file \"" + row.path + "\". Not a regular file");
        }
    }
    EXPECT_EQ(OpenDescriptors(), before) << "no descriptor left open";
}

TEST(FileWriter, KeepsWhatWasWrittenWhenAbandoned)
{
    const TempDir dir;
    const std::string path = dir.File("partial.gif");
    const int before = OpenDescriptors();
    {
        FileWriter file(path);
        // The temporary vector lives until the end of this statement, so its pointer is good for
        // the whole call.
        file.Write(std::vector<std::uint8_t>(200'000, 7).data(), 200'000);
        // Destroyed without Close(), as when an exception unwinds past it.
    }
    EXPECT_EQ(OpenDescriptors(), before);
    // Only a lower bound: of the 200,000 bytes, those still in the buffer when the writer ended
    // need not have reached the disk.
    EXPECT_GE(testing::ReadFile(path).size(), 65'536u) << "flushed buffers stay on disk";
}

}  // namespace
}  // namespace crossfade
