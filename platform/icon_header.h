#pragma once

// The checks of an icon file that need no image decoder: the directory, its first entry, and
// the header of the image that entry names. Qt decodes the image itself (icon_reader.h), only
// once these have passed.

#include "platform_error.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace crossfade {

// Why an icon file was refused. Each cause maps to one of the platform's messages
// (IconFaultKind), so tests can tell apart two causes that share a message.
enum class IconFault {
    BadReserved,  // the directory's first word is not 0
    BadType,      // the directory's type is not 1 (an icon; 2 is a cursor)
    NoImages,     // the directory lists no image
    BadEntry,     // the chosen entry's image is empty or starts inside the directory
    BadImage,     // the chosen image's own header is not one an icon holds, or Qt cannot read it
    Truncated,    // the file ends inside the directory or the chosen image
    TooLarge,     // the chosen image is larger than kMaxIconImageBytes or kMaxIconSide
};

ErrorKind IconFaultKind(IconFault fault);

// The icon reader's exception: the platform's error, with the cause attached.
class IconError : public PlatformError {
public:
    explicit IconError(IconFault fault);
    IconFault Fault() const noexcept { return m_fault; }

private:
    IconFault m_fault;
};

// An icon's directory can name images up to 256 pixels a side; an image whose own header
// claims more is refused, whatever the directory says.
inline constexpr int kMaxIconSide = 256;

// Bytes of the largest image handed to Qt: a 256 x 256 image at 32 bits a pixel with its mask
// takes 270,376 bytes, and a compressed one of that size less; a mebibyte leaves room for a
// wasteful writer.
inline constexpr std::uint32_t kMaxIconImageBytes = std::uint32_t{1} << 20;

// Icon directory header, 6 bytes, in file order.
struct IconDirectory {
    std::uint16_t reserved = 0;
    std::uint16_t type = 0;
    std::uint16_t count = 0;
};

// Icon directory entry, 16 bytes, in file order. A side of 0 stands for 256.
struct IconDirectoryEntry {
    std::uint8_t width = 0;
    std::uint8_t height = 0;
    std::uint8_t colourCount = 0;
    std::uint8_t reserved = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t imageBytes = 0;
    std::uint32_t imageOffset = 0;
};

// The image an icon file lists first, found and checked: the whole directory is there, the
// entry names bytes past it within the file and within kMaxIconImageBytes, and the image's own
// header is one an icon holds (a compressed picture or a bitmap without its file header,
// within kMaxIconSide a side). `image` lies within the bytes given. Throws IconError.
struct FirstIconImage {
    IconDirectoryEntry entry;
    std::span<const std::uint8_t> image;
};
FirstIconImage FindFirstIconImage(std::span<const std::uint8_t> bytes);

// A first look at the start of an icon file of `fileSize` bytes, before the rest is read:
// throws the IconError that FindFirstIconImage would throw when the directory and its first
// entry already show it, so a large file that is no icon is refused from its first bytes.
void CheckIconStart(std::span<const std::uint8_t> start, std::uint64_t fileSize);

}  // namespace crossfade
