#include "emf_layout.h"

#include "byte_reader.h"

namespace crossfade {

namespace {

constexpr std::uint32_t kEmfHeaderRecord = 1;
constexpr std::uint32_t kEmfEndOfFileRecord = 14;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF" read as a little-endian word
// The header's fixed part, up to and including the reference device's size in millimetres.
constexpr std::uint32_t kEmfFixedHeaderBytes = 88;
constexpr std::uint32_t kEmfRecordPrefixBytes = 8;  // type and size

// Enhanced metafile header record: type, size, bounds, frame, signature, version, file size,
// record count, handle count, a reserved word, the description's length and offset, the
// palette's entry count, and the reference device in pixels and in millimetres.
EmfHeader ReadEmfHeader(ByteReader& in)
{
    EmfHeader header;
    header.recordType = in.ReadU32Le();
    if (header.recordType != kEmfHeaderRecord)
        throw MetafileError(MetafileFault::BadRecordType);
    header.headerSize = in.ReadU32Le();
    header.boundsLeft = in.ReadI32Le();
    header.boundsTop = in.ReadI32Le();
    header.boundsRight = in.ReadI32Le();
    header.boundsBottom = in.ReadI32Le();
    header.frameLeft = in.ReadI32Le();
    header.frameTop = in.ReadI32Le();
    header.frameRight = in.ReadI32Le();
    header.frameBottom = in.ReadI32Le();
    header.signature = in.ReadU32Le();
    if (header.signature != kEmfSignature)
        throw MetafileError(MetafileFault::BadSignature);
    header.version = in.ReadU32Le();
    header.fileBytes = in.ReadU32Le();
    header.recordCount = in.ReadU32Le();
    header.handleCount = in.ReadU16Le();
    header.reserved = in.ReadU16Le();
    header.descriptionLength = in.ReadU32Le();
    header.descriptionOffset = in.ReadU32Le();
    header.paletteEntries = in.ReadU32Le();
    header.deviceWidth = in.ReadI32Le();
    header.deviceHeight = in.ReadI32Le();
    header.millimetreWidth = in.ReadI32Le();
    header.millimetreHeight = in.ReadI32Le();
    // The header may be longer (later versions add fields); records start at its end.
    if (header.headerSize < kEmfFixedHeaderBytes || header.headerSize % 4 != 0 ||
        header.headerSize > header.fileBytes)
        throw MetafileError(MetafileFault::BadHeaderSize);
    if (header.fileBytes > in.Size())
        throw MetafileError(MetafileFault::Truncated);
    return header;
}

// Records after the header: type and size (a multiple of 4, the prefix included), each
// inside the file size the header gives (the cursor holds only those bytes), the last one
// the end-of-file record. What follows that record is ignored, as a player ignores it.
void CheckEmfRecords(ByteReader& in)
{
    while (in.Remaining() > 0) {
        const std::uint32_t type = in.ReadU32Le();
        const std::uint32_t size = in.ReadU32Le();
        if (size < kEmfRecordPrefixBytes || size % 4 != 0)
            throw MetafileError(MetafileFault::BadRecord);
        in.Skip(size - kEmfRecordPrefixBytes);
        if (type == kEmfEndOfFileRecord)
            return;
    }
    // A file that stops at a record boundary without the end-of-file record was cut there.
    throw MetafileError(MetafileFault::Truncated);
}

// The picture's frame in the converter's drawing. The frame is in 0.01 mm; the reference
// device's size in pixels and in millimetres gives the pixels a millimetre. A header without
// a usable frame or device falls back on the bounds, which are already in pixels, both edges
// inside (so a bounds box of 0..39 is 40 pixels wide).
DrawingRect EmfFrameInDrawing(const EmfHeader& header)
{
    const auto span = [](std::int32_t low, std::int32_t high) {
        return static_cast<double>(static_cast<std::int64_t>(high) - low);
    };
    const bool frameUsable = header.frameRight > header.frameLeft &&
                             header.frameBottom > header.frameTop && header.deviceWidth > 0 &&
                             header.deviceHeight > 0 && header.millimetreWidth > 0 &&
                             header.millimetreHeight > 0;
    if (frameUsable) {
        const double pixelsX = header.deviceWidth / (header.millimetreWidth * 100.0);
        const double pixelsY = header.deviceHeight / (header.millimetreHeight * 100.0);
        return {header.frameLeft * pixelsX - header.boundsLeft,
                header.frameTop * pixelsY - header.boundsTop,
                span(header.frameLeft, header.frameRight) * pixelsX,
                span(header.frameTop, header.frameBottom) * pixelsY};
    }
    if (header.boundsRight >= header.boundsLeft && header.boundsBottom >= header.boundsTop)
        return {0, 0, span(header.boundsLeft, header.boundsRight) + 1,
                span(header.boundsTop, header.boundsBottom) + 1};
    throw MetafileError(MetafileFault::BadFrame);
}

}  // namespace

void CheckEmfStart(std::span<const std::uint8_t> start, std::uint64_t fileSize)
{
    CheckMetafileStart(start, fileSize, [](ByteReader& in) { ReadEmfHeader(in); });
}

EmfLayout ReadEmfLayout(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > kMaxMetafileBytes)
        throw MetafileError(MetafileFault::TooLarge);
    return ShortReadsAs(MetafileError(MetafileFault::Truncated), [bytes] {
        ByteReader in(bytes);
        EmfLayout layout;
        layout.header = ReadEmfHeader(in);
        layout.fileBytes = layout.header.fileBytes;
        ByteReader records(bytes.first(layout.fileBytes));
        records.Seek(layout.header.headerSize);
        CheckEmfRecords(records);
        layout.frameInDrawing = EmfFrameInDrawing(layout.header);
        layout.pictureSize =
            PictureSizeFor(layout.frameInDrawing.width, layout.frameInDrawing.height);
        return layout;
    });
}

}  // namespace crossfade
