// TIFF through libtiff: the first picture of the file. Grey and RGB, with or without alpha, at
// 8 and 16 bits a sample, in strips of any compression libtiff has, are read row by row and
// rounded exactly; every other kind libtiff's RGBA interface knows (tiles, palettes, YCbCr,
// CMYK, 1 to 4 bits, separate planes) goes through it. TIFF's own orientation tag and its ICC
// profile tag are applied.

#include "decoders.h"
#include "picture_canvas.h"

#include <tiffio.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace crossfade {

namespace {

constexpr std::string_view kTiff = "TIFF";

// What the library's callbacks share with the reader.
struct TiffSource {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
    bool ranOut = false;  // the library asked for bytes past the end: the file is cut
    std::string error;    // the library's first error
};

tmsize_t ReadFromBytes(thandle_t handle, void* out, tmsize_t count)
{
    auto* source = static_cast<TiffSource*>(handle);
    if (count < 0)
        return -1;
    const std::uint64_t size = source->bytes.size();
    const std::uint64_t available = source->position < size ? size - source->position : 0;
    auto wanted = static_cast<std::uint64_t>(count);
    if (wanted > available) {
        source->ranOut = true;
        wanted = available;
    }
    if (wanted > 0)
        std::memcpy(out, source->bytes.data() + source->position, static_cast<std::size_t>(wanted));
    source->position += wanted;
    return static_cast<tmsize_t>(wanted);
}

tmsize_t RefuseWrite(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekInBytes(thandle_t handle, toff_t offset, int whence)
{
    auto* source = static_cast<TiffSource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = source->position;
    else if (whence == SEEK_END)
        base = source->bytes.size();
    source->position = base + offset;  // past the end is allowed; reading there is a cut file
    return source->position;
}

int CloseNothing(thandle_t) { return 0; }
toff_t SizeOfBytes(thandle_t handle) { return static_cast<TiffSource*>(handle)->bytes.size(); }
// The bytes are "mapped": libtiff then reads strips and tiles straight from them. It also
// takes another path that libtiff 4.5 gets wrong for unmapped tiles (it compares the tile's
// size with its buffer's, which it rounds up, and refuses every uncompressed tile).
int MapBytes(thandle_t handle, void** base, toff_t* size)
{
    auto* source = static_cast<TiffSource*>(handle);
    *base = const_cast<std::uint8_t*>(source->bytes.data());  // read only: the file is opened "r"
    *size = source->bytes.size();
    return 1;
}
void UnmapNothing(thandle_t, void*, toff_t) {}

// Errors are kept for the message; warnings (unknown tags, odd values) go nowhere, since the
// library prints both to stderr otherwise. Non-zero: the library's global handlers are not called.
int OnError(TIFF*, void* userData, const char*, const char* format, va_list arguments)
{
    auto* source = static_cast<TiffSource*>(userData);
    if (source->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        source->error = text;
    }
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffHandles {
    TIFFOpenOptions* options = nullptr;
    TIFF* tiff = nullptr;
    ~TiffHandles()
    {
        if (tiff)
            TIFFClose(tiff);
        TIFFOpenOptionsFree(options);
    }
};

// Whether the file's structure points past its end: libtiff reads a mapped file without asking,
// so a cut file shows only as a failure, and this tells it from a broken one. Classic TIFF:
// header (byte order, 42, offset of the first directory), the directory (a count of 12-byte
// entries: tag, type, count, value or offset of the values), then the strips or tiles.
bool ReachesPastEnd(std::span<const std::uint8_t> bytes, TIFF* tiff)
{
    if (bytes.size() < 8)
        return true;
    const bool big = bytes[0] == 'M';
    auto at = [&](std::uint64_t offset, int size) -> std::uint64_t {
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            const std::uint64_t byte = bytes[static_cast<std::size_t>(offset) + static_cast<std::size_t>(i)];
            value |= big ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        return value;
    };
    if (at(2, 2) != 42)
        return false;  // BigTIFF: left to libtiff's words
    const std::uint64_t size = bytes.size();
    const std::uint64_t directory = at(4, 4);
    if (directory + 2 > size)
        return true;
    const std::uint64_t entries = at(directory, 2);
    if (directory + 2 + entries * 12 > size)
        return true;
    static constexpr std::uint64_t kTypeBytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = directory + 2 + i * 12;
        const std::uint64_t type = at(entry + 2, 2);
        const std::uint64_t valueBytes = (type < 13 ? kTypeBytes[type] : 1) * at(entry + 4, 4);
        if (valueBytes > 4 && at(entry + 8, 4) + valueBytes > size)
            return true;
    }
    if (tiff) {
        const std::uint32_t striles = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
        for (std::uint32_t strile = 0; strile < striles; ++strile)
            if (TIFFGetStrileOffset(tiff, strile) + TIFFGetStrileByteCount(tiff, strile) > size)
                return true;
    }
    return false;
}

[[noreturn]] void Refuse(const TiffSource& source, TIFF* tiff = nullptr)
{
    if (source.ranOut || ReachesPastEnd(source.bytes, tiff))
        throw PictureError(PictureFault::Truncated, kTiff);
    if (source.error.find("emory") != std::string::npos)  // "Memory allocation ... beyond the limit", "Out of memory"
        throw PictureError(PictureFault::OutOfMemory, kTiff);
    throw PictureError(PictureFault::Corrupt, kTiff, source.error.empty() ? "the library found the data broken" : source.error);
}

template <class T>
T Field(TIFF* tiff, ttag_t tag, T fallback)
{
    T value = fallback;
    TIFFGetFieldDefaulted(tiff, tag, &value);
    return value;
}

// 16 bits to 8, rounded: v * 255 / 65535 to the nearest.
std::uint8_t Round16(std::uint16_t value)
{
    return static_cast<std::uint8_t>((static_cast<std::uint32_t>(value) * 255 + 32767) / 65535);
}

// Grey or RGB in strips at 8 or 16 bits, read row by row: the exact path.
bool ReadsRowByRow(TIFF* tiff, std::uint16_t photometric, std::uint16_t samples, std::uint16_t bits)
{
    if (TIFFIsTiled(tiff) || Field<std::uint16_t>(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != PLANARCONFIG_CONTIG)
        return false;
    if (Field<std::uint16_t>(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT)
        return false;
    if (bits != 8 && bits != 16)
        return false;
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
        return samples >= 1;
    return photometric == PHOTOMETRIC_RGB && samples >= 3;
}

TBitmap ReadRows(TIFF* tiff, const TiffSource& source, PictureCanvas& canvas, std::uint32_t width, std::uint32_t height,
                 std::uint16_t photometric, std::uint16_t samples, std::uint16_t bits)
{
    const bool grey = photometric != PHOTOMETRIC_RGB;
    const std::uint16_t colours = grey ? 1 : 3;
    // The first extra sample is alpha when the file says so; other extras are skipped.
    std::uint16_t extraCount = 0;
    std::uint16_t* extraKinds = nullptr;
    SampleLayout layout = SampleLayout::Bgr;
    if (samples > colours && TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds) && extraCount > 0) {
        if (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA)
            layout = SampleLayout::BgraPremultiplied;
        else if (extraKinds[0] == EXTRASAMPLE_UNASSALPHA)
            layout = SampleLayout::Bgra;
    }
    canvas.Start(width, height, layout, grey ? SampleColour::Grey : SampleColour::Colour);
    const std::uint64_t rowBytes = TIFFScanlineSize64(tiff);
    if (rowBytes < std::uint64_t{width} * samples * (bits / 8))
        throw PictureError(PictureFault::Corrupt, kTiff, "rows shorter than their samples");
    // A row grows with the samples a pixel (up to 65,535 of them, each 2 bytes), not only with
    // the width the size check held: it is held to the limit of a picture too.
    if (rowBytes > kMaxPixelBytes)
        throw PictureError(PictureFault::TooLarge, kTiff);
    PictureBytes row(static_cast<std::size_t>(rowBytes));
    const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
    const std::size_t outBytes = layout == SampleLayout::Bgr ? 3 : 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tiff, row.data(), y, 0) < 0)
            Refuse(source, tiff);
        std::uint8_t* out = canvas.Row(static_cast<int>(y));
        for (std::uint32_t x = 0; x < width; ++x, out += outBytes) {
            const std::size_t first = std::size_t{x} * samples;
            auto sample = [&](std::size_t index) -> std::uint8_t {
                if (bits == 8)
                    return row[first + index];
                std::uint16_t value;  // in the machine's byte order: libtiff has swapped it
                std::memcpy(&value, row.data() + (first + index) * 2, 2);
                return Round16(value);
            };
            if (grey) {
                const std::uint8_t value = inverted ? static_cast<std::uint8_t>(255 - sample(0)) : sample(0);
                out[0] = out[1] = out[2] = value;
            } else {
                out[0] = sample(2);
                out[1] = sample(1);
                out[2] = sample(0);
            }
            if (outBytes == 4)
                out[3] = sample(colours);
        }
        canvas.FinishRow(static_cast<int>(y));
    }
    return canvas.Finish();
}

