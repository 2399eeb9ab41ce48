#pragma once

#include "image.h"

#include <QImage>

#include <string>
#include <string_view>

namespace crossfade {

// A picture for a thumbnail, and how the image control draws it: icons at their own size,
// everything else fitted into the box.
struct LoadedPicture {
    QImage image;
    TImage::PictureKind kind = TImage::PictureKind::Raster;
};

// The extension of the file a path names, as written and without its dot: what follows the
// last "." of the file's name (the part after the last "/"); empty when the name has no ".",
// or ends in one. So "archive.tar.gz" gives "gz", ".hidden" gives "hidden", and "dir.d/file"
// and "name." give "".
std::string PictureExtension(std::string_view path);

// Reads the picture the user chose for a thumbnail. The extension, compared without regard
// to case, picks the reader: "bmp" (the same reader as the run's), "ico", "emf", "wmf"; any
// other, or none, throws "Unknown picture file extension (.%s)" with the extension as written,
// before the file is opened. The file is read whole (ReadFileBytes: "Cannot open file ...").
// The result is complete or not at all: every failure throws the platform's error. A BMP
// file of zero bytes gives an empty bitmap, so a null image.
LoadedPicture LoadPicture(const std::string& path);

}  // namespace crossfade
