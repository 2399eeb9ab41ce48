#pragma once

#include "bitmap.h"
#include "cancel_token.h"
#include "platform_error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace crossfade {

// Why a BMP file was refused. Each cause maps to one of the platform's messages
// (BmpFaultKind), so tests can tell apart two causes that share a message.
enum class BmpFault {
    BadSignature,    // first two bytes not "BM"
    BadHeaderSize,   // information header neither 12 bytes nor 40 or more
    BadPlanes,       // plane count other than 1
    BadBitCount,     // bits a pixel not 1, 4, 8, 16, 24 or 32 (or not fitting the compression)
    BadCompression,  // compression unknown, or not allowed for the bit count (or top-down rows)
    BadWidth,        // negative width (a zero side gives an empty picture)
    BadHeight,       // height INT32_MIN (it has no positive twin)
    BadDataOffset,   // pixel data offset inside the headers or past the end of the file
    BadMasks,        // bit-field masks that cannot describe a pixel
    BadRle,          // run-length data that makes no sense
    Truncated,       // the file ends before the data its headers announce
    TooLarge,        // more pixels than the program can hold (kMaxPixelBytes)
};

ErrorKind BmpFaultKind(BmpFault fault);

// The reader's exception: the platform's error, with the cause attached.
class BitmapError : public PlatformError {
public:
    explicit BitmapError(BmpFault fault);
    BmpFault Fault() const noexcept { return m_fault; }

private:
    BmpFault m_fault;
};

// Decodes a BMP image from bytes: the reader is hermetic (no file access), so the loader,
// the tests and the fuzz target call the same function. Zero bytes give an empty bitmap.
// The result is 16 bits a pixel for a 16-bit file with the 5-6-5 bit fields, and 24 bits a
// pixel for every other accepted file. Throws BitmapError, and WorkCancelled once `cancel`
// is set (looked at before each row, or each stretch of run-length codes); the bitmap read
// is the same with a token as without.
TBitmap ReadBmp(std::span<const std::uint8_t> bytes, const CancelToken* cancel = nullptr);

// The pixel rows of a BMP file of 24 bits a pixel where they lie in its bytes: row y (0 is the
// top) starts at top + y x stride, width x 3 bytes of blue, green, red, exactly the bytes
// ReadBmp gives that row. For a reader that uses a file's pixels in place, without a copy.
struct Rgb24Rows {
    int width;
    int height;
    const std::uint8_t* top;
    std::ptrdiff_t stride;  // negative for the usual file, bottom row first
};

// The rows of a file ReadBmp would read by copying 24-bit rows (every check of ReadBmp made
// first, and its BitmapError thrown); nothing for an empty picture or one of another kind
// (another bit count, run-length data), which only ReadBmp reads.
std::optional<Rgb24Rows> FindRgb24Rows(std::span<const std::uint8_t> bytes);

// A first look at the start of a BMP file of `fileSize` bytes, before the rest is read:
// throws the BitmapError that ReadBmp would throw when the file header and the information
// header (with its masks) already show it, and returns when they are fine or reach past
// `start`. So a large file that is no BMP is refused from its first bytes.
void CheckBmpStart(std::span<const std::uint8_t> start, std::uint64_t fileSize);

}  // namespace crossfade
