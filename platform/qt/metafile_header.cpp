#include "metafile_header.h"

#include "byte_reader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace crossfade {

ErrorKind MetafileFaultKind(MetafileFault fault)
{
    // One message for every cause: the user learns that the picture cannot be shown; which
    // check refused it matters to tests and to whoever reads a fuzzing report.
    switch (fault) {
    case MetafileFault::BadRecordType:
    case MetafileFault::BadHeaderSize:
    case MetafileFault::BadSignature:
    case MetafileFault::BadType:
    case MetafileFault::BadVersion:
    case MetafileFault::BadUnitsPerInch:
    case MetafileFault::BadFrame:
    case MetafileFault::BadRecord:
    case MetafileFault::Truncated:
    case MetafileFault::TooLarge:
    case MetafileFault::ConverterMissing:
    case MetafileFault::ConverterFailed:
    case MetafileFault::ConverterTimedOut:
    case MetafileFault::BadOutput: return ErrorKind::InvalidMetafile;
    }
    return ErrorKind::InvalidMetafile;
}

MetafileError::MetafileError(MetafileFault fault)
    : PlatformError(PlatformError::Of(MetafileFaultKind(fault))), m_fault(fault)
{
}

namespace {

constexpr std::uint32_t kEmfHeaderRecord = 1;
constexpr std::uint32_t kEmfEndOfFileRecord = 14;
constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF" read as a little-endian word
// The header's fixed part, up to and including the reference device's size in millimetres.
constexpr std::uint32_t kEmfFixedHeaderBytes = 88;
constexpr std::uint32_t kEmfRecordPrefixBytes = 8;  // type and size

constexpr std::size_t kWmfPlaceableHeaderBytes = 22;
constexpr std::uint16_t kWmfHeaderWords = 9;
constexpr std::size_t kWmfHeaderBytes = 2 * kWmfHeaderWords;
constexpr std::uint16_t kWmfVersion1 = 0x0100;
constexpr std::uint16_t kWmfVersion3 = 0x0300;
constexpr std::uint32_t kWmfRecordPrefixWords = 3;  // size (2 words) and function (1 word)

// Record functions, as the metafile stores them.
constexpr std::uint16_t kWmfEndOfFile = 0x0000;
constexpr std::uint16_t kWmfSaveDc = 0x001E;
constexpr std::uint16_t kWmfRestoreDc = 0x0127;
constexpr std::uint16_t kWmfSelectObject = 0x012D;
constexpr std::uint16_t kWmfDeleteObject = 0x01F0;
constexpr std::uint16_t kWmfSetWindowOrigin = 0x020B;
constexpr std::uint16_t kWmfSetWindowExtent = 0x020C;
constexpr std::uint16_t kWmfCreatePen = 0x02FA;
constexpr std::uint16_t kWmfCreateBrush = 0x02FC;
constexpr std::uint16_t kWmfRectangle = 0x041B;
constexpr std::uint16_t kWmfNullPenStyle = 5;
constexpr std::uint16_t kWmfNullBrushStyle = 1;

// The byte cursor reports a short read as the bitmap's "Stream read error"; a metafile cut
// short is a bad metafile, so each reader turns that one error into its own.
template <typename Read>
auto WithMetafileShortReads(Read read)
{
    try {
        return read();
    } catch (const BitmapError&) {
        throw MetafileError(MetafileFault::Truncated);
    }
}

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

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    PutU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

void PutI16(std::vector<std::uint8_t>& out, std::int32_t value)
{
    PutU16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
}

void PutWmfRecordStart(std::vector<std::uint8_t>& out, std::uint32_t parameterWords, std::uint16_t function)
{
    PutU32(out, kWmfRecordPrefixWords + parameterWords);
    PutU16(out, function);
}

bool FitsInt16(std::int32_t value)
{
    return value >= std::numeric_limits<std::int16_t>::min() &&
           value <= std::numeric_limits<std::int16_t>::max();
}

// The first steps of a reader, run over the start of a file of `fileSize` bytes: a fault they
// find is the one the whole read finds first, unless it is the start running out while the
// file goes on.
template <typename Steps>
void CheckMetafileStart(std::span<const std::uint8_t> start, std::uint64_t fileSize, Steps steps)
{
    if (fileSize > kMaxMetafileBytes)
        throw MetafileError(MetafileFault::TooLarge);
    try {
        WithMetafileShortReads([&] {
            ByteReader in(start);
            steps(in);
            return 0;
        });
    } catch (const MetafileError& error) {
        if (error.Fault() == MetafileFault::Truncated && start.size() < fileSize)
            return;
        throw;
    }
}

}  // namespace

