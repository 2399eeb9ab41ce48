/*
 * Checks ExifOrientation on blocks that ExifWithOrientation builds in memory: the values 1 to 8
 * must come back as they went in, and a block that is cut or altered in one place must give 1, the
 * value of a picture shown as it is stored.
 */
#include "exif_orientation.h"

#include "picture_files.h"

#include <gtest/gtest.h>

namespace crossfade::test {
namespace {

TEST(ExifOrientation, ReadsEveryValueInEitherByteOrderWithOrWithoutPrefix)
{
    for (const bool bigEndian : {false, true})
        for (const bool prefix : {false, true})
            for (int orientation = 1; orientation <= 8; ++orientation)
                EXPECT_EQ(ExifOrientation(ExifWithOrientation(orientation, bigEndian, prefix)), orientation)
                    << "big-endian " << bigEndian << ", prefix " << prefix;
}

TEST(ExifOrientation, TakesBrokenDataAsStored)
{
    // The value is 6 so that a damaged block still read as good would show: it would give 6, not
    // the fallback 1.
    const Bytes good = ExifWithOrientation(6, false, false);
    auto with = [&](std::size_t offset, std::initializer_list<std::uint8_t> bytes) {
        Bytes changed = good;
        std::copy(bytes.begin(), bytes.end(), changed.begin() + static_cast<std::ptrdiff_t>(offset));
        return changed;
    };
    // An entry takes 12 bytes, so the second starts at 10 + 12 = 22, with its type at 24, its
    // count at 26 and its value at 30.
    struct Case {
        const char* name;
        Bytes exif;
    };
    // Layout: header 0-7, count 8-9, entry one 10-21, entry two (orientation) 22-33.
    const Case cases[] = {
        {"Empty", {}},
        {"HeaderOnly", Bytes(good.begin(), good.begin() + 8)},
        {"CutInsideTheOrientationEntry", Bytes(good.begin(), good.begin() + 30)},
        {"NeitherByteOrder", with(0, {'X', 'X'})},
        {"NotFortyTwo", with(2, {43, 0})},
        {"DirectoryPastTheEnd", with(4, {0xFF, 0xFF, 0, 0})},
        {"CountTooSmallToReachTheTag", with(8, {1, 0})},
        {"ValueZero", with(30, {0, 0})},
        {"ValueNine", with(30, {9, 0})},
        {"LongInsteadOfShort", with(24, {4, 0})},
        {"TwoValues", with(26, {2, 0, 0, 0})},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ExifOrientation(row.exif), 1);
    }
}

}  // namespace
}  // namespace crossfade::test
