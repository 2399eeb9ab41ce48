#include "mapped_pictures.h"

#include "bmp_reader.h"
#include "file_io.h"
#include "prepare.h"

#include <algorithm>
#include <utility>

namespace crossfade {

namespace {

std::optional<PictureRows> Rgb24RowsOf(const MappedFile& file)
{
    try {
        const std::optional<Rgb24Rows> rows = FindRgb24Rows(file.Bytes());
        if (!rows)
            return std::nullopt;
        return PictureRows{rows->width, rows->height, TPixelFormat::pf24bit, rows->top, rows->stride};
    } catch (const PlatformError&) {
        return std::nullopt;  // the reader's own error, when LoadPictures reads it
    }
}

}  // namespace

std::optional<MappedPictures> MappedPictures::Map(const std::string& picture1Path, const std::string& picture2Path)
{
    std::optional<MappedFile> file1 = MappedFile::Open(picture1Path, kMaxFileBytes);
    if (!file1)
        return std::nullopt;
    const std::optional<PictureRows> rows1 = Rgb24RowsOf(*file1);
    if (!rows1)
        return std::nullopt;
    std::optional<MappedFile> file2 = MappedFile::Open(picture2Path, kMaxFileBytes);
    if (!file2)
        return std::nullopt;
    const std::optional<PictureRows> rows2 = Rgb24RowsOf(*file2);
    if (!rows2)
        return std::nullopt;
    const int width = std::min(rows1->width, rows2->width);
    const int height = std::min(rows1->height, rows2->height);
    return MappedPictures(std::move(*file1), std::move(*file2), rows1->TopLeft(width, height),
                          rows2->TopLeft(width, height));
}

void MappedPictures::CheckStillWhole() const
{
    if (!m_file1.Intact())
        throw PictureLoadError(PlatformError::Of(ErrorKind::StreamRead), 1);
    if (!m_file2.Intact())
        throw PictureLoadError(PlatformError::Of(ErrorKind::StreamRead), 2);
}

}  // namespace crossfade