void CheckEmfStart(std::span<const std::uint8_t> start, std::uint64_t fileSize)
{
    CheckMetafileStart(start, fileSize, [](ByteReader& in) { ReadEmfHeader(in); });
}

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

EmfLayout ReadEmfLayout(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > kMaxMetafileBytes)
        throw MetafileError(MetafileFault::TooLarge);
    return WithMetafileShortReads([bytes] {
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

WmfLayout ReadWmfLayout(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() > kMaxMetafileBytes)
        throw MetafileError(MetafileFault::TooLarge);
    return WithMetafileShortReads([bytes] {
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

std::vector<std::uint8_t> WithFrameMark(std::span<const std::uint8_t> bytes, const WmfLayout& layout)
{
    const std::span<const std::uint8_t> file = bytes.first(layout.recordsEnd);
    // The mark's window extent is a side of the frame: a placeable box may be wider or taller
    // than 16 bits hold (see tests/platform_qt/data/frame-mark-side-past-16-bits.wmf).
    if (!layout.hasFrame || !FitsInt16(layout.frameRight) || !FitsInt16(layout.frameBottom) ||
        !FitsInt16(layout.frameRight - layout.frameLeft) || !FitsInt16(layout.frameBottom - layout.frameTop))
        return {file.begin(), file.end()};

    // The mark, in the state a player starts in: save the state; set the window to the
    // frame, as a player of the picture does; make an invisible pen and brush (they take the
    // object table's two lowest slots, free before the first record) and draw the frame's
    // rectangle with them; put the state back and free both slots, so the file's own records
    // find the objects, the window and the selection they expect.
    std::vector<std::uint8_t> mark;
    PutWmfRecordStart(mark, 0, kWmfSaveDc);
    PutWmfRecordStart(mark, 2, kWmfSetWindowOrigin);
    PutI16(mark, layout.frameTop);
    PutI16(mark, layout.frameLeft);
    PutWmfRecordStart(mark, 2, kWmfSetWindowExtent);
    PutI16(mark, layout.frameBottom - layout.frameTop);
    PutI16(mark, layout.frameRight - layout.frameLeft);
    PutWmfRecordStart(mark, 5, kWmfCreatePen);
    PutU16(mark, kWmfNullPenStyle);
    PutU32(mark, 0);  // width, x and y
    PutU32(mark, 0);  // colour
    PutWmfRecordStart(mark, 4, kWmfCreateBrush);
    PutU16(mark, kWmfNullBrushStyle);
    PutU32(mark, 0);  // colour
    PutU16(mark, 0);  // hatch
    PutWmfRecordStart(mark, 1, kWmfSelectObject);
    PutU16(mark, 0);
    PutWmfRecordStart(mark, 1, kWmfSelectObject);
    PutU16(mark, 1);
    PutWmfRecordStart(mark, 4, kWmfRectangle);  // bottom, right, top, left
    PutI16(mark, layout.frameBottom);
    PutI16(mark, layout.frameRight);
    PutI16(mark, layout.frameTop);
    PutI16(mark, layout.frameLeft);
    PutWmfRecordStart(mark, 1, kWmfRestoreDc);
    PutI16(mark, -1);  // the state saved last
    PutWmfRecordStart(mark, 1, kWmfDeleteObject);
    PutU16(mark, 0);
    PutWmfRecordStart(mark, 1, kWmfDeleteObject);
    PutU16(mark, 1);
    const auto markWords = static_cast<std::uint32_t>(mark.size() / 2);

    std::vector<std::uint8_t> out;
    out.reserve(file.size() + mark.size());
    out.insert(out.end(), file.begin(), file.begin() + static_cast<std::ptrdiff_t>(layout.headerOffset));
    // The header again, grown by the mark: the file's word count, at least the mark's two
    // objects, and the mark's largest record.
    const WmfHeader& header = layout.header;
    PutU16(out, header.type);
    PutU16(out, header.headerWords);
    PutU16(out, header.version);
    PutU32(out, header.fileWords + markWords);
    PutU16(out, std::max<std::uint16_t>(header.objectCount, 2));
    PutU32(out, std::max<std::uint32_t>(header.largestRecordWords, kWmfRecordPrefixWords + 5));
    PutU16(out, header.memberCount);
    out.insert(out.end(), mark.begin(), mark.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(layout.recordsOffset), file.end());
    return out;
}

}  // namespace crossfade
