#include "exif_orientation.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace crossfade {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kShortType = 3;
constexpr std::size_t kEntryBytes = 12;

// Values in either byte order, each read checked against the end by its caller.
struct TiffBytes {
    std::span<const std::uint8_t> bytes;
    bool bigEndian = false;

    bool Has(std::size_t offset, std::size_t count) const
    {
        return offset <= bytes.size() && count <= bytes.size() - offset;
    }
    std::uint16_t U16(std::size_t offset) const
    {
        const std::uint8_t* b = bytes.data() + offset;
        return static_cast<std::uint16_t>(bigEndian ? b[0] << 8 | b[1] : b[1] << 8 | b[0]);
    }
    std::uint32_t U32(std::size_t offset) const
    {
        const std::uint8_t* b = bytes.data() + offset;
        return bigEndian ? static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                               static_cast<std::uint32_t>(b[2]) << 8 | b[3]
                         : static_cast<std::uint32_t>(b[3]) << 24 | static_cast<std::uint32_t>(b[2]) << 16 |
                               static_cast<std::uint32_t>(b[1]) << 8 | b[0];
    }
};

}  // namespace

int ExifOrientation(std::span<const std::uint8_t> exif)
{
    static constexpr std::uint8_t kExifPrefix[] = {'E', 'x', 'i', 'f', 0, 0};
    if (exif.size() >= sizeof kExifPrefix && std::equal(std::begin(kExifPrefix), std::end(kExifPrefix), exif.begin()))
        exif = exif.subspan(sizeof kExifPrefix);
    // TIFF header, 8 bytes: byte order ("II" little-endian, "MM" big-endian), 42, offset of IFD0.
    TiffBytes tiff{exif};
    if (!tiff.Has(0, 8))
        return 1;
    if (exif[0] == 'M' && exif[1] == 'M')
        tiff.bigEndian = true;
    else if (exif[0] != 'I' || exif[1] != 'I')
        return 1;
    if (tiff.U16(2) != 42)
        return 1;
    const std::size_t directory = tiff.U32(4);
    // IFD0: a count of entries, then 12 bytes each: tag, type, count, value (a SHORT sits in the
    // first two bytes of the value field).
    if (!tiff.Has(directory, 2))
        return 1;
    const std::size_t entries = tiff.U16(directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + i * kEntryBytes;
        if (!tiff.Has(entry, kEntryBytes))
            return 1;
        if (tiff.U16(entry) != kOrientationTag)
            continue;
        if (tiff.U16(entry + 2) != kShortType || tiff.U32(entry + 4) != 1)
            return 1;
        const int value = tiff.U16(entry + 8);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

}  // namespace crossfade