// Everything else, through libtiff's RGBA interface: 8 bits a channel, alpha premultiplied.
TBitmap ReadRgba(TIFF* tiff, const TiffSource& source, PictureCanvas& canvas, std::uint32_t width, std::uint32_t height)
{
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff, reason))
        throw PictureError(PictureFault::Unsupported, kTiff, reason);
    TIFFRGBAImage image{};
    if (!TIFFRGBAImageBegin(&image, tiff, 0, reason))
        throw PictureError(PictureFault::Unsupported, kTiff, reason);
    struct End {
        TIFFRGBAImage* image;
        ~End() { TIFFRGBAImageEnd(image); }
    } end{&image};
    // Asking for the file's own orientation leaves the rows as stored, first row first; the
    // canvas then turns them, for all eight orientations alike.
    image.req_orientation = image.orientation;
    canvas.Start(width, height, SampleLayout::BgraPremultiplied, SampleColour::Colour, RowOrder::AnyOrder);
    auto* raster = reinterpret_cast<std::uint32_t*>(canvas.Block());
    if (!TIFFRGBAImageGet(&image, raster, width, height))
        Refuse(source, tiff);
    // The raster's pixels are red in the low byte: in memory red, green, blue, alpha.
    std::uint8_t* pixel = canvas.Block();
    for (std::uint64_t i = 0; i < std::uint64_t{width} * height; ++i, pixel += 4)
        std::swap(pixel[0], pixel[2]);
    canvas.FinishRows();
    return canvas.Finish();
}

}  // namespace

