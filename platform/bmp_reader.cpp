#include "bmp_reader.h"

#include "byte_reader.h"

namespace crossfade {

ErrorKind BmpFaultKind(BmpFault fault)
{
    switch (fault) {
    case BmpFault::Truncated: return ErrorKind::StreamRead;
    case BmpFault::TooLarge: return ErrorKind::OutOfMemory;
    default: return ErrorKind::InvalidBitmap;
    }
}

BitmapError::BitmapError(BmpFault fault)
    : PlatformError(PlatformError::Of(BmpFaultKind(fault))), m_fault(fault)
{
}

// Placeholder: uncompressed 24-bit bottom-up files only, until the full reader lands.
TBitmap ReadBmp(std::span<const std::uint8_t> bytes, FileHeader)
{
    if (bytes.empty())
        return TBitmap();
    ByteReader in(bytes);
    if (in.ReadU16Le() != 0x4D42)
        throw BitmapError(BmpFault::BadSignature);
    in.Skip(8);
    const std::uint32_t offset = in.ReadU32Le();
    in.Skip(4);
    const std::int32_t width = in.ReadI32Le();
    const std::int32_t height = in.ReadI32Le();
    TBitmap bitmap(width, height, TPixelFormat::pf24bit);
    in.Seek(offset);
    for (int y = height - 1; y >= 0; --y) {
        auto row = in.Take(bitmap.RowStride());
        std::copy(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(bitmap.RowPixelBytes()), bitmap.ScanLine(y));
    }
    return bitmap;
}

}  // namespace crossfade
