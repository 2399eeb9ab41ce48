#include "wmf_frame_mark.h"

#include "byte_writer.h"

#include <algorithm>
#include <limits>

namespace crossfade {

namespace {

// Record functions the mark is made of, and the styles of its invisible pen and brush.
constexpr std::uint16_t kWmfSaveDc = 0x001E;
constexpr std::uint16_t kWmfRestoreDc = 0x0127;
constexpr std::uint16_t kWmfSelectObject = 0x012D;
constexpr std::uint16_t kWmfDeleteObject = 0x01F0;
constexpr std::uint16_t kWmfCreatePen = 0x02FA;
constexpr std::uint16_t kWmfCreateBrush = 0x02FC;
constexpr std::uint16_t kWmfRectangle = 0x041B;
constexpr std::uint16_t kWmfNullPenStyle = 5;
constexpr std::uint16_t kWmfNullBrushStyle = 1;

void WriteRecordStart(ByteWriter& out, std::uint32_t parameterWords, std::uint16_t function)
{
    out.PutU32Le(kWmfRecordPrefixWords + parameterWords);
    out.PutU16Le(function);
}

// A coordinate of the frame, known to fit 16 bits (FitsInt16).
void WriteCoordinate(ByteWriter& out, std::int32_t value)
{
    out.PutI16Le(static_cast<std::int16_t>(value));
}

bool FitsInt16(std::int32_t value)
{
    return value >= std::numeric_limits<std::int16_t>::min() &&
           value <= std::numeric_limits<std::int16_t>::max();
}

}  // namespace

std::vector<std::uint8_t> WithFrameMark(std::span<const std::uint8_t> bytes, const WmfLayout& layout)
{
    const std::span<const std::uint8_t> file = bytes.first(layout.recordsEnd);
    // The mark's window extent is a side of the frame: a placeable box may be wider or taller
    // than 16 bits hold (see tests/platform/data/frame-mark-side-past-16-bits.wmf).
    if (!layout.hasFrame || !FitsInt16(layout.frameRight) || !FitsInt16(layout.frameBottom) ||
        !FitsInt16(layout.frameRight - layout.frameLeft) || !FitsInt16(layout.frameBottom - layout.frameTop))
        return {file.begin(), file.end()};

    // The mark, in the state a player starts in: save the state; set the window to the
    // frame, as a player of the picture does; make an invisible pen and brush (they take the
    // object table's two lowest slots, free before the first record) and draw the frame's
    // rectangle with them; put the state back and free both slots, so the file's own records
    // find the objects, the window and the selection they expect.
    ByteWriter mark;
    WriteRecordStart(mark, 0, kWmfSaveDc);
    WriteRecordStart(mark, 2, kWmfSetWindowOrigin);
    WriteCoordinate(mark, layout.frameTop);
    WriteCoordinate(mark, layout.frameLeft);
    WriteRecordStart(mark, 2, kWmfSetWindowExtent);
    WriteCoordinate(mark, layout.frameBottom - layout.frameTop);
    WriteCoordinate(mark, layout.frameRight - layout.frameLeft);
    WriteRecordStart(mark, 5, kWmfCreatePen);
    mark.PutU16Le(kWmfNullPenStyle);
    mark.PutU32Le(0);  // width, x and y
    mark.PutU32Le(0);  // colour
    WriteRecordStart(mark, 4, kWmfCreateBrush);
    mark.PutU16Le(kWmfNullBrushStyle);
    mark.PutU32Le(0);  // colour
    mark.PutU16Le(0);  // hatch
    WriteRecordStart(mark, 1, kWmfSelectObject);
    mark.PutU16Le(0);
    WriteRecordStart(mark, 1, kWmfSelectObject);
    mark.PutU16Le(1);
    WriteRecordStart(mark, 4, kWmfRectangle);  // bottom, right, top, left
    WriteCoordinate(mark, layout.frameBottom);
    WriteCoordinate(mark, layout.frameRight);
    WriteCoordinate(mark, layout.frameTop);
    WriteCoordinate(mark, layout.frameLeft);
    WriteRecordStart(mark, 1, kWmfRestoreDc);
    mark.PutI16Le(-1);  // the state saved last
    WriteRecordStart(mark, 1, kWmfDeleteObject);
    mark.PutU16Le(0);
    WriteRecordStart(mark, 1, kWmfDeleteObject);
    mark.PutU16Le(1);
    const auto markWords = static_cast<std::uint32_t>(mark.Size() / 2);

    ByteWriter out;
    out.Reserve(file.size() + mark.Size());
    out.PutBytes(file.first(layout.headerOffset));
    // The header again, grown by the mark: the file's word count, at least the mark's two
    // objects, and the mark's largest record.
    const WmfHeader& header = layout.header;
    out.PutU16Le(header.type);
    out.PutU16Le(header.headerWords);
    out.PutU16Le(header.version);
    out.PutU32Le(header.fileWords + markWords);
    out.PutU16Le(std::max<std::uint16_t>(header.objectCount, 2));
    out.PutU32Le(std::max<std::uint32_t>(header.largestRecordWords, kWmfRecordPrefixWords + 5));
    out.PutU16Le(header.memberCount);
    out.PutBytes(mark.Bytes());
    out.PutBytes(file.subspan(layout.recordsOffset));
    return out.Take();
}

}  // namespace crossfade
