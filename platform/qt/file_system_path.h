#pragma once

#include <QString>

#include <string>

class QUrl;

namespace crossfade {

// File names are bytes, and need not be valid UTF-8. Qt shows a name as QFile::decodeName
// decodes it, with U+FFFD (the replacement character) for each byte it cannot decode, and no
// QString leads back to those bytes: where a file is opened, the program keeps the bytes.

// How Qt shows the path of bytes `path` (the labels, the dialogs): QFile::decodeName.
QString DisplayedPath(const std::string& path);

// The bytes of the file that `path`, as Qt shows a path, names: QFile::encodeName's, except
// for a part of the path that shows a replacement character. There the folder is read, and
// the one entry that Qt shows as that part is taken; when none or several are, the encoded
// part stays (and fails to open as the name it shows). So a file that Qt's own file dialog
// lists can be opened whatever bytes its name is made of.
std::string FileSystemPath(const QString& path);

// The bytes of the path of a local file's URL, as a file manager drags it: a byte that is
// not UTF-8 is percent-encoded in the URL, and QUrl::toLocalFile would decode it lossily.
// A host other than "localhost" is kept as toLocalFile keeps it ("//host/path").
std::string LocalFilePath(const QUrl& url);

}  // namespace crossfade
