#include "bmp_writer.h"

#include "bmp_layout.h"
#include "byte_writer.h"

#include <vector>

namespace crossfade {

std::vector<std::uint8_t> BmpFileHeaders(int width, int height, TPixelFormat format)
{
    const bool sixteen = format == TPixelFormat::pf16bit;
    const std::uint32_t headerBytes = kFileHeaderSize + kInfoHeaderSize + (sixteen ? kMaskBytes : 0);
    // The pixel limit keeps stride x height far below 2^32.
    const auto imageSize = static_cast<std::uint32_t>(RowStrideFor(static_cast<std::uint64_t>(width), format) *
                                                      static_cast<std::uint64_t>(height));

    ByteWriter out;
    out.Reserve(headerBytes);
    out.PutU16Le(kBmpSignature);            // "BM"
    out.PutU32Le(headerBytes + imageSize);  // file size
    out.PutU16Le(0);                        // reserved
    out.PutU16Le(0);                        // reserved
    out.PutU32Le(headerBytes);              // offset of the pixel rows
    out.PutU32Le(kInfoHeaderSize);
    out.PutI32Le(width);
    out.PutI32Le(height);  // positive: bottom row first
    out.PutU16Le(1);                // planes
    out.PutU16Le(sixteen ? 16 : 24);
    out.PutU32Le(sixteen ? kCompressionBitfields : kCompressionRgb);
    out.PutU32Le(imageSize);
    out.PutU32Le(0);  // horizontal resolution
    out.PutU32Le(0);  // vertical resolution
    out.PutU32Le(0);  // colours used
    out.PutU32Le(0);  // important colours
    if (sixteen) {
        out.PutU32Le(kRed565);
        out.PutU32Le(kGreen565);
        out.PutU32Le(kBlue565);
    }
    return out.Take();
}

// Padding is written as zeros, whatever the row's padding bytes hold.
void WriteBmp(const TBitmap& bitmap, FileWriter& out)
{
    if (bitmap.Empty())
        return;
    const std::vector<std::uint8_t> headers = BmpFileHeaders(bitmap.Width(), bitmap.Height(), bitmap.PixelFormat());
    out.Write(headers.data(), headers.size());
    const std::size_t pixelBytes = bitmap.RowPixelBytes();
    const std::size_t padding = bitmap.RowStride() - pixelBytes;
    for (int y = bitmap.Height() - 1; y >= 0; --y) {
        out.Write(bitmap.ScanLine(y), pixelBytes);
        out.WriteZeros(padding);
    }
}

}  // namespace crossfade
