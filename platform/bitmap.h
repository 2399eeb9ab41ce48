#pragma once

#include "cancel_token.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace crossfade {

// The two pixel layouts a working bitmap can hold.
enum class TPixelFormat {
    pf16bit,  // one little-endian word a pixel: red 0xF800, green 0x07E0, blue 0x001F
    pf24bit,  // three bytes a pixel: blue, green, red
};

int BytesPerPixel(TPixelFormat format);

// Largest pixel store a bitmap may hold (rows with their padding). Pictures are checked
// against it before anything is allocated: on Linux a huge allocation can succeed and the
// process be killed later, so the allocator failing is not a limit. 1 GiB holds a
// 18,000 x 18,000 picture at 24 bits; the run keeps three such bitmaps.
inline constexpr std::uint64_t kMaxPixelBytes = std::uint64_t{1} << 30;

// Bytes of one stored row: width x bytes a pixel rounded up to a multiple of 4, computed in
// 64 bits. The result may exceed every limit; callers hold it against kMaxPixelBytes.
std::uint64_t RowStrideFor(std::uint64_t width, TPixelFormat format);

// The working bitmap: a raster of Width x Height pixels in one of two formats, rows held top
// row first, each padded to a multiple of 4 bytes (zero padding), so that one block of
// memory can be handed to a drawing library as it is.
//
// Copies share their pixels until one side writes: a non-const ScanLine() or any change
// makes the writing side take a private copy first.
class TBitmap {
public:
    // An empty bitmap: 0 x 0, no pixels, 24 bits a pixel.
    TBitmap() = default;

    // A bitmap of the given size with every pixel byte set to fillByte (0xFF is white in
    // both formats) and the padding zero. Throws the "Out of memory" error when the rows
    // would exceed kMaxPixelBytes, and std::invalid_argument for a negative side.
    TBitmap(int width, int height, TPixelFormat format, std::uint8_t fillByte = 0xFF);

    // The same without setting the pixel bytes, for a caller that writes every one of them
    // next (a reader decoding rows): the padding is zero, the pixels are unspecified.
    static TBitmap WithUnsetPixels(int width, int height, TPixelFormat format);

    int Width() const noexcept { return m_width; }
    int Height() const noexcept { return m_height; }
    TPixelFormat PixelFormat() const noexcept { return m_format; }
    bool Empty() const noexcept { return m_width == 0 || m_height == 0; }

    // Setting a side rebuilds the bitmap at the new size in the same format, never scaled:
    // the old picture stays with its top-left corner in place, new area is white. Setting
    // the value it already has changes nothing. A bitmap stays without pixels until both
    // sides are non-zero.
    void SetWidth(int width);
    void SetHeight(int height);

    // Converts the pixels at the same size; setting the format it already has changes
    // nothing. See pixel_convert.h for how channels widen and narrow.
    void SetPixelFormat(TPixelFormat format);

    int BytesPerPixel() const noexcept { return crossfade::BytesPerPixel(m_format); }
    // Bytes from one row to the next: the pixel bytes rounded up to a multiple of 4.
    std::size_t RowStride() const noexcept { return m_rowStride; }
    // Pixel bytes of one row, without the padding: Width x BytesPerPixel.
    std::size_t RowPixelBytes() const noexcept
    {
        return static_cast<std::size_t>(m_width) * static_cast<std::size_t>(BytesPerPixel());
    }

    // Row y, 0 <= y < Height(), where row 0 is the top row as displayed. The pointer is
    // direct: writes through it are what the next draw or save shows. The non-const form
    // gives a bitmap that shares its pixels a private copy first.
    std::uint8_t* ScanLine(int y);
    const std::uint8_t* ScanLine(int y) const;

    // The whole pixel store, top row first, RowStride() bytes a row; null when empty.
    const std::uint8_t* Bits() const noexcept { return m_pixels.get(); }
    std::uint8_t* MutableBits();

    // True when this bitmap and other hold the very same pixel store (a shared copy).
    bool SharesPixelsWith(const TBitmap& other) const noexcept
    {
        return m_pixels && m_pixels == other.m_pixels;
    }

    // Reads a BMP file; the content decides, never the name. A zero-length file gives an
    // empty bitmap. Throws PlatformError with the platform's messages, and WorkCancelled
    // (leaving the bitmap as it was) once `cancel` is set, looked at between blocks of the
    // file and rows of the picture.
    void LoadFromFile(const std::string& path, const CancelToken* cancel = nullptr);
    // Writes the bitmap as a BMP file (see bmp_writer.h); an empty bitmap writes an empty file.
    void SaveToFile(const std::string& path) const;

private:
    enum class Fill { AllBytes, PaddingOnly };
    TBitmap(int width, int height, TPixelFormat format, std::uint8_t fillByte, Fill fill);
    void Rebuild(int width, int height);
    void Detach();

    int m_width = 0;
    int m_height = 0;
    TPixelFormat m_format = TPixelFormat::pf24bit;
    std::size_t m_rowStride = 0;
    std::shared_ptr<std::uint8_t[]> m_pixels;
};

}  // namespace crossfade
