#pragma once

#include "metafile.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace crossfade {

// Enhanced metafile header record (type 1), the fixed part every version has, in file order.
// Rectangles are left, top, right, bottom, both edges inside.
struct EmfHeader {
    std::uint32_t recordType = 0;
    std::uint32_t headerSize = 0;
    std::int32_t boundsLeft = 0;  // what the records draw, in the reference device's pixels
    std::int32_t boundsTop = 0;
    std::int32_t boundsRight = 0;
    std::int32_t boundsBottom = 0;
    std::int32_t frameLeft = 0;  // the picture's frame, in 0.01 mm
    std::int32_t frameTop = 0;
    std::int32_t frameRight = 0;
    std::int32_t frameBottom = 0;
    std::uint32_t signature = 0;
    std::uint32_t version = 0;
    std::uint32_t fileBytes = 0;
    std::uint32_t recordCount = 0;
    std::uint16_t handleCount = 0;
    std::uint16_t reserved = 0;
    std::uint32_t descriptionLength = 0;
    std::uint32_t descriptionOffset = 0;
    std::uint32_t paletteEntries = 0;
    std::int32_t deviceWidth = 0;  // the reference device, in pixels
    std::int32_t deviceHeight = 0;
    std::int32_t millimetreWidth = 0;  // the same device, in millimetres
    std::int32_t millimetreHeight = 0;
};

// What an enhanced metafile gives the loader once its header and records are checked.
struct EmfLayout {
    EmfHeader header;
    std::size_t fileBytes = 0;  // the bytes the file's header claims; the rest is ignored
    PixelSize pictureSize;      // the size the picture is drawn at (PictureSizeFor the frame)
    // The frame in the converter's drawing: the converter draws in reference-device pixels,
    // shifted so that the bounds' top-left corner is (0, 0).
    DrawingRect frameInDrawing;
};

// Checks an enhanced metafile without drawing it: the header record, the file size it
// gives, and that the records after it fit the file and end with the end-of-file record.
// Throws MetafileError.
EmfLayout ReadEmfLayout(std::span<const std::uint8_t> bytes);

// A first look at the start of an enhanced metafile of `fileSize` bytes, before the rest is
// read: throws the MetafileError that ReadEmfLayout would throw when the size or the header
// record already shows it, so a large file that is no metafile is refused from its first bytes.
void CheckEmfStart(std::span<const std::uint8_t> start, std::uint64_t fileSize);

}  // namespace crossfade
