#include "picture_reader.h"

#include "bmp_reader.h"
#include "file_io.h"
#include "picture_format.h"

#include <new>

namespace crossfade {

namespace {

// The format a start names, or the error a reader of that start throws: a start too short
// for any signature but one format's beginning is that format's cut file.
const PictureFormat& FormatFor(std::span<const std::uint8_t> start, bool wholeFile)
{
    StartMatch match = StartMatch::No;
    const PictureFormat* format = RecognisePicture(start, &match);
    if (match == StartMatch::Yes)
        return *format;
    if (match == StartMatch::PrefixOf && wholeFile) {
        if (format->kind == PictureKind::Bmp)
            return *format;  // the BMP reader's own short read, as for any cut BMP file
        throw PictureError(PictureFault::Truncated, format->name);
    }
    if (match == StartMatch::PrefixOf)
        return *format;  // more of the file is to come: the whole read decides
    throw PictureError(PictureFault::UnknownKind, {});
}

}  // namespace

TBitmap ReadPicture(std::span<const std::uint8_t> bytes, const PictureReadOptions& options)
{
    if (bytes.empty())
        return TBitmap();  // an empty file is an empty picture, as for the BMP reader
    const PictureFormat& format = FormatFor(bytes.first(std::min(bytes.size(), kRecogniseBytes)), true);
    if (format.kind == PictureKind::Bmp)
        return ReadBmp(bytes);
    try {
        return format.read(bytes, options);
    } catch (const std::bad_alloc&) {
        // Whatever the library or the canvas asked for and could not have.
        throw PictureError(PictureFault::OutOfMemory, format.name);
    }
}

void CheckPictureStart(std::span<const std::uint8_t> start, std::uint64_t fileSize)
{
    if (start.empty())
        return;
    const PictureFormat& format =
        FormatFor(start.first(std::min(start.size(), kRecogniseBytes)), start.size() >= fileSize);
    if (format.kind == PictureKind::Bmp)
        CheckBmpStart(start, fileSize);
}

TBitmap ReadPictureFile(const std::string& path, const PictureReadOptions& options)
{
    FileBytes bytes;
    try {
        // InvalidPicture with no text stands for "not a regular file" here only: the file
        // layer's expectation names a kind, and the message is this reader's.
        bytes = ReadFileBytes(path, {ErrorKind::InvalidPicture, &CheckPictureStart});
    } catch (const PictureError&) {
        throw;
    } catch (const PlatformError& error) {
        if (error.Kind() == ErrorKind::InvalidPicture)
            throw PictureError(PictureFault::NotRegularFile, {});
        throw;
    }
    return ReadPicture(bytes, options);
}

}  // namespace crossfade