TBitmap ReadTiff(std::span<const std::uint8_t> bytes, const PictureReadOptions& options)
{
    TiffSource source{bytes, 0, false, {}};
    PictureCanvas canvas(kTiff, options);
    TiffHandles handles;
    handles.options = TIFFOpenOptionsAlloc();
    if (!handles.options)
        throw PictureError(PictureFault::OutOfMemory, kTiff);
    // The library's own limit on any one of its allocations (strip buffers, offset tables).
    TIFFOpenOptionsSetMaxSingleMemAlloc(handles.options, static_cast<tmsize_t>(kMaxPixelBytes));
    TIFFOpenOptionsSetErrorHandlerExtR(handles.options, &OnError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(handles.options, &OnWarning, &source);
    handles.tiff = TIFFClientOpenExt("picture", "r", &source, &ReadFromBytes, &RefuseWrite, &SeekInBytes,
                                     &CloseNothing, &SizeOfBytes, &MapBytes, &UnmapNothing, handles.options);
    if (!handles.tiff)
        Refuse(source);
    TIFF* tiff = handles.tiff;
    std::uint32_t width = 0, height = 0;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        throw PictureError(PictureFault::Corrupt, kTiff, "no picture size");
    CheckPictureSize(kTiff, width, height);
    const auto photometric = Field<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const auto samples = Field<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    const auto bits = Field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    canvas.SetOrientation(Field<std::uint16_t>(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT));
    std::uint32_t profileSize = 0;
    void* profile = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile)
        canvas.SetProfile({static_cast<const std::uint8_t*>(profile), profileSize});
    if (ReadsRowByRow(tiff, photometric, samples, bits))
        return ReadRows(tiff, source, canvas, width, height, photometric, samples, bits);
    return ReadRgba(tiff, source, canvas, width, height);
}

}  // namespace crossfade
