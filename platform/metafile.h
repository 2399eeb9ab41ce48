#pragma once

// What both metafile formats share: the readers' error and its causes, the size limit, and
// where a frame lies in a converter's drawing.

#include "byte_reader.h"
#include "metafile_raster.h"
#include "platform_error.h"

#include <cstddef>
#include <cstdint>
#include <span>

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

// For a reader's first look at a file's start: its first steps (`steps`, over a cursor on
// `start`) run for a file of `fileSize` bytes, the size limit first. a fault they
// find is the one the whole read finds first, unless it is the start running out while the
// file goes on.
template <typename Steps>
inline void CheckMetafileStart(std::span<const std::uint8_t> start, std::uint64_t fileSize, Steps steps)
{
    if (fileSize > kMaxMetafileBytes)
        throw MetafileError(MetafileFault::TooLarge);
    try {
        ShortReadsAs(MetafileError(MetafileFault::Truncated), [&] {
            ByteReader in(start);
            steps(in);
        });
    } catch (const MetafileError& error) {
        if (error.Fault() == MetafileFault::Truncated && start.size() < fileSize)
            return;
        throw;
    }
}

}  // namespace crossfade
