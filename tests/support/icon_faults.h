#pragma once

// Icons the icon reader refuses, each with the cause that refuses it: the checks of the
// headers (tests/platform/icon_header_test.cpp) and the reader that decodes the image
// (tests/platform_qt/icon_reader_test.cpp) are held to the same table.

#include "icon_header.h"
#include "picture_builders.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace crossfade::test {

struct IconFaultCase {
    const char* name;
    Bytes file;
    IconFault fault;
};

// `bytes` with the value of `size` bytes at `offset` changed.
inline Bytes Changed(Bytes bytes, std::size_t offset, std::uint32_t value, int size)
{
    if (size == 1)
        bytes.at(offset) = static_cast<std::uint8_t>(value);
    else if (size == 2)
        SetU16At(bytes, offset, static_cast<std::uint16_t>(value));
    else
        SetU32At(bytes, offset, value);
    return bytes;
}

inline Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

inline std::vector<IconFaultCase> BadIconFiles()
{
    // One image, so the directory is 22 bytes and the image's header starts at 22: its
    // width at 26, height at 30, planes at 34, bits a pixel at 36.
    const Bytes icon = IconFile({QtIconImage(FilledImage(16, kInk))});
    const Bytes compressed = IconFile({PngIconImage(FilledImage(16, kInk))});
    return {
        {"Empty",                      {},                                  IconFault::Truncated},
        {"ReservedNotZero",            Changed(icon, 0, 1, 2),              IconFault::BadReserved},
        {"CursorNotIcon",              Changed(icon, 2, 2, 2),              IconFault::BadType},
        {"NoImages",                   Changed(icon, 4, 0, 2),              IconFault::NoImages},
        {"CutInsideTheHeader",         Cut(icon, 4),                        IconFault::Truncated},
        {"CutInsideTheDirectory",      Cut(icon, 15),                       IconFault::Truncated},
        {"DirectoryLongerThanTheFile", Changed(icon, 4, 60000, 2),          IconFault::Truncated},
        {"ImageOfNoBytes",             Changed(icon, 14, 0, 4),             IconFault::BadEntry},
        {"ImageInsideTheDirectory",    Changed(icon, 18, 10, 4),            IconFault::BadEntry},
        {"ImageStartsPastTheEnd",      Changed(icon, 18, 0x10000, 4),       IconFault::Truncated},
        {"ImageCutShort",              Cut(icon, icon.size() - 10),         IconFault::Truncated},
        {"ImageOverTheByteLimit",      Changed(icon, 14, kMaxIconImageBytes + 1, 4), IconFault::TooLarge},
        {"ImageHeaderOfTwelveBytes",   Changed(icon, 22, 12, 4),            IconFault::BadImage},
        {"ImageWiderThanAnIcon",       Changed(icon, 26, 257, 4),           IconFault::TooLarge},
        {"ImageOfNoWidth",             Changed(icon, 26, 0, 4),             IconFault::BadImage},
        {"ImageTallerThanAnIcon",      Changed(icon, 30, 2 * 257, 4),       IconFault::TooLarge},
        {"ImageHeightWithoutMask",     Changed(icon, 30, 31, 4),            IconFault::BadImage},
        {"ImageHeightNegative",        Changed(icon, 30, 0xFFFFFFE0, 4),    IconFault::BadImage},
        {"ImageOfTwoPlanes",           Changed(icon, 34, 2, 2),             IconFault::BadImage},
        {"ImageOfSevenBits",           Changed(icon, 36, 7, 2),             IconFault::BadImage},
        // The compressed image's width is at 22 + 16, big-endian.
        {"CompressedImageWiderThanAnIcon", Changed(compressed, 38, 0x2C010000, 4), IconFault::TooLarge},
        {"CompressedImageCutShort",    Cut(compressed, compressed.size() - 20), IconFault::Truncated},
    };
}

}  // namespace crossfade::test
