/*
 * Holds a raster in one shared, padded block of memory and keeps it private to whoever writes to
 * it. Construction validates the sides, works out the row stride and allocates the store. Resizing
 * and format changes each build a second bitmap and move it in at the end, so an exception on the
 * way leaves the current one intact. Copies share the block until Detach separates them, which the
 * non-const accessors call before giving out a pointer.
 */
#include "bitmap.h"

#include "bmp_reader.h"
#include "bmp_writer.h"
#include "file_io.h"
#include "picture_memory.h"
#include "pixel_convert.h"
#include "platform_error.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace crossfade {

int BytesPerPixel(TPixelFormat format)
{
    return format == TPixelFormat::pf16bit ? 2 : 3;
}

std::uint64_t RowStrideFor(std::uint64_t width, TPixelFormat format)
{
    // Three pixels at 24 bits take 9 bytes: (9 + 3) / 4 * 4 = 12, so 3 bytes of padding. Four
    // pixels take 12 and need none.
    const std::uint64_t pixelBytes = width * static_cast<std::uint64_t>(BytesPerPixel(format));
    return (pixelBytes + 3) / 4 * 4;  // width < 2^31, so this cannot overflow 64 bits
}

namespace {

// Allocates a pixel store of `rowStride` x `height` bytes after holding it against the limit.
std::shared_ptr<std::uint8_t[]> AllocatePixels(std::size_t rowStride, int height)
{
    // The constructor has already held rowStride to 2^30 and height is below 2^31, so the product
    // fits in 64 bits.
    const std::uint64_t bytes = std::uint64_t{rowStride} * static_cast<std::uint64_t>(height);
    if (bytes > kMaxPixelBytes)
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    try {
        return AllocateSharedPictureMemory(static_cast<std::size_t>(bytes));
    } catch (const std::bad_alloc&) {
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    }
}

void FillPadding(std::uint8_t* pixels, std::size_t rowStride, std::size_t pixelBytes, int height)
{
    if (rowStride == pixelBytes)
        return;
    for (int y = 0; y < height; ++y)
        std::memset(pixels + static_cast<std::size_t>(y) * rowStride + pixelBytes, 0, rowStride - pixelBytes);
}

}  // namespace

TBitmap::TBitmap(int width, int height, TPixelFormat format, std::uint8_t fillByte)
    : TBitmap(width, height, format, fillByte, Fill::AllBytes)
{
}

TBitmap TBitmap::WithUnsetPixels(int width, int height, TPixelFormat format)
{
    return TBitmap(width, height, format, 0, Fill::PaddingOnly);
}

TBitmap::TBitmap(int width, int height, TPixelFormat format, std::uint8_t fillByte, Fill fill)
    : m_format(format)
{
    // Checked before the sides are cast to unsigned types, where a negative value would turn into
    // a huge one.
    if (width < 0 || height < 0)
        throw std::invalid_argument("TBitmap: negative size");
    m_width = width;
    m_height = height;
    // An empty bitmap keeps its sides and format, but its stride stays 0 and its store null.
    if (Empty())
        return;
    const std::uint64_t stride = RowStrideFor(static_cast<std::uint64_t>(width), format);
    // Tested while still 64 bits wide, so the cast to size_t below cannot cut the value short.
    if (stride > kMaxPixelBytes)
        throw PlatformError::Of(ErrorKind::OutOfMemory);
    m_rowStride = static_cast<std::size_t>(stride);
    m_pixels = AllocatePixels(m_rowStride, height);
    if (fill == Fill::AllBytes) {
        // One pass over the whole store, padding zeroed after: cheaper than row by row.
        std::memset(m_pixels.get(), fillByte, m_rowStride * static_cast<std::size_t>(height));
    }
    FillPadding(m_pixels.get(), m_rowStride, RowPixelBytes(), height);
}

void TBitmap::SetWidth(int width)
{
    if (width != m_width)
        Rebuild(width, m_height);
}

void TBitmap::SetHeight(int height)
{
    if (height != m_height)
        Rebuild(m_width, height);
}

