/*
 * Converts paths between the bytes the file system uses and the text Qt shows. Decoding can lose
 * bytes, so the way back rebuilds a path from left to right and searches a folder for each part
 * that shows a replacement character. Each part found extends the byte path in which the next one
 * is looked up.
 */
#include "file_system_path.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QUrl>

#include <dirent.h>
#include <memory>
#include <optional>

namespace crossfade {
namespace {

constexpr QChar kReplacementCharacter(0xFFFD);

struct DirectoryCloser {
    void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

// The entry of `folder` (bytes; empty for the working folder) that Qt shows as `shown`, when
// exactly one is.
std::optional<std::string> EntryShownAs(const std::string& folder, const QString& shown)
{
    const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!directory)
        return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(directory.get())) {
        if (QFile::decodeName(entry->d_name) != shown)
            continue;
        if (found)
            return std::nullopt;  // two names that show alike: neither is more the one meant
        // Copied into a string, because the next readdir may overwrite the entry.
        found = entry->d_name;
    }
    return found;
}

}  // namespace

QString DisplayedPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string FileSystemPath(const QString& path)
{
    if (!path.contains(kReplacementCharacter))
        return QFile::encodeName(path).toStdString();
    std::string bytes;
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // The folder is taken before the separator is added. For "/a/b" the parts are "", "a" and
        // "b", looked up in "", "/" and "/a"; a relative path starts in the working folder.
        const std::string folder = i == 0 ? std::string() : (bytes.empty() ? std::string("/") : bytes);
        if (i > 0)
            bytes += '/';
        std::optional<std::string> entry;
        if (part.contains(kReplacementCharacter))
            entry = EntryShownAs(folder, part);
        bytes += entry ? *entry : QFile::encodeName(part).toStdString();
    }
    return bytes;
}

std::string LocalFilePath(const QUrl& url)
{
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and "%FF" becomes the
    // single byte 0xFF without passing through UTF-8.
    std::string path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        path = "//" + QFile::encodeName(host).toStdString() + path;
    return path;
}

}  // namespace crossfade
