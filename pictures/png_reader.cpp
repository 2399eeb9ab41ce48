// PNG through libpng: every bit depth and colour type (palettes, tRNS, 16 bits rounded),
// interlaced or not, the iCCP profile and the eXIf orientation.

#include "decoders.h"
#include "exif_orientation.h"
#include "picture_canvas.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace crossfade {

namespace {

constexpr std::string_view kPng = "PNG";

// What libpng's callbacks share with the reader; plain data, since libpng leaves by longjmp.
struct PngSource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
    bool ranOut = false;          // a read past the end: the file is cut
    bool outOfMemory = false;
    bool beyondLimit = false;     // the header's size exceeds png_set_user_limits
    char message[256] = {};
};

void ReadFromBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->bytes.size() - source->position) {
        source->ranOut = true;
        png_error(png, "cut short");
    }
    std::memcpy(out, source->bytes.data() + source->position, count);
    source->position += count;
}

[[noreturn]] void OnError(png_structp png, png_const_charp message)
{
    auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", message);
    if (std::strstr(message, "Out of Memory") || std::strstr(message, "out of memory"))
        source->outOfMemory = true;
    png_longjmp(png, 1);
}

// libpng's warnings go to stderr otherwise. One of them says why the header is refused next:
// a side beyond the program's limit (the error that follows says only "Invalid IHDR data").
void OnWarning(png_structp png, png_const_charp message)
{
    if (std::strstr(message, "exceeds user limit"))
        static_cast<PngSource*>(png_get_error_ptr(png))->beyondLimit = true;
}

struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngHandles() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// The chunks as stored, before libpng sees them: each is a length (big-endian, at most 2^31 - 1),
// a type, the data and a CRC. A length that reaches past the end is a cut file, refused here:
// libpng 1.6.39 allocates an eXIf chunk's declared length before it reads a byte of it (up to
// 2 GiB for a file of a hundred bytes; see fuzz/corpus/png_reader/exif-length-past-the-end.png),
// so every allocation it makes for a chunk stays within the file's own size. What follows IEND
// is not looked at.
void CheckChunks(std::span<const std::uint8_t> bytes)
{
    constexpr std::size_t kSignature = 8;
    constexpr std::uint32_t kMaxLength = 0x7FFFFFFF;
    if (bytes.size() < kSignature)
        return;  // libpng says what is wrong with the signature
    std::size_t at = kSignature;
    while (bytes.size() - at >= 8) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::uint32_t length = static_cast<std::uint32_t>(chunk[0]) << 24 | static_cast<std::uint32_t>(chunk[1]) << 16 |
                                     static_cast<std::uint32_t>(chunk[2]) << 8 | chunk[3];
        if (length > kMaxLength)
            throw PictureError(PictureFault::Corrupt, kPng, "a chunk longer than 2^31 - 1 bytes");
        if (std::uint64_t{length} + 12 > bytes.size() - at)
            throw PictureError(PictureFault::Truncated, kPng);
        if (std::memcmp(chunk + 4, "IEND", 4) == 0)
            return;
        at += std::size_t{length} + 12;
    }
}

}  // namespace

TBitmap ReadPng(std::span<const std::uint8_t> bytes, const PictureReadOptions& options)
{
    CheckChunks(bytes);
    PngSource source{bytes};
    PngHandles handles;
    PictureCanvas canvas(kPng, options);
    handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, &OnError, &OnWarning);
    if (!handles.png)
        throw PictureError(PictureFault::OutOfMemory, kPng);
    handles.info = png_create_info_struct(handles.png);
    if (!handles.info)
        throw PictureError(PictureFault::OutOfMemory, kPng);
    png_structp png = handles.png;
    png_infop info = handles.info;
    // Every object with a destructor lives above: a longjmp back here skips none of them.
    // What the picture stage reached is kept in a volatile, as longjmp requires.
    volatile bool rowsDone = false;
    if (setjmp(png_jmpbuf(png))) {
        if (rowsDone) {
            // The pixels are whole; what follows them (trailing chunks, the end) is not needed to
            // show the picture, as viewers show it.
        } else if (source.outOfMemory) {
            throw PictureError(PictureFault::OutOfMemory, kPng);
        } else if (source.ranOut) {
            throw PictureError(PictureFault::Truncated, kPng);
        } else if (source.beyondLimit) {
            throw PictureError(PictureFault::TooLarge, kPng);
        } else {
            throw PictureError(PictureFault::Corrupt, kPng, source.message);
        }
    }
    if (!rowsDone) {
        png_set_read_fn(png, &source, &ReadFromBytes);
        // libpng's own limit, the program's: a side beyond it is refused in the header.
        png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
        // Ancillary chunks (a profile, text) are bounded too; 8 MB is libpng's default for one.
        png_set_chunk_malloc_max(png, std::size_t{8} << 20);
        png_read_info(png, info);

        png_uint_32 width = 0, height = 0;
        int bitDepth = 0, colourType = 0, interlace = 0;
        png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
        // Before libpng allocates its rows (png_read_update_info), each as wide as the picture.
        CheckPictureSize(kPng, width, height);
        const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
        const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);

        png_charp profileName = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 profileSize = 0;
        if (png_get_iCCP(png, info, &profileName, &compression, &profile, &profileSize))
            canvas.SetProfile({profile, profileSize});

        // Into 8-bit BGR or BGRA: palettes and grey widened, tRNS made alpha, 16 bits rounded.
        png_set_expand(png);
        png_set_scale_16(png);
        if (grey)
            png_set_gray_to_rgb(png);
        png_set_bgr(png);
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);

        const RowOrder order = passes > 1 ? RowOrder::AnyOrder : RowOrder::InOrder;
        canvas.Start(width, height, alpha ? SampleLayout::Bgra : SampleLayout::Bgr,
                     grey ? SampleColour::Grey : SampleColour::Colour, order);
        if (order == RowOrder::InOrder) {
            for (int y = 0; y < canvas.Height(); ++y) {
                png_read_row(png, canvas.Row(y), nullptr);
                canvas.FinishRow(y);
            }
        } else {
            for (int pass = 0; pass < passes; ++pass)
                for (int y = 0; y < canvas.Height(); ++y)
                    png_read_row(png, canvas.Row(y), nullptr);
            canvas.FinishRows();
        }
        rowsDone = true;
        // The eXIf chunk may follow the pixels.
        png_read_end(png, info);
    }
    png_bytep exif = nullptr;
    png_uint_32 exifSize = 0;
    if (png_get_eXIf_1(png, info, &exifSize, &exif))
        canvas.SetOrientation(ExifOrientation({exif, exifSize}));
    return canvas.Finish();
}

}  // namespace crossfade