void TBitmap::Rebuild(int width, int height)
{
    // A negative or oversized side throws here, before this bitmap is touched.
    TBitmap rebuilt(width, height, m_format);  // all white
    if (!Empty() && !rebuilt.Empty()) {
        const int rows = std::min(m_height, height);
        // Only pixel bytes are copied, never padding. Widening from 3 to 5 pixels at 24 bits
        // copies 9 bytes a row and leaves the 6 new ones white; copying the old 12-byte stride
        // would blacken the fourth pixel.
        const std::size_t bytes = std::min(RowPixelBytes(), rebuilt.RowPixelBytes());
        for (int y = 0; y < rows; ++y)
            std::memcpy(rebuilt.m_pixels.get() + static_cast<std::size_t>(y) * rebuilt.m_rowStride,
                        std::as_const(*this).ScanLine(y), bytes);
    }
    *this = std::move(rebuilt);
}

void TBitmap::SetPixelFormat(TPixelFormat format)
{
    if (format == m_format)
        return;
    TBitmap converted = WithUnsetPixels(m_width, m_height, format);
    // A bitmap with one zero side has rows but no pixels to convert (a BMP file of width 0
    // loads as one): see tests/platform/data/zero-width-picture-conversion.bmp.
    for (int y = 0; !Empty() && y < m_height; ++y) {
        // as_const selects the reading ScanLine; the other overload would first copy a shared
        // store that is about to be replaced.
        const std::uint8_t* in = std::as_const(*this).ScanLine(y);
        std::uint8_t* out = converted.m_pixels.get() + static_cast<std::size_t>(y) * converted.m_rowStride;
        if (format == TPixelFormat::pf16bit) {
            for (int x = 0; x < m_width; ++x, in += 3, out += 2) {
                const std::uint16_t word = PackRgb565(in[0], in[1], in[2]);
                // The low byte goes first whatever the machine's byte order: 0xF800 is stored as
                // 00 F8.
                out[0] = static_cast<std::uint8_t>(word & 0xFF);
                out[1] = static_cast<std::uint8_t>(word >> 8);
            }
        } else {
            for (int x = 0; x < m_width; ++x, in += 2, out += 3)
                UnpackRgb565(static_cast<std::uint16_t>(in[0] | in[1] << 8), out[0], out[1], out[2]);
        }
    }
    *this = std::move(converted);
}

const std::uint8_t* TBitmap::ScanLine(int y) const
{
    // The null test matters for a bitmap of width 0 and height 5: row 2 is in range, yet there is
    // no store.
    if (y < 0 || y >= m_height || !m_pixels)
        throw std::out_of_range("TBitmap::ScanLine: row out of range");
    return m_pixels.get() + static_cast<std::size_t>(y) * m_rowStride;
}

std::uint8_t* TBitmap::ScanLine(int y)
{
    if (y < 0 || y >= m_height || !m_pixels)
        throw std::out_of_range("TBitmap::ScanLine: row out of range");
    // Runs after the range check, so a bad row costs no copy. Take the pointer again after copying
    // the bitmap: an older one still points into the store both now share.
    Detach();
    return m_pixels.get() + static_cast<std::size_t>(y) * m_rowStride;
}

std::uint8_t* TBitmap::MutableBits()
{
    Detach();
    return m_pixels.get();
}

void TBitmap::Detach()
{
    // Once the store is private this returns at once, so asking for a pointer on every row copies
    // at most once.
    if (!m_pixels || m_pixels.use_count() == 1)
        return;
    auto copy = AllocatePixels(m_rowStride, m_height);
    std::memcpy(copy.get(), m_pixels.get(), m_rowStride * static_cast<std::size_t>(m_height));
    m_pixels = std::move(copy);
}

void TBitmap::LoadFromFile(const std::string& path, const CancelToken* cancel)
{
    // The picture is decoded into a separate bitmap and assigned only when complete, so a failed
    // read leaves the present pixels in place.
    const FileBytes bytes = ReadFileBytes(path, {ErrorKind::InvalidBitmap, &CheckBmpStart}, cancel);
    *this = ReadBmp(bytes, cancel);
}

void TBitmap::SaveToFile(const std::string& path) const
{
    FileWriter file(path);
    WriteBmp(*this, file);
    file.Close();
}

}  // namespace crossfade
