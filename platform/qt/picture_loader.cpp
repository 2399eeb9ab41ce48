#include "picture_loader.h"

#include "bitmap_image.h"
#include "bmp_reader.h"
#include "emf_layout.h"
#include "file_io.h"
#include "icon_reader.h"
#include "metafile_picture.h"
#include "wmf_layout.h"

#include <algorithm>

namespace crossfade {

namespace {

enum class PictureFormat { Bmp, Icon, Emf, Wmf };

// Compared as ASCII: the extensions we know are ASCII, so letters past it never match.
bool EqualsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    return text.size() == lowerCase.size() &&
           std::equal(text.begin(), text.end(), lowerCase.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

PictureFormat FormatFor(std::string_view extension)
{
    if (EqualsIgnoringCase(extension, "bmp"))
        return PictureFormat::Bmp;
    if (EqualsIgnoringCase(extension, "ico"))
        return PictureFormat::Icon;
    if (EqualsIgnoringCase(extension, "emf"))
        return PictureFormat::Emf;
    if (EqualsIgnoringCase(extension, "wmf"))
        return PictureFormat::Wmf;
    throw PlatformError::UnknownExtension(extension);
}

// Each reader's own message for something that is not a file, and its first look at the
// file's start.
FileExpectation ExpectationFor(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Bmp: return {ErrorKind::InvalidBitmap, &CheckBmpStart};
    case PictureFormat::Icon: return {ErrorKind::InvalidIcon, &CheckIconStart};
    case PictureFormat::Emf: return {ErrorKind::InvalidMetafile, &CheckEmfStart};
    case PictureFormat::Wmf: return {ErrorKind::InvalidMetafile, &CheckWmfStart};
    }
    return {};
}

}  // namespace

std::string PictureExtension(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

LoadedPicture LoadPicture(const std::string& path)
{
    const PictureFormat format = FormatFor(PictureExtension(path));
    const FileBytes bytes = ReadFileBytes(path, ExpectationFor(format));
    switch (format) {
    case PictureFormat::Bmp: return {ImageOwningBitmap(ReadBmp(bytes)), TImage::PictureKind::Raster};
    case PictureFormat::Icon: return {ReadIconPicture(bytes), TImage::PictureKind::Icon};
    case PictureFormat::Emf: return {ReadEmfPicture(bytes), TImage::PictureKind::Raster};
    case PictureFormat::Wmf: return {ReadWmfPicture(bytes), TImage::PictureKind::Raster};
    }
    throw PlatformError::UnknownExtension(PictureExtension(path));
}

}  // namespace crossfade
