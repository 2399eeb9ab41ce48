#pragma once

#include "platform_error.h"

#include <string>
#include <string_view>

namespace crossfade {

// Why a photo (a picture file of another kind than BMP) was refused. Each cause has one
// wording (PictureMessage), which names the format, so a check cannot invent another; BMP
// files keep the BMP reader's own causes and messages (bmp_reader.h).
enum class PictureFault {
    UnknownKind,     // the first bytes are those of no format in the table
    NotRegularFile,  // a pipe, a device or a socket: never read
    Truncated,       // the file ends before the picture does
    Corrupt,         // the library found the data broken
    Unsupported,     // a valid file of a kind the library (or this reader) does not decode
    NoDecoder,       // the codec the file needs is not installed (HEVC for HEIC, AV1 for AVIF)
    TooLarge,        // more pixels than the program can hold (kMaxPixelBytes at 24 bits)
    OutOfMemory,     // the memory the decoder asked for could not be had
};

// "Out of memory" for TooLarge and OutOfMemory, as for a BMP file; InvalidPicture otherwise.
ErrorKind PictureFaultKind(PictureFault fault);

// The message of a fault: `format` is the format's name ("PNG"), `detail` the library's own
// words where it has some (shown after a colon; empty: none).
//   UnknownKind     "Not a picture of a known kind (BMP, PNG, JPEG, WebP, TIFF, GIF, HEIF or AVIF)"
//   NotRegularFile  "Not a regular file"
//   Truncated       "PNG image is cut short"
//   Corrupt         "PNG image is not valid: <detail>"
//   Unsupported     "TIFF image of a kind that cannot be read: <detail>"
//   NoDecoder       "No decoder for HEIC is installed"
//   TooLarge, OutOfMemory  "Out of memory"
std::string PictureMessage(PictureFault fault, std::string_view format, std::string_view detail);

// The readers' exception: the platform's error, with the cause and the format attached.
class PictureError : public PlatformError {
public:
    PictureError(PictureFault fault, std::string_view format, std::string_view detail = {});
    PictureFault Fault() const noexcept { return m_fault; }

private:
    PictureFault m_fault;
};

}  // namespace crossfade
