/*
 * Turns a picture path into a decoded image plus the way it is drawn. LoadPicture settles the
 * format from the extension first, and that one value then selects both the expectation handed to
 * ReadFileBytes and the reader that decodes the bytes. No state is kept between calls.
 */
#include "picture_loader.h"

#include "bitmap_image.h"
#include "bmp_reader.h"
#include "emf_layout.h"
#include "file_io.h"
#include "icon_reader.h"
#include "metafile_picture.h"
#include "path_parts.h"
#include "wmf_layout.h"

#include <algorithm>

namespace crossfade {

namespace {

// A new value needs a case in FormatFor, ExpectationFor and LoadPicture; their switches have no
// default, so a compiler can warn about a missing one.
enum class PictureFormat { Bmp, Icon, Emf, Wmf };

// Compared as ASCII: the extensions we know are ASCII, so letters past it never match.
PictureFormat FormatFor(std::string_view extension)
{
    if (EqualsIgnoringAsciiCase(extension, "bmp"))
        return PictureFormat::Bmp;
    if (EqualsIgnoringAsciiCase(extension, "ico"))
        return PictureFormat::Icon;
    if (EqualsIgnoringAsciiCase(extension, "emf"))
        return PictureFormat::Emf;
    if (EqualsIgnoringAsciiCase(extension, "wmf"))
        return PictureFormat::Wmf;
    // An empty extension matches nothing above and ends here too: "photo.BMP" gives Bmp, while
    // "photo" and "photo." throw.
    throw PlatformError::UnknownExtension(extension);
}

// Each reader's own message for something that is not a file, and its first look at the
// file's start.
FileExpectation ExpectationFor(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Bmp: return {ErrorKind::InvalidBitmap, &CheckBmpStart};
    case PictureFormat::Icon: return {ErrorKind::InvalidIcon, &CheckIconStart};
    // Both metafile formats report the same error kind; only the check of the file's start
    // differs.
    case PictureFormat::Emf: return {ErrorKind::InvalidMetafile, &CheckEmfStart};
    case PictureFormat::Wmf: return {ErrorKind::InvalidMetafile, &CheckWmfStart};
    }
    return {};
}

}  // namespace

std::string PictureExtension(std::string_view path)
{
    return std::string(PathExtension(path));
}

LoadedPicture LoadPicture(const std::string& path)
{
    // The temporary string lives until FormatFor returns, and the enum keeps no view of it.
    const PictureFormat format = FormatFor(PictureExtension(path));
    const FileBytes bytes = ReadFileBytes(path, ExpectationFor(format));
    switch (format) {
    case PictureFormat::Bmp: return {ImageOwningBitmap(ReadBmp(bytes)), TImage::PictureKind::Raster};
    case PictureFormat::Icon: return {ReadIconPicture(bytes), TImage::PictureKind::Icon};
    case PictureFormat::Emf: return {ReadEmfPicture(bytes), TImage::PictureKind::Raster};
    case PictureFormat::Wmf: return {ReadWmfPicture(bytes), TImage::PictureKind::Raster};
    }
    // Reached only if format holds none of the four values, since each case above returns.
    throw PlatformError::UnknownExtension(PictureExtension(path));
}

}  // namespace crossfade
