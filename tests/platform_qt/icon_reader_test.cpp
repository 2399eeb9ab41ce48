/*
 * Builds icon files in memory and checks what ReadIconPicture makes of them: a picture of the
 * file's first image, or an IconError that carries the fault. Good files are judged by their size
 * and two sampled pixels. Bad ones come from a shared list of faults and from one icon damaged
 * here behind its headers.
 */
#include "icon_reader.h"

#include "icon_faults.h"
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

using test::BadIconFiles;
using test::Bytes;
using test::ExpectFault;
using test::FilledImage;
using test::IconFaultCase;
using test::IconFile;
using test::IconImage;
using test::kInk;
using test::PngIconImage;
using test::QtIconImage;

struct IconPictureCase {
    const char* name;
    std::vector<IconImage> images;
    int side;
    QRgb colour;
};

TEST(IconReader, ReadsTheFirstImageAtItsOwnSize)
{
    // A second colour, so that taking the wrong image shows in the centre pixel as well as in the
    // size.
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

TEST(IconReader, RefusesABadIcon)
{
    for (const IconFaultCase& c : BadIconFiles()) {
        SCOPED_TRACE(c.name);
        ExpectFault<IconError>([&] { ReadIconPicture(c.file); }, c.fault);
    }
}

TEST(IconReader, RefusesAnImageQtCannotDecode)
{
    // Headers that pass, pixels that do not: a compressed image whose data is not one.
    Bytes icon = IconFile({PngIconImage(FilledImage(16, kInk))});
    // The 6-byte icon header and one 16-byte directory entry put the image at byte 22. Its first
    // 24 bytes stay: the PNG signature (8), the first chunk's length and type (8), and the width
    // and height (8). Everything from byte 46 on is overwritten.
    std::fill(icon.begin() + 22 + 24, icon.end(), std::uint8_t{0x5A});
    ExpectFault<IconError>([&] { ReadIconPicture(icon); }, IconFault::BadImage);
}

}  // namespace
}  // namespace crossfade
