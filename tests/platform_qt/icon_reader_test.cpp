#include "icon_reader.h"

#include "icon_header.h"
#include "picture_builders.h"
#include "reader_faults.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace crossfade {
namespace {

using test::Bytes;
using test::ExpectFault;
using test::ExpectStartAgrees;
using test::FilledImage;
using test::IconFile;
using test::IconImage;
using test::kInk;
using test::PngIconImage;
using test::QtIconImage;
using test::SetU16At;
using test::SetU32At;

struct IconPictureCase {
    const char* name;
    std::vector<IconImage> images;
    int side;
    QRgb colour;
};

TEST(IconReader, ReadsTheFirstImageAtItsOwnSize)
{
    const QRgb kOther = 0xFF30C040;
    const IconPictureCase kCases[] = {
        {"OneImage",               {QtIconImage(FilledImage(16, kInk))},                                   16, kInk},
        // The first image, though a larger one follows.
        {"FirstOfSmallerAndLarger", {QtIconImage(FilledImage(16, kInk)), QtIconImage(FilledImage(32, kOther))}, 16, kInk},
        // The first image, though a smaller one follows.
        {"FirstOfLargerAndSmaller", {QtIconImage(FilledImage(48, kOther)), QtIconImage(FilledImage(16, kInk))}, 48, kOther},
        {"CompressedImage",        {PngIconImage(FilledImage(24, kInk))},                                  24, kInk},
    };
    for (const IconPictureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QImage picture = ReadIconPicture(IconFile(c.images));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(c.side, c.side));
        EXPECT_EQ(picture.pixel(c.side / 2, c.side / 2), c.colour);
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "the clear pixel";
    }
}

struct IconFaultCase {
    const char* name;
    Bytes file;
    IconFault fault;
};

Bytes Changed(Bytes bytes, std::size_t offset, std::uint32_t value, int size)
{
    if (size == 1)
        bytes.at(offset) = static_cast<std::uint8_t>(value);
    else if (size == 2)
        SetU16At(bytes, offset, static_cast<std::uint16_t>(value));
    else
        SetU32At(bytes, offset, value);
    return bytes;
}

Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

TEST(IconReader, RefusesABadIcon)
{
    // One image, so the directory is 22 bytes and the image's header starts at 22: its
    // width at 26, height at 30, planes at 34, bits a pixel at 36.
    const Bytes icon = IconFile({QtIconImage(FilledImage(16, kInk))});
    const Bytes compressed = IconFile({PngIconImage(FilledImage(16, kInk))});
    const IconFaultCase kCases[] = {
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
    for (const IconFaultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectFault<IconError>([&] { ReadIconPicture(c.file); }, c.fault);
        ExpectStartAgrees<IconError>(&CheckIconStart, c.file, std::optional(c.fault));
    }
    ExpectStartAgrees<IconError>(&CheckIconStart, icon, std::optional<IconFault>());
}

TEST(IconReader, RefusesAnImageQtCannotDecode)
{
    // Headers that pass, pixels that do not: a compressed image whose data is not one.
    Bytes icon = IconFile({PngIconImage(FilledImage(16, kInk))});
    std::fill(icon.begin() + 22 + 24, icon.end(), std::uint8_t{0x5A});
    ExpectFault<IconError>([&] { ReadIconPicture(icon); }, IconFault::BadImage);
}

}  // namespace
}  // namespace crossfade
