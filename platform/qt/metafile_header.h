#pragma once

#include "metafile_raster.h"
#include "platform_error.h"

#include <cstdint>
#include <span>
#include <vector>

namespace crossfade {

// Why a metafile was refused. Every cause shows the same message, "Metafile is not valid";
// the cause tells tests (and a reader of a fuzzing report) which check refused it.
enum class MetafileFault {
    BadRecordType,      // enhanced metafile: the first record is not the header record (type 1)
    BadHeaderSize,      // the header's own size is not the one its format has
    BadSignature,       // enhanced metafile: no " EMF" signature at offset 40
    BadType,            // metafile: the header's type is neither 1 (memory) nor 2 (disk)
    BadVersion,         // metafile: version neither 0x0100 nor 0x0300
    BadUnitsPerInch,    // metafile: a placeable header with zero units per inch
    BadFrame,           // the picture's frame is empty, or has no scale that makes pixels
    BadRecord,          // a record shorter than its own fixed part, or of a size not allowed
    Truncated,          // the file ends before a header, a record or the size its header gives
    TooLarge,           // more bytes than the program hands to a converter (kMaxMetafileBytes)
    // The last four come from the contained children (see metafile_converter.h): the
    // converter, or the program's renderer that draws the converter's SVG.
    ConverterMissing,   // the converter program (or the program's renderer) is not installed
    ConverterFailed,    // the child crashed, hit its memory or output limit, or failed
    ConverterTimedOut,  // the child ran past what is left of the time limit and was killed
    BadOutput,          // the drawing or the raster is missing, empty, too large or unreadable
};

ErrorKind MetafileFaultKind(MetafileFault fault);

// The metafile readers' exception: the platform's error, with the cause attached.
class MetafileError : public PlatformError {
public:
    explicit MetafileError(MetafileFault fault);
    MetafileFault Fault() const noexcept { return m_fault; }

private:
    MetafileFault m_fault;
};

// Largest metafile handed to a converter. A picture for a 41-pixel thumbnail has no need of
// more, and the converter's time and memory limits are sized for files up to this.
inline constexpr std::size_t kMaxMetafileBytes = std::size_t{64} << 20;

// The pixels per inch a placeable metafile's units per inch are converted with.
inline constexpr int kMetafilePixelsPerInch = 96;

// A rectangle in the converter's drawing coordinates, where the picture's frame lies.
struct DrawingRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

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

// Checks a metafile without drawing it: the placeable header when there is one, the
// metafile header, and that the records fit the file and end with the end-of-file record.
// Throws MetafileError.
WmfLayout ReadWmfLayout(std::span<const std::uint8_t> bytes);

// The same first look for a metafile: its size, the placeable header and the metafile header.
void CheckWmfStart(std::span<const std::uint8_t> start, std::uint64_t fileSize);

// The metafile as the converter gets it: the same file with a few records put before its
// own that mark the frame (an invisible rectangle over it, in a saved and restored state).
// The converter fits what the records draw to the picture's size; the mark makes what they
// draw cover the whole frame, so a drawing smaller than its frame keeps its place in it.
// A file without a frame, or whose frame has a corner or a side no record can name (past 16
// bits), is returned as it is.
std::vector<std::uint8_t> WithFrameMark(std::span<const std::uint8_t> bytes, const WmfLayout& layout);

}  // namespace crossfade
