#include "icon_header.h"

#include "icon_faults.h"
#include "picture_builders.h"
#include "reader_faults.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace crossfade {
namespace {

using test::BadIconFiles;
using test::Bytes;
using test::Changed;
using test::ExpectFault;
using test::ExpectStartAgrees;
using test::FilledImage;
using test::IconFaultCase;
using test::IconFile;
using test::IconImage;
using test::kInk;
using test::PngIconImage;
using test::QtIconImage;

TEST(IconHeader, FindsTheImageTheFirstEntryNames)
{
    // Two entries, so the directory is 6 + 2 * 16 bytes and the first image starts at 38.
    const IconImage first = QtIconImage(FilledImage(16, kInk));
    const Bytes file = IconFile({first, PngIconImage(FilledImage(32, kInk))});
    const FirstIconImage found = FindFirstIconImage(file);
    EXPECT_EQ(found.entry.width, 16u);
    EXPECT_EQ(found.entry.height, 16u);
    EXPECT_EQ(found.entry.colourCount, first.entry.at(2));
    EXPECT_EQ(found.entry.reserved, 0u);
    EXPECT_EQ(found.entry.planes, first.entry.at(4) | first.entry.at(5) << 8);
    EXPECT_EQ(found.entry.bitsPerPixel, first.entry.at(6) | first.entry.at(7) << 8);
    EXPECT_EQ(found.entry.imageBytes, first.data.size());
    EXPECT_EQ(found.entry.imageOffset, 38u);
    // The image lies within the bytes given, and is all of what the entry names.
    EXPECT_EQ(found.image.data(), file.data() + 38);
    EXPECT_EQ(found.image.size(), first.data.size());
    ExpectStartAgrees<IconError>(&CheckIconStart, file, std::optional<IconFault>());
}

TEST(IconHeader, TakesTheLargestSideAnIconHas)
{
    // A side of 256 is stored as 0 in the entry; the image's own header says 256.
    for (const IconImage& image : {QtIconImage(FilledImage(256, kInk)), PngIconImage(FilledImage(256, kInk))}) {
        const Bytes file = IconFile({image});
        const FirstIconImage found = FindFirstIconImage(file);
        EXPECT_EQ(found.entry.width, 0u);
        EXPECT_EQ(found.image.size(), image.data.size());
    }
}

TEST(IconHeader, RefusesABadIcon)
{
    for (const IconFaultCase& c : BadIconFiles()) {
        SCOPED_TRACE(c.name);
        ExpectFault<IconError>([&] { FindFirstIconImage(c.file); }, c.fault);
        ExpectStartAgrees<IconError>(&CheckIconStart, c.file, std::optional(c.fault));
    }
    ExpectStartAgrees<IconError>(&CheckIconStart, IconFile({QtIconImage(FilledImage(16, kInk))}),
                                 std::optional<IconFault>());
}

TEST(IconHeader, RefusesAnImageAtTheByteLimitOnlyPastIt)
{
    // An entry that claims exactly the limit is held to the file's size, not to the limit.
    const Bytes icon = IconFile({QtIconImage(FilledImage(16, kInk))});
    ExpectFault<IconError>([&] { FindFirstIconImage(Changed(icon, 14, kMaxIconImageBytes, 4)); },
                           IconFault::Truncated);
    ExpectFault<IconError>([&] { FindFirstIconImage(Changed(icon, 14, kMaxIconImageBytes + 1, 4)); },
                           IconFault::TooLarge);
}

TEST(IconHeader, EveryCauseShowsTheIconMessage)
{
    for (IconFault fault : {IconFault::BadReserved, IconFault::BadType, IconFault::NoImages, IconFault::BadEntry,
                            IconFault::BadImage, IconFault::Truncated, IconFault::TooLarge}) {
        const IconError error(fault);
        EXPECT_EQ(error.Fault(), fault);
        EXPECT_EQ(error.Message(), "Icon image is not valid");
    }
}

}  // namespace
}  // namespace crossfade
