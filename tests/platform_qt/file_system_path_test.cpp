#include "file_system_path.h"

#include "temp_dir.h"

#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace crossfade {
namespace {

const QChar kReplacement(0xFFFD);

void Touch(const std::string& path)
{
    testing::WriteFile(path, {'x'});
}

// A path as Qt shows the bytes leads back to the bytes of the file it shows, as long as one
// file of the folder shows so.
TEST(FileSystemPath, LeadsBackFromWhatQtShowsToTheFilesBytes)
{
    const testing::TempDir dir;
    const std::string root = dir.Path().string();
    std::filesystem::create_directory(root + "/folder\xe9");
    Touch(root + "/bad\xff\xfename.bmp");
    Touch(root + "/folder\xe9/in\xfe.bmp");
    Touch(root + "/twin\xff.bmp");
    Touch(root + "/twin\xfe.bmp");
    Touch(root + "/\xc3\xa9t\xc3\xa9.bmp");  // valid UTF-8: "été.bmp"

    struct Case {
        const char* name;
        std::string bytes;     // the file
        std::string expected;  // what the shown path leads to
    };
    const Case kCases[] = {
        {"ValidUtf8", root + "/\xc3\xa9t\xc3\xa9.bmp", root + "/\xc3\xa9t\xc3\xa9.bmp"},
        {"NameNotUtf8", root + "/bad\xff\xfename.bmp", root + "/bad\xff\xfename.bmp"},
        {"FolderAndNameNotUtf8", root + "/folder\xe9/in\xfe.bmp", root + "/folder\xe9/in\xfe.bmp"},
        // Two names that show alike: neither is taken, the shown text is encoded as it is.
        {"TwoNamesShowAlike", root + "/twin\xff.bmp", root + "/twin\xef\xbf\xbd.bmp"},
        {"NoSuchFile", root + "/gone\xff.bmp", root + "/gone\xef\xbf\xbd.bmp"},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const QString shown = DisplayedPath(row.bytes);
        EXPECT_EQ(shown, QFile::decodeName(QByteArray::fromStdString(row.bytes)));
        EXPECT_EQ(FileSystemPath(shown), row.expected);
    }
    EXPECT_TRUE(DisplayedPath(root + "/bad\xff\xfename.bmp").contains(kReplacement));
}

TEST(LocalFilePath, KeepsTheBytesAUrlPercentEncodes)
{
    struct Case {
        const char* name;
        const char* url;
        std::string expected;
    };
    const Case kCases[] = {
        {"Plain", "file:///tmp/a.bmp", "/tmp/a.bmp"},
        {"NotUtf8", "file:///tmp/bad%FF%FEname.bmp", "/tmp/bad\xff\xfename.bmp"},
        {"Utf8AndBlank", "file:///tmp/%C3%A9t%C3%A9%20x.bmp", "/tmp/\xc3\xa9t\xc3\xa9 x.bmp"},
        {"Localhost", "file://localhost/tmp/a.bmp", "/tmp/a.bmp"},
        {"OtherHost", "file://server/share/a.bmp", "//server/share/a.bmp"},
    };
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const QUrl url = QUrl::fromEncoded(row.url);
        ASSERT_TRUE(url.isLocalFile());
        EXPECT_EQ(LocalFilePath(url), row.expected);
    }
    // Where the name is UTF-8, the bytes are what Qt's own way gives.
    EXPECT_EQ(LocalFilePath(QUrl::fromEncoded("file://server/share/a.bmp")),
              QFile::encodeName(QUrl::fromEncoded("file://server/share/a.bmp").toLocalFile()).toStdString());
}

}  // namespace
}  // namespace crossfade
