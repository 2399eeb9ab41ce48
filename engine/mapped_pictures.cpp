/*
 * Maps two BMP files and describes their pixel rows in place, so a run can blend straight from the
 * mappings. Map opens the pictures in turn, gives up at the first that does not qualify, and trims
 * both row views to a common size. The views point into the mappings, so they are usable only
 * while the object holding both lives. CheckStillWhole belongs after the last row is read.
 */
#include "mapped_pictures.h"

#include "bmp_reader.h"
#include "file_io.h"
#include "prepare.h"

#include <algorithm>
#include <utility>

namespace crossfade {

namespace {

struct MappedPicture {
    MappedFile file;
    PictureRows rows;
};

// The file mapped and its rows found, or nothing: not mappable, or no 24-bit BMP file.
std::optional<MappedPicture> MapPicture(const std::string& path)
{
    std::optional<MappedFile> file = MappedFile::Open(path, kMaxFileBytes);
    if (!file)
        return std::nullopt;
    try {
        const std::optional<Rgb24Rows> rows = FindRgb24Rows(file->Bytes());
        if (!rows)
            return std::nullopt;
        // The rows point into the mapping, so the file travels with them.
        return MappedPicture{std::move(*file),
                             PictureRows{rows->width, rows->height, TPixelFormat::pf24bit, rows->top, rows->stride}};
    } catch (const PlatformError&) {
        return std::nullopt;  // the reader's own error, when LoadPictures reads it
    }
}

}  // namespace

std::optional<MappedPictures> MappedPictures::Map(const std::string& picture1Path, const std::string& picture2Path)
{
    std::optional<MappedPicture> picture1 = MapPicture(picture1Path);
    if (!picture1)
        return std::nullopt;
    std::optional<MappedPicture> picture2 = MapPicture(picture2Path);
    if (!picture2)
        return std::nullopt;
    // Pictures of 800 x 600 and 640 x 700 give 640 x 600; TopLeft narrows the views and copies no
    // pixels.
    const int width = std::min(picture1->rows.width, picture2->rows.width);
    const int height = std::min(picture1->rows.height, picture2->rows.height);
    return MappedPictures(std::move(picture1->file), std::move(picture2->file), picture1->rows.TopLeft(width, height),
                          picture2->rows.TopLeft(width, height));
}

void MappedPictures::CheckStillWhole() const
{
    if (!m_file1.Intact())
        throw PictureLoadError(PlatformError::Of(ErrorKind::StreamRead), 1);
    if (!m_file2.Intact())
        throw PictureLoadError(PlatformError::Of(ErrorKind::StreamRead), 2);
}

}  // namespace crossfade
