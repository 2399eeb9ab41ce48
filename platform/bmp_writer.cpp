#include "bmp_writer.h"

#include <array>

namespace crossfade {

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kMaskBytes = 12;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitfields = 3;

void PutU16(std::uint8_t*& at, std::uint32_t value)
{
    *at++ = static_cast<std::uint8_t>(value);
    *at++ = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t*& at, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        *at++ = static_cast<std::uint8_t>(value >> shift);
}

struct Headers {
    std::array<std::uint8_t, kFileHeaderSize + kInfoHeaderSize + kMaskBytes> bytes{};
    std::uint32_t size = 0;
};

// File header, information header and, at 16 bits, the red, green and blue masks.
Headers BuildHeaders(const TBitmap& bitmap)
{
    const bool sixteen = bitmap.PixelFormat() == TPixelFormat::pf16bit;
    const std::uint32_t headerBytes = BmpHeaderBytes(bitmap.PixelFormat());
    // The pixel limit keeps stride x height far below 2^32.
    const auto imageSize = static_cast<std::uint32_t>(bitmap.RowStride() * static_cast<std::size_t>(bitmap.Height()));

    Headers headers;
    std::uint8_t* at = headers.bytes.data();
    *at++ = 'B';
    *at++ = 'M';
    PutU32(at, headerBytes + imageSize);  // file size
    PutU16(at, 0);                        // reserved
    PutU16(at, 0);                        // reserved
    PutU32(at, headerBytes);              // offset of the pixel rows
    PutU32(at, kInfoHeaderSize);
    PutU32(at, static_cast<std::uint32_t>(bitmap.Width()));
    PutU32(at, static_cast<std::uint32_t>(bitmap.Height()));  // positive: bottom row first
    PutU16(at, 1);                                            // planes
    PutU16(at, sixteen ? 16 : 24);
    PutU32(at, sixteen ? kCompressionBitfields : kCompressionNone);
    PutU32(at, imageSize);
    PutU32(at, 0);  // horizontal resolution
    PutU32(at, 0);  // vertical resolution
    PutU32(at, 0);  // colours used
    PutU32(at, 0);  // important colours
    if (sixteen) {
        PutU32(at, 0xF800);
        PutU32(at, 0x07E0);
        PutU32(at, 0x001F);
    }
    headers.size = headerBytes;
    return headers;
}

// Writes headers and rows to any sink with Write(data, size) and WriteZeros(size).
// Padding is written as zeros, whatever the row's padding bytes hold.
template <typename Sink>
void WriteBmpTo(const TBitmap& bitmap, Sink& out)
{
    if (bitmap.Empty())
        return;
    const Headers headers = BuildHeaders(bitmap);
    out.Write(headers.bytes.data(), headers.size);
    const std::size_t pixelBytes = bitmap.RowPixelBytes();
    const std::size_t padding = bitmap.RowStride() - pixelBytes;
    for (int y = bitmap.Height() - 1; y >= 0; --y) {
        out.Write(bitmap.ScanLine(y), pixelBytes);
        out.WriteZeros(padding);
    }
}

struct VectorSink {
    std::vector<std::uint8_t>& bytes;
    void Write(const void* data, std::size_t size)
    {
        const auto* begin = static_cast<const std::uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + size);
    }
    void WriteZeros(std::size_t size) { bytes.insert(bytes.end(), size, 0); }
};

}  // namespace

std::uint32_t BmpHeaderBytes(TPixelFormat format)
{
    return kFileHeaderSize + kInfoHeaderSize + (format == TPixelFormat::pf16bit ? kMaskBytes : 0);
}

void WriteBmp(const TBitmap& bitmap, FileWriter& out)
{
    WriteBmpTo(bitmap, out);
}

std::vector<std::uint8_t> EncodeBmp(const TBitmap& bitmap)
{
    std::vector<std::uint8_t> bytes;
    VectorSink sink{bytes};
    WriteBmpTo(bitmap, sink);
    return bytes;
}

}  // namespace crossfade
