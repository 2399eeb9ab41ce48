/*
 * Turns two picture files into bitmaps of one size and pixel format, ready to blend. Both
 * PrepareRun and PreparePictures go through LoadPictures, which reads, crops and then converts;
 * the first also fills a blend bitmap in the shared slots, the second returns just the pictures.
 * Read failures are tagged with the picture's number on the way out.
 */
#include "prepare.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace crossfade {

namespace {

// Reads picture `pictureNumber`, saying which one a failure is about.
void ReadPicture(const PictureReader& read, const std::string& path, TBitmap& picture, int pictureNumber,
                 const CancelToken* cancel)
{
    try {
        read(path, picture, cancel);
    } catch (const PictureLoadError&) {
        // Caught ahead of its base class PlatformError, so a reader's own picture number is kept
        // rather than overwritten.
        throw;
    } catch (const PlatformError& error) {
        throw PictureLoadError(error, pictureNumber);
    } catch (const std::bad_alloc&) {
        throw PictureLoadError(PlatformError::Of(ErrorKind::OutOfMemory), pictureNumber);
    }
}

}  // namespace

void ReadBmpPicture(const std::string& path, TBitmap& picture, const CancelToken* cancel)
{
    picture.LoadFromFile(path, cancel);
}

void LoadPictures(const std::string& picture1Path, const std::string& picture2Path, bool effect, TBitmap& picture1,
                  TBitmap& picture2, TBitmap* blend, const CancelToken* cancel, const PictureReader& read)
{
    ReadPicture(read, picture1Path, picture1, 1, cancel);
    ReadPicture(read, picture2Path, picture2, 2, cancel);

    // The smaller height, then the smaller width; the empty blend bitmap gets its size
    // here and so starts all white.
    const int height = std::min(picture1.Height(), picture2.Height());
    const int width = std::min(picture1.Width(), picture2.Width());
    // The picture larger in a dimension is the one cut. With 800 x 600 and 640 x 700, picture 2
    // loses 100 rows and picture 1 loses 160 columns; on a tie, picture 1 is set to the size it
    // already has.
    if (blend)
        blend->SetHeight(height);
    (picture1.Height() < picture2.Height() ? picture2 : picture1).SetHeight(height);
    if (blend)
        blend->SetWidth(width);
    (picture1.Width() < picture2.Width() ? picture2 : picture1).SetWidth(width);

    // Conversion follows the crop, so pixels that were cut away are not converted.
    const TPixelFormat format = effect ? TPixelFormat::pf16bit : TPixelFormat::pf24bit;
    if (blend) {
        ThrowIfCancelled(cancel);
        blend->SetPixelFormat(format);
    }
    ThrowIfCancelled(cancel);
    picture1.SetPixelFormat(format);
    ThrowIfCancelled(cancel);
    picture2.SetPixelFormat(format);
}

bool PrepareRun(WorkingBitmaps& slots, const std::string& picture1Path, const std::string& picture2Path,
                bool effect)
{
    // Tested before any slot is touched, so the bitmaps of an earlier run stay in place.
    if (picture1Path.empty() || picture2Path.empty())
        return false;

    // New bitmaps go into the slots first, so a failure below leaves them there as they are.
    slots.BlendBitmap = std::make_shared<TBitmap>();
    slots.Picture1Bitmap = std::make_shared<TBitmap>();
    slots.Picture2Bitmap = std::make_shared<TBitmap>();
    LoadPictures(picture1Path, picture2Path, effect, *slots.Picture1Bitmap, *slots.Picture2Bitmap, slots.BlendBitmap.get());
    return true;
}

PreparedPictures PreparePictures(const std::string& picture1Path, const std::string& picture2Path, bool effect,
                                 const CancelToken* cancel, const PictureReader& read)
{
    // An empty path is a caller's error here, where PrepareRun just returns false.
    if (picture1Path.empty() || picture2Path.empty())
        throw std::invalid_argument("PreparePictures: a picture's path is empty");
    PreparedPictures pictures;
    LoadPictures(picture1Path, picture2Path, effect, pictures.picture1, pictures.picture2, nullptr, cancel, read);
    return pictures;
}

}  // namespace crossfade
