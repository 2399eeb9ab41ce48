#include "wmf_layout.h"

#include "byte_reader.h"

#include <cstdlib>

namespace crossfade {

namespace {

constexpr std::uint16_t kWmfVersion1 = 0x0100;
constexpr std::uint16_t kWmfVersion3 = 0x0300;

// Placeable header: key, a handle word, the frame (left, top, right, bottom) in the
// metafile's units, units per inch, a reserved double word and a checksum. The checksum is
// not checked: it guards only the fields checked here, and a picture whose checksum alone
// is wrong still draws.
WmfPlaceableHeader ReadWmfPlaceableHeader(ByteReader& in)
{
    WmfPlaceableHeader header;
    header.key = in.ReadU32Le();
    header.handle = in.ReadU16Le();
    header.left = static_cast<std::int16_t>(in.ReadU16Le());
    header.top = static_cast<std::int16_t>(in.ReadU16Le());
    header.right = static_cast<std::int16_t>(in.ReadU16Le());
    header.bottom = static_cast<std::int16_t>(in.ReadU16Le());
    // A box may run right to left or bottom to top (a flipped picture); only an empty one
    // has no size.
    if (header.right == header.left || header.bottom == header.top)
        throw MetafileError(MetafileFault::BadFrame);
    header.unitsPerInch = in.ReadU16Le();
    if (header.unitsPerInch == 0)
        throw MetafileError(MetafileFault::BadUnitsPerInch);
    header.reserved = in.ReadU32Le();
    header.checksum = in.ReadU16Le();
    return header;
}

// Metafile header: type (1 in memory, 2 on disk), header size in words (9), version, file
// size in words, object count, largest record in words, and a member count that is unused.
WmfHeader ReadWmfHeader(ByteReader& in)
{
    WmfHeader header;
    header.type = in.ReadU16Le();
    if (header.type != 1 && header.type != 2)
        throw MetafileError(MetafileFault::BadType);
    header.headerWords = in.ReadU16Le();
    if (header.headerWords != kWmfHeaderWords)
        throw MetafileError(MetafileFault::BadHeaderSize);
    header.version = in.ReadU16Le();
    if (header.version != kWmfVersion1 && header.version != kWmfVersion3)
        throw MetafileError(MetafileFault::BadVersion);
    header.fileWords = in.ReadU32Le();
    header.objectCount = in.ReadU16Le();
    header.largestRecordWords = in.ReadU32Le();
    header.memberCount = in.ReadU16Le();
    return header;
}

// Records: size in words (the 3-word prefix included) and function, each inside the size
// the header gives (the cursor holds only those bytes), the last one the end-of-file record.
// The first window origin and extent are kept: without a placeable header they are the
// picture's frame.
void CheckWmfRecords(ByteReader& in, WmfLayout& layout)
{
    bool hasOrigin = false;
    while (in.Remaining() > 0) {
        const std::uint32_t sizeWords = in.ReadU32Le();
        const std::uint16_t function = in.ReadU16Le();
        if (sizeWords < kWmfRecordPrefixWords)
            throw MetafileError(MetafileFault::BadRecord);
        const std::uint64_t parameterBytes =
            2 * static_cast<std::uint64_t>(sizeWords - kWmfRecordPrefixWords);
        if (parameterBytes > in.Remaining())
            throw MetafileError(MetafileFault::Truncated);
        const std::size_t next = in.Position() + static_cast<std::size_t>(parameterBytes);
        if (function == kWmfEndOfFile)
            return;
        const bool isWindowRecord = function == kWmfSetWindowOrigin || function == kWmfSetWindowExtent;
        if (isWindowRecord && parameterBytes < 4)
            throw MetafileError(MetafileFault::BadRecord);
        // Both records store y before x.
        if (function == kWmfSetWindowOrigin && !hasOrigin) {
            layout.windowTop = static_cast<std::int16_t>(in.ReadU16Le());
            layout.windowLeft = static_cast<std::int16_t>(in.ReadU16Le());
            hasOrigin = true;
        } else if (function == kWmfSetWindowExtent && !layout.hasWindow) {
            layout.windowHeight = static_cast<std::int16_t>(in.ReadU16Le());
            layout.windowWidth = static_cast<std::int16_t>(in.ReadU16Le());
            layout.hasWindow = layout.windowWidth != 0 && layout.windowHeight != 0;
        }
        in.Seek(next);
    }
    throw MetafileError(MetafileFault::Truncated);
}

}  // namespace

void CheckWmfStart(std::span<const std::uint8_t> start, std::uint64_t fileSize)
{
    // Whether a placeable header comes first takes the first four bytes to tell.
    if (start.size() < 4 && fileSize >= 4 && fileSize <= kMaxMetafileBytes)
        return;
    CheckMetafileStart(start, fileSize, [start](ByteReader& in) {
        std::size_t headerOffset = 0;
        if (start.size() >= 4 && in.ReadU32Le() == kWmfPlaceableKey) {
            in.Seek(0);
            ReadWmfPlaceableHeader(in);
            headerOffset = kWmfPlaceableHeaderBytes;
        }
        in.Seek(headerOffset);
        ReadWmfHeader(in);
    });
}

WmfLayout ReadWmfLayout(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > kMaxMetafileBytes)
        throw MetafileError(MetafileFault::TooLarge);
    return ShortReadsAs(MetafileError(MetafileFault::Truncated), [bytes] {
        ByteReader in(bytes);
        WmfLayout layout;
        // A placeable header is known by its key; any other first word starts the metafile
        // header itself.
        if (bytes.size() >= 4 && in.ReadU32Le() == kWmfPlaceableKey) {
            in.Seek(0);
            layout.placeable = true;
            layout.placeableHeader = ReadWmfPlaceableHeader(in);
            layout.headerOffset = kWmfPlaceableHeaderBytes;
        }
        in.Seek(layout.headerOffset);
        layout.header = ReadWmfHeader(in);
        layout.recordsOffset = layout.headerOffset + kWmfHeaderBytes;
        const std::uint64_t fileBytes = 2 * static_cast<std::uint64_t>(layout.header.fileWords);
        if (fileBytes < kWmfHeaderBytes)
            throw MetafileError(MetafileFault::BadHeaderSize);
        if (fileBytes > bytes.size() - layout.headerOffset)
            throw MetafileError(MetafileFault::Truncated);
        layout.recordsEnd = layout.headerOffset + static_cast<std::size_t>(fileBytes);
        ByteReader records(bytes.first(layout.recordsEnd));
        records.Seek(layout.recordsOffset);
        CheckWmfRecords(records, layout);

        if (layout.placeable) {
            const WmfPlaceableHeader& box = layout.placeableHeader;
            layout.hasFrame = true;
            layout.frameLeft = box.left;
            layout.frameTop = box.top;
            layout.frameRight = box.right;
            layout.frameBottom = box.bottom;
            const double unitsPerPixel = static_cast<double>(box.unitsPerInch) / kMetafilePixelsPerInch;
            layout.pictureSize = PictureSizeFor(std::abs(box.right - box.left) / unitsPerPixel,
                                                std::abs(box.bottom - box.top) / unitsPerPixel);
        } else if (layout.hasWindow) {
            // Without a placeable header a unit is a pixel, as the converter takes it too.
            layout.hasFrame = true;
            layout.frameLeft = layout.windowLeft;
            layout.frameTop = layout.windowTop;
            layout.frameRight = layout.windowLeft + layout.windowWidth;
            layout.frameBottom = layout.windowTop + layout.windowHeight;
            layout.pictureSize = PictureSizeFor(std::abs(layout.windowWidth), std::abs(layout.windowHeight));
        }
        return layout;
    });
}

}  // namespace crossfade
