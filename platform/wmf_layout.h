#pragma once

#include "metafile.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace crossfade {

// Placeable metafile header, 22 bytes, in file order; it comes before the metafile header.
struct WmfPlaceableHeader {
    std::uint32_t key = 0;
    std::uint16_t handle = 0;
    std::int16_t left = 0;  // the picture's frame, in the metafile's own units
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    std::uint16_t unitsPerInch = 0;
    std::uint32_t reserved = 0;
    std::uint16_t checksum = 0;
};

// Metafile header, 9 words, in file order.
struct WmfHeader {
    std::uint16_t type = 0;
    std::uint16_t headerWords = 0;
    std::uint16_t version = 0;
    std::uint32_t fileWords = 0;  // the whole metafile, header included, in 16-bit words
    std::uint16_t objectCount = 0;
    std::uint32_t largestRecordWords = 0;
    std::uint16_t memberCount = 0;
};

// What a metafile gives the loader once its headers and records are checked.
struct WmfLayout {
    bool placeable = false;
    WmfPlaceableHeader placeableHeader;
    WmfHeader header;
    std::size_t headerOffset = 0;   // where the metafile header starts: 22 after a placeable one
    std::size_t recordsOffset = 0;  // where the records start
    std::size_t recordsEnd = 0;     // where the records end, as the header's word count says
    // The window the records set first (origin and extent, in the metafile's units): the
    // first origin, and the first extent that is not empty; hasWindow is false when no
    // record sets such an extent.
    bool hasWindow = false;
    std::int16_t windowLeft = 0;
    std::int16_t windowTop = 0;
    std::int16_t windowWidth = 0;
    std::int16_t windowHeight = 0;
    // Whether the picture has a frame of its own: a placeable header's box, or else the
    // window the records set. Without one the converter's drawing decides the size.
    // Held in 32 bits: a window's far corner (origin plus extent) may lie past 16 bits.
    bool hasFrame = false;
    std::int32_t frameLeft = 0;
    std::int32_t frameTop = 0;
    std::int32_t frameRight = 0;
    std::int32_t frameBottom = 0;
    PixelSize pictureSize;  // the size the picture is drawn at; 0 x 0 without a frame
};

inline constexpr std::uint32_t kWmfPlaceableKey = 0x9AC6CDD7;
inline constexpr std::size_t kWmfPlaceableHeaderBytes = 22;
inline constexpr std::uint16_t kWmfHeaderWords = 9;
inline constexpr std::size_t kWmfHeaderBytes = 2 * kWmfHeaderWords;
inline constexpr std::uint32_t kWmfRecordPrefixWords = 3;  // size (2 words) and function (1 word)

// Record functions, as the metafile stores them, that the reader looks for.
inline constexpr std::uint16_t kWmfEndOfFile = 0x0000;
inline constexpr std::uint16_t kWmfSetWindowOrigin = 0x020B;
inline constexpr std::uint16_t kWmfSetWindowExtent = 0x020C;

// Checks a metafile without drawing it: the placeable header when there is one, the
// metafile header, and that the records fit the file and end with the end-of-file record.
// Throws MetafileError.
WmfLayout ReadWmfLayout(std::span<const std::uint8_t> bytes);

// The same first look for a metafile: its size, the placeable header and the metafile header.
void CheckWmfStart(std::span<const std::uint8_t> start, std::uint64_t fileSize);

}  // namespace crossfade
