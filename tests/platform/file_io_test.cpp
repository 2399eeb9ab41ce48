#include "file_io.h"
#include "platform_error.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <unistd.h>

namespace crossfade {
namespace {

using testing::TempDir;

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
    EXPECT_TRUE(std::equal(read.begin(), read.end(), content.begin(), content.end()));

    testing::WriteFile(dir.File("empty.bmp"), {});
    EXPECT_TRUE(ReadFileBytes(dir.File("empty.bmp")).empty());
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
    const int before = OpenDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadFileBytes(c.path);
            FAIL() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::FileOpen);
            EXPECT_EQ(error.Message(), "Cannot open file \"" + c.path + "\". " + c.reason);
        }
    }
    EXPECT_EQ(OpenDescriptors(), before) << "no descriptor left open";
}

TEST(ReadFileBytes, ReportsFilesWithoutReadPermission)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads any file";
    const TempDir dir;
    const std::string path = dir.File("locked.bmp");
    testing::WriteFile(path, {'B', 'M'});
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
    const int before = OpenDescriptors();
    {
        FileWriter file("/dev/full");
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

TEST(FileWriter, KeepsWhatWasWrittenWhenAbandoned)
{
    const TempDir dir;
    const std::string path = dir.File("partial.gif");
    const int before = OpenDescriptors();
    {
        FileWriter file(path);
        file.Write(std::vector<std::uint8_t>(200'000, 7).data(), 200'000);
        // Destroyed without Close(), as when an exception unwinds past it.
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_GE(testing::ReadFile(path).size(), 65'536u) << "flushed buffers stay on disk";
}

}  // namespace
}  // namespace crossfade
