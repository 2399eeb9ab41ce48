#include "bmp_reader.h"

#include "bmp_layout.h"
#include "byte_reader.h"
#include "pixel_convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace crossfade {

ErrorKind BmpFaultKind(BmpFault fault)
{
    switch (fault) {
    case BmpFault::Truncated: return ErrorKind::StreamRead;
    case BmpFault::TooLarge: return ErrorKind::OutOfMemory;
    default: return ErrorKind::InvalidBitmap;
    }
}

BitmapError::BitmapError(BmpFault fault)
    : PlatformError(PlatformError::Of(BmpFaultKind(fault))), m_fault(fault)
{
}

namespace {

constexpr std::uint32_t kCoreHeaderSize = 12;
// From 52 bytes on, the header holds the red, green and blue masks; from 56 on, alpha too.
constexpr std::uint32_t kMasksInHeaderSize = kInfoHeaderSize + kMaskBytes;
constexpr std::uint32_t kAlphaMaskInHeaderSize = 56;
static_assert(kMasksInHeaderSize == 52);

// Every index a pixel of 8 bits or fewer can hold.
constexpr std::size_t kPaletteCapacity = 256;

// The layouts of files without bit fields: 5-5-5 at 16 bits; blue, green, red bytes and one
// unused byte at 32 bits.
constexpr std::uint32_t kRed555 = 0x7C00;
constexpr std::uint32_t kGreen555 = 0x03E0;
constexpr std::uint32_t kBlue555 = 0x001F;
constexpr std::uint32_t kRed888 = 0x00FF0000;
constexpr std::uint32_t kGreen888 = 0x0000FF00;
constexpr std::uint32_t kBlue888 = 0x000000FF;

// File header, 14 bytes: "BM", file size, two reserved words, offset of the pixel rows.
struct BmpFileHeader {
    std::uint16_t signature = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t dataOffset = 0;
};

// Information header, 40 bytes or more, fields in file order; masks from 52 bytes on. An OS/2
// core header (12 bytes) fills the fields it has: 16-bit sides, planes and bits a pixel.
struct BmpInfoHeader {
    std::uint32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t planes = 0;
    std::uint16_t bitsPerPixel = 0;
    std::uint32_t compression = kCompressionRgb;
    std::uint32_t imageSize = 0;
    std::int32_t xPixelsPerMeter = 0;
    std::int32_t yPixelsPerMeter = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
    std::uint32_t alphaMask = 0;

    bool IsCore() const noexcept { return headerSize == kCoreHeaderSize; }
    bool HasBitfields() const noexcept
    {
        return compression == kCompressionBitfields || compression == kCompressionAlphaBitfields;
    }
    bool IsRle() const noexcept
    {
        return compression == kCompressionRle8 || compression == kCompressionRle4;
    }
    bool IsTopDown() const noexcept { return height < 0; }
    // Only called once the height is known not to be INT32_MIN.
    int Rows() const noexcept { return height < 0 ? -height : height; }
};

struct PaletteEntry {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
};

// Sized for every index a pixel can hold; entries the file does not supply stay black.
// See b/pal8badindex.bmp: its pixels use indices past its 101 colours.
using Palette = std::array<PaletteEntry, kPaletteCapacity>;

std::optional<std::uint64_t> CheckedMul(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::nullopt;
    return a * b;
}

// A byte count from the file as a size_t. A count beyond size_t cannot lie within the bytes
// either, so it is the short-read error.
std::size_t ToSize(std::uint64_t count)
{
    if (count > std::numeric_limits<std::size_t>::max())
        throw BitmapError(BmpFault::Truncated);
    return static_cast<std::size_t>(count);
}

// File header, 14 bytes: "BM", file size, two reserved words, offset of the pixel rows.
BmpFileHeader ReadFileHeader(ByteReader& in)
{
    BmpFileHeader header;
    header.signature = in.ReadU16Le();
    if (header.signature != kBmpSignature)
        throw BitmapError(BmpFault::BadSignature);
    // The file size is not trusted for anything: the bytes we hold are the file. See
    // b/badfilesize.bmp and q/pal8os2-sz.bmp, which load.
    header.fileSize = in.ReadU32Le();
    // Two reserved words; OS/2 pointers keep a hot spot there. See q/pal8os2-hs.bmp.
    in.Skip(4);
    header.dataOffset = in.ReadU32Le();
    return header;
}

// OS/2 core header, 12 bytes: size, width and height as unsigned 16-bit words, planes, bits
// a pixel. Its rows are always stored bottom-up, and it has no compression.
void ReadCoreHeader(ByteReader& in, BmpInfoHeader& header)
{
    header.width = in.ReadU16Le();
    header.height = in.ReadU16Le();
    header.planes = in.ReadU16Le();
    header.bitsPerPixel = in.ReadU16Le();
}

// Information header, 40 bytes or more. Bytes past the fields we know (colour space, gamma,
// rendering intent, profile, or a size nobody defined, see b/badheadersize.bmp) are skipped
// through the cursor, never allocated, so a size past the end of the file is a short read.
void ReadLongInfoHeader(ByteReader& in, BmpInfoHeader& header)
{
    header.width = in.ReadI32Le();
    header.height = in.ReadI32Le();
    header.planes = in.ReadU16Le();
    header.bitsPerPixel = in.ReadU16Le();
    header.compression = in.ReadU32Le();
    header.imageSize = in.ReadU32Le();  // not trusted: b/badbitssize.bmp loads
    header.xPixelsPerMeter = in.ReadI32Le();  // nor the density: b/baddens1.bmp loads
    header.yPixelsPerMeter = in.ReadI32Le();
    header.coloursUsed = in.ReadU32Le();
    header.coloursImportant = in.ReadU32Le();
    std::uint32_t consumed = kInfoHeaderSize;
    if (header.headerSize >= kMasksInHeaderSize) {
        header.redMask = in.ReadU32Le();
        header.greenMask = in.ReadU32Le();
        header.blueMask = in.ReadU32Le();
        consumed = kMasksInHeaderSize;
    }
    if (header.headerSize >= kAlphaMaskInHeaderSize) {
        header.alphaMask = in.ReadU32Le();
        consumed = kAlphaMaskInHeaderSize;
    }
    in.Skip(header.headerSize - consumed);  // consumed <= headerSize: each step above checks it
}

BmpInfoHeader ReadInfoHeader(ByteReader& in)
{
    BmpInfoHeader header;
    header.headerSize = in.ReadU32Le();
    if (header.headerSize == kCoreHeaderSize)
        ReadCoreHeader(in, header);
    else if (header.headerSize >= kInfoHeaderSize)
        ReadLongInfoHeader(in, header);
    else  // An OS/2 2.x header cut to 16 bytes is refused too. See q/pal8os2v2-16.bmp.
        throw BitmapError(BmpFault::BadHeaderSize);
    return header;
}

bool IsKnownBitCount(std::uint16_t bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;  // 2 and 64 bits too: see q/pal2.bmp and q/rgba64.bmp
    }
}

bool CompressionFitsBitCount(std::uint32_t compression, std::uint16_t bitsPerPixel)
{
    switch (compression) {
    case kCompressionRgb: return true;
    case kCompressionRle8: return bitsPerPixel == 8;
    case kCompressionRle4: return bitsPerPixel == 4;
    // Compression 3 at 1 bit is the OS/2 Huffman code. See q/pal1huffmsb.bmp.
    case kCompressionBitfields:
    case kCompressionAlphaBitfields: return bitsPerPixel == 16 || bitsPerPixel == 32;
    default: return false;
    }
}

// Judges the header as a whole once it is read, so that a cut header is always a short read.
void CheckInfoHeader(const BmpInfoHeader& header)
{
    if (header.planes != 1)
        throw BitmapError(BmpFault::BadPlanes);
    // Compression first: a file holding JPEG or PNG (4, 5) or OS/2 RLE24 (4) is refused for
    // its compression even when its bit count is 0. See q/rgb24jpeg.bmp, q/rgb24rle24.bmp.
    switch (header.compression) {
    case kCompressionRgb:
    case kCompressionRle8:
    case kCompressionRle4:
    case kCompressionBitfields:
    case kCompressionAlphaBitfields: break;
    default: throw BitmapError(BmpFault::BadCompression);
    }
    if (!IsKnownBitCount(header.bitsPerPixel))
        throw BitmapError(BmpFault::BadBitCount);
    if (!CompressionFitsBitCount(header.compression, header.bitsPerPixel))
        throw BitmapError(BmpFault::BadCompression);
    if (header.width < 0)
        throw BitmapError(BmpFault::BadWidth);
    // Height is signed: negative means the rows are stored top-down. INT32_MIN has no positive
    // twin, so it is refused before anything negates it.
    if (header.height == std::numeric_limits<std::int32_t>::min())
        throw BitmapError(BmpFault::BadHeight);
    // Run-length data is always laid out from the bottom row up. See b/rletopdown.bmp.
    if (header.IsRle() && header.IsTopDown())
        throw BitmapError(BmpFault::BadCompression);
}

// Bit-field masks the header has no room for follow it: red, green and blue after a header
// shorter than 52 bytes, and with compression 6 the alpha mask after one shorter than 56.
// See g/rgb32bf.bmp (three after 40 bytes), q/rgba32abf.bmp (four after 40 bytes) and
// q/rgb32h52.bmp (three inside 52 bytes).
void ReadMasksAfterHeader(ByteReader& in, BmpInfoHeader& header)
{
    if (!header.HasBitfields())
        return;
    if (header.headerSize < kMasksInHeaderSize) {
        header.redMask = in.ReadU32Le();
        header.greenMask = in.ReadU32Le();
        header.blueMask = in.ReadU32Le();
    }
    if (header.compression == kCompressionAlphaBitfields && header.headerSize < kAlphaMaskInHeaderSize)
        header.alphaMask = in.ReadU32Le();
}

// The masks that describe a pixel: the file's with bit fields, else the fixed layouts
// (5-5-5 for 16 bits, blue, green, red bytes for 32 bits). Masks inside a v4 or v5 header
// mean nothing without compression 3 or 6. See g/pal8v4.bmp.
void ApplyDefaultMasks(BmpInfoHeader& header)
{
    if (header.HasBitfields())
        return;
    if (header.bitsPerPixel == 16) {
        header.redMask = kRed555;
        header.greenMask = kGreen555;
        header.blueMask = kBlue555;
    } else if (header.bitsPerPixel == 32) {
        header.redMask = kRed888;
        header.greenMask = kGreen888;
        header.blueMask = kBlue888;
    }
    header.alphaMask = 0;
}

// A mask is a run of ones within the pixel's bits, or zero. A zero mask is a channel that
// always reads 0. A mask with a gap has no value we could scale, and one that reaches past
// the pixel's bits describes bits the file does not hold: both are refused. Masks may
// overlap (each channel is read on its own) and the alpha mask is not looked at, since
// alpha is ignored.
void CheckMasks(const BmpInfoHeader& header)
{
    if (header.bitsPerPixel != 16 && header.bitsPerPixel != 32)
        return;
    const std::uint32_t pixelBits = header.bitsPerPixel == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    for (const std::uint32_t mask : {header.redMask, header.greenMask, header.blueMask}) {
        if (mask == 0)
            continue;
        const std::uint32_t run = mask >> std::countr_zero(mask);  // shift < 32: mask != 0
        if ((run & (run + 1)) != 0 || (mask & ~pixelBits) != 0)
            throw BitmapError(BmpFault::BadMasks);
    }
}

bool IsIndexed(const BmpInfoHeader& header) { return header.bitsPerPixel <= 8; }

// Entries the header announces for its colour table: colours-used when set, else every
// index of the bit count. A core header has no colours-used. For 16 bits and more the
// table is optional and only colours-used says how long it is.
std::uint64_t DeclaredTableEntries(const BmpInfoHeader& header)
{
    if (header.IsCore())
        return IsIndexed(header) ? std::uint64_t{1} << header.bitsPerPixel : 0;
    if (header.coloursUsed != 0 || !IsIndexed(header))
        return header.coloursUsed;
    return std::uint64_t{1} << header.bitsPerPixel;
}

// Colour table entries: blue, green, red (and one reserved byte after an information header).
std::size_t TableEntrySize(const BmpInfoHeader& header) { return header.IsCore() ? 3 : 4; }

void ReadTableEntries(ByteReader& in, const BmpInfoHeader& header, std::size_t count, Palette& palette)
{
    const std::size_t entrySize = TableEntrySize(header);
    const std::span<const std::uint8_t> table = in.Take(count * entrySize);  // count <= 256
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = table.data() + i * entrySize;
        palette[i] = PaletteEntry{entry[0], entry[1], entry[2]};
    }
}

// Colour table. The data offset bounds it: a table can never run into the pixels, whatever
// colours-used says. So an absurd colours-used (see b/badpalettesize.bmp) reads the entries
// that fit before the pixels, as does a core table with fewer than 256 entries (see
// q/pal8os2sp.bmp); more entries than the bit count can index are passed over (see
// q/pal8oversizepal.bmp), and so is a gap between the table and the pixels (see
// q/pal8offs.bmp). Leaves the cursor at the pixels.
Palette ReadColourTable(ByteReader& in, const BmpInfoHeader& header, std::uint32_t dataOffset)
{
    const std::size_t tableStart = in.Position();
    // The pixels cannot start inside the headers or the masks.
    if (dataOffset < tableStart)
        throw BitmapError(BmpFault::BadDataOffset);
    Palette palette{};
    if (IsIndexed(header)) {
        const std::uint64_t room = (dataOffset - tableStart) / TableEntrySize(header);
        const std::uint64_t count = std::min({DeclaredTableEntries(header), std::uint64_t{kPaletteCapacity}, room});
        ReadTableEntries(in, header, static_cast<std::size_t>(count), palette);
    }
    // Nor past the end of the file. The table is read first, so a file cut inside it is a
    // short read like any other cut; an offset past the end of a file whose table is whole
    // is the header's fault. The end itself is allowed: it holds the pixels of an empty picture.
    if (dataOffset > in.Size())
        throw BitmapError(BmpFault::BadDataOffset);
    in.Seek(dataOffset);
    return palette;
}

// 16 bits with exactly the 5-6-5 masks stay raw words; every other file becomes 24 bits.
TPixelFormat OutputFormat(const BmpInfoHeader& header)
{
    if (header.bitsPerPixel == 16 && header.redMask == kRed565 && header.greenMask == kGreen565 &&
        header.blueMask == kBlue565)
        return TPixelFormat::pf16bit;
    return TPixelFormat::pf24bit;
}

// The picture's size is held against the limit before the file is asked for its pixels, so
// a picture too big to hold is "Out of memory" even when its file is short. See
// b/reallybig.bmp.
void CheckPictureSize(const BmpInfoHeader& header, TPixelFormat format)
{
    const std::uint64_t rowStride = RowStrideFor(static_cast<std::uint64_t>(header.width), format);
    const std::optional<std::uint64_t> bytes = CheckedMul(rowStride, static_cast<std::uint64_t>(header.Rows()));
    if (!bytes || *bytes > kMaxPixelBytes)
        throw BitmapError(BmpFault::TooLarge);
}

// The stored rows of an uncompressed picture, taken from the cursor in one checked span
// before the bitmap is allocated: a file too short for all its rows (each padded to 4 bytes,
// the last one too) is a short read. See b/shortfile.bmp.
class StoredRows {
public:
    StoredRows(ByteReader& in, const BmpInfoHeader& header)
        : m_rows(header.Rows()), m_topDown(header.IsTopDown())
    {
        const std::uint64_t rowBits = static_cast<std::uint64_t>(header.width) * header.bitsPerPixel;
        m_stride = ToSize((rowBits + 31) / 32 * 4);  // width < 2^31, bits <= 32: no overflow
        const std::optional<std::uint64_t> bytes = CheckedMul(m_stride, static_cast<std::uint64_t>(m_rows));
        if (!bytes)
            throw BitmapError(BmpFault::Truncated);
        m_bytes = in.Take(ToSize(*bytes));
    }

    // The stored row that is row y (0 is the top) of the picture: files keep the bottom row
    // first unless the height is negative.
    const std::uint8_t* Row(int y) const noexcept
    {
        const int fileRow = m_topDown ? y : m_rows - 1 - y;
        return m_bytes.data() + static_cast<std::size_t>(fileRow) * m_stride;
    }

private:
    int m_rows;
    bool m_topDown;
    std::size_t m_stride = 0;
    std::span<const std::uint8_t> m_bytes;
};

// Row y of the bitmap, written through one pointer taken from the store.
std::uint8_t* OutputRow(TBitmap& bitmap, int y)
{
    return bitmap.MutableBits() + static_cast<std::size_t>(y) * bitmap.RowStride();
}

void SetColour(std::uint8_t* out, const PaletteEntry& colour)
{
    out[0] = colour.blue;
    out[1] = colour.green;
    out[2] = colour.red;
}

// One row of 1, 4 or 8 bits a pixel, each an index into the colour table; the leftmost
// pixel is in the highest bits of its byte. The bit count is a template argument so that
// the shifts are constants.
template <unsigned Bits>
void ReadPaletteRow(const std::uint8_t* in, std::uint8_t* out, int width, const Palette& palette)
{
    constexpr unsigned kPerByte = 8 / Bits;
    constexpr unsigned kIndexMask = (1u << Bits) - 1;
    for (unsigned x = 0; x < static_cast<unsigned>(width); ++x, out += 3) {
        const unsigned shift = 8 - Bits - (x % kPerByte) * Bits;
        SetColour(out, palette[(static_cast<unsigned>(in[x / kPerByte]) >> shift) & kIndexMask]);
    }
}

void ReadPaletteRows(const StoredRows& rows, const BmpInfoHeader& header, const Palette& palette, TBitmap& bitmap,
                     const CancelToken* cancel)
{
    for (int y = 0; y < bitmap.Height(); ++y) {
        ThrowIfCancelled(cancel);
        const std::uint8_t* in = rows.Row(y);
        std::uint8_t* out = OutputRow(bitmap, y);
        switch (header.bitsPerPixel) {
        case 1: ReadPaletteRow<1>(in, out, bitmap.Width(), palette); break;
        case 4: ReadPaletteRow<4>(in, out, bitmap.Width(), palette); break;
        default: ReadPaletteRow<8>(in, out, bitmap.Width(), palette); break;
        }
    }
}

// 24 bits a pixel: blue, green, red bytes, as the bitmap holds them.
void ReadRgb24Rows(const StoredRows& rows, TBitmap& bitmap, const CancelToken* cancel)
{
    for (int y = 0; y < bitmap.Height(); ++y) {
        ThrowIfCancelled(cancel);
        std::memcpy(OutputRow(bitmap, y), rows.Row(y), bitmap.RowPixelBytes());
    }
}

// Widens a channel of 1 to 32 bits to 8 bits by the rule of WidenChannel,
// round(v * 255 / (2^bits - 1)), which that function covers up to 16 bits. Above, 64-bit
// arithmetic keeps it exact: v * 255 < 2^40.
std::uint8_t WidenWideChannel(std::uint32_t value, unsigned bits)
{
    if (bits <= 16)
        return WidenChannel(value, bits);
    const std::uint64_t maximum = (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + maximum / 2) / maximum);
}

// One colour channel of a bit-field pixel: the mask's lowest set bit is its shift and its
// run of ones its width (CheckMasks has made sure it is one run). A zero mask has width 0
// and reads 0. Channels up to 16 bits widen through a table built once.
class MaskedChannel {
public:
    explicit MaskedChannel(std::uint32_t mask)
    {
        if (mask == 0) {
            m_table.assign(1, 0);
            return;
        }
        m_shift = static_cast<unsigned>(std::countr_zero(mask));
        m_valueMask = mask >> m_shift;
        m_bits = static_cast<unsigned>(std::popcount(mask));
        if (m_bits <= 16) {
            m_table.resize(std::size_t{1} << m_bits);
            for (std::uint32_t v = 0; v <= m_valueMask; ++v)
                m_table[v] = WidenChannel(v, m_bits);
        }
    }

    bool HasTable() const noexcept { return !m_table.empty(); }

    // Only for a channel with a table.
    std::uint8_t ReadByTable(std::uint32_t pixel) const noexcept { return m_table[(pixel >> m_shift) & m_valueMask]; }

    std::uint8_t Read(std::uint32_t pixel) const
    {
        return HasTable() ? ReadByTable(pixel) : WidenWideChannel((pixel >> m_shift) & m_valueMask, m_bits);
    }

private:
    unsigned m_shift = 0;
    std::uint32_t m_valueMask = 0;
    unsigned m_bits = 0;
    std::vector<std::uint8_t> m_table;
};

std::uint32_t ReadPixelWord(const std::uint8_t* in, unsigned bytes)
{
    std::uint32_t pixel = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8;
    if (bytes == 4)
        pixel |= static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
    return pixel;
}

// One row of bit-field pixels of `Bytes` bytes each, little-endian. Channels of more than
// 16 bits have no table; `ByTable` says whether all three have one, so the common case has
// no branch a pixel.
template <unsigned Bytes, bool ByTable>
void ReadBitfieldRow(const std::uint8_t* in, std::uint8_t* out, int width, const MaskedChannel& red,
                     const MaskedChannel& green, const MaskedChannel& blue)
{
    for (int x = 0; x < width; ++x, in += Bytes, out += 3) {
        const std::uint32_t pixel = ReadPixelWord(in, Bytes);
        if constexpr (ByTable) {
            out[0] = blue.ReadByTable(pixel);
            out[1] = green.ReadByTable(pixel);
            out[2] = red.ReadByTable(pixel);
        } else {
            out[0] = blue.Read(pixel);
            out[1] = green.Read(pixel);
            out[2] = red.Read(pixel);
        }
    }
}

// 16 or 32 bits a pixel, little-endian, channels cut out by the masks (the fixed ones when
// the file has no bit fields). Two layouts go straight through: 5-6-5 words into a 16-bit
// bitmap, and blue, green, red, unused bytes, whose fourth byte is dropped.
void ReadBitfieldRows(const StoredRows& rows, const BmpInfoHeader& header, TBitmap& bitmap, const CancelToken* cancel)
{
    const int width = bitmap.Width();
    if (bitmap.PixelFormat() == TPixelFormat::pf16bit) {
        for (int y = 0; y < bitmap.Height(); ++y) {
            ThrowIfCancelled(cancel);
            std::memcpy(OutputRow(bitmap, y), rows.Row(y), bitmap.RowPixelBytes());
        }
        return;
    }
    if (header.bitsPerPixel == 32 && header.redMask == kRed888 && header.greenMask == kGreen888 &&
        header.blueMask == kBlue888) {
        for (int y = 0; y < bitmap.Height(); ++y) {
            ThrowIfCancelled(cancel);
            const std::uint8_t* in = rows.Row(y);
            std::uint8_t* out = OutputRow(bitmap, y);
            for (int x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
        }
        return;
    }
    const MaskedChannel red(header.redMask);
    const MaskedChannel green(header.greenMask);
    const MaskedChannel blue(header.blueMask);
    const bool byTable = red.HasTable() && green.HasTable() && blue.HasTable();
    for (int y = 0; y < bitmap.Height(); ++y) {
        ThrowIfCancelled(cancel);
        const std::uint8_t* in = rows.Row(y);
        std::uint8_t* out = OutputRow(bitmap, y);
        if (header.bitsPerPixel == 16)
            ReadBitfieldRow<2, true>(in, out, width, red, green, blue);  // 16 bits: every channel has a table
        else if (byTable)
            ReadBitfieldRow<4, true>(in, out, width, red, green, blue);
        else
            ReadBitfieldRow<4, false>(in, out, width, red, green, blue);
    }
}

// Where run-length decoding has got to: column x of file row y (0 is the bottom row). The
// bitmap starts filled with colour 0, the colour of every pixel the data never sets (skipped
// by a delta, or left after an early end of picture). See q/pal8rletrns.bmp and
// q/pal8rlecut.bmp, drawn as reference/pal8rletrns-0.png and reference/pal8rlecut-0.png.
//
// Nothing is written outside the picture: pixels past a row's end are dropped (the run is
// still consumed, see b/badrle.bmp), and a delta or end of line that moves past the last row
// ends the decoding (see b/badrleter.bmp). x saturates at the width, so no number of runs can
// overflow it, and every code does work bounded by its own length: decoding takes time
// linear in the data plus the pixels.
class RleCanvas {
public:
    RleCanvas(TBitmap& bitmap, const Palette& palette)
        : m_bitmap(bitmap), m_palette(palette), m_width(bitmap.Width()), m_height(bitmap.Height())
    {
        for (int y = 0; y < m_height; ++y) {
            std::uint8_t* out = OutputRow(bitmap, y);
            for (int x = 0; x < m_width; ++x, out += 3)
                SetColour(out, palette[0]);
        }
        SelectRow();
    }

    bool Finished() const noexcept { return m_y >= m_height; }

    // Sets the next pixel, or drops it past the row's end.
    void SetNext(std::uint8_t index)
    {
        if (m_x < m_width)
            SetColour(m_row + static_cast<std::size_t>(m_x) * 3, m_palette[index]);
        Advance(1);
    }

    // Sets the next `count` pixels to one colour, as far as the row reaches.
    void SetRun(unsigned count, std::uint8_t index)
    {
        const int inRow = std::min(static_cast<int>(count), m_width - m_x);
        for (int i = 0; i < inRow; ++i)
            SetColour(m_row + static_cast<std::size_t>(m_x + i) * 3, m_palette[index]);
        Advance(count);
    }

    void EndOfLine()
    {
        m_x = 0;
        ++m_y;
        SelectRow();
    }

    void Delta(unsigned right, unsigned up)
    {
        Advance(right);
        m_y += static_cast<int>(up);
        SelectRow();
    }

private:
    void Advance(unsigned count)
    {
        m_x = static_cast<int>(std::min<std::int64_t>(std::int64_t{m_x} + count, m_width));
    }

    void SelectRow()
    {
        m_row = Finished() ? nullptr : OutputRow(m_bitmap, m_height - 1 - m_y);
    }

    TBitmap& m_bitmap;
    const Palette& m_palette;
    int m_width;
    int m_height;
    int m_x = 0;
    int m_y = 0;
    std::uint8_t* m_row = nullptr;
};

// Run-length codes: a count and a value, or 0 and an escape. Escape 0 ends the line, 1 ends
// the picture, 2 is followed by a move right and a move up, and n >= 3 by n literal pixels
// padded to a whole word.
constexpr std::uint8_t kRleEndOfLine = 0;
constexpr std::uint8_t kRleEndOfPicture = 1;
constexpr std::uint8_t kRleDelta = 2;

// RLE8: one index a pixel; n literal pixels take n bytes, padded to a whole word.
struct Rle8 {
    static void SetRun(RleCanvas& canvas, std::uint8_t count, std::uint8_t value) { canvas.SetRun(count, value); }
    static void SetLiteral(ByteReader& in, RleCanvas& canvas, std::uint8_t count)
    {
        const std::span<const std::uint8_t> literal = in.Take(count + (count & 1u));
        for (std::size_t i = 0; i < count; ++i)
            canvas.SetNext(literal[i]);
    }
};

// RLE4: two indices a byte, high nibble first; a run repeats its byte's two nibbles in turn,
// and n literal pixels take (n + 1) / 2 bytes, padded to a whole word.
struct Rle4 {
    static void SetRun(RleCanvas& canvas, std::uint8_t count, std::uint8_t value)
    {
        const std::uint8_t nibbles[2] = {static_cast<std::uint8_t>(value >> 4), static_cast<std::uint8_t>(value & 0x0F)};
        if (nibbles[0] == nibbles[1]) {
            canvas.SetRun(count, nibbles[0]);
        } else {
            for (unsigned i = 0; i < count; ++i)
                canvas.SetNext(nibbles[i & 1]);
        }
    }
    static void SetLiteral(ByteReader& in, RleCanvas& canvas, std::uint8_t count)
    {
        const std::size_t bytes = (count + 1u) / 2;
        const std::span<const std::uint8_t> literal = in.Take(bytes + (bytes & 1));
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t pair = literal[i / 2];
            canvas.SetNext(static_cast<std::uint8_t>(i % 2 == 0 ? pair >> 4 : pair & 0x0F));
        }
    }
};

// The codes both encodings share, with their escapes; `Encoding` sets the pixels of a run
// and of a literal. The data must reach an end of picture or the last row; a file that stops
// before is a short read, like any other.
template <class Encoding>
void ReadRleRows(ByteReader& in, const Palette& palette, TBitmap& bitmap, const CancelToken* cancel)
{
    RleCanvas canvas(bitmap, palette);
    // Codes are few bytes each: the token is looked at once a stretch of them, not per code.
    constexpr unsigned kCodesBetweenLooks = 1u << 16;
    unsigned codes = 0;
    while (!canvas.Finished()) {
        if (++codes % kCodesBetweenLooks == 0)
            ThrowIfCancelled(cancel);
        const std::uint8_t count = in.ReadU8();
        const std::uint8_t value = in.ReadU8();
        if (count > 0) {
            Encoding::SetRun(canvas, count, value);
        } else if (value == kRleEndOfLine) {
            canvas.EndOfLine();
        } else if (value == kRleEndOfPicture) {
            return;
        } else if (value == kRleDelta) {
            const std::uint8_t right = in.ReadU8();
            const std::uint8_t up = in.ReadU8();
            canvas.Delta(right, up);
        } else {
            Encoding::SetLiteral(in, canvas, value);
        }
    }
}

// What a file's headers say, every check made, with the cursor left at the pixels.
struct BmpHeaders {
    BmpInfoHeader header;
    Palette palette;
    TPixelFormat format;
};

BmpHeaders ReadHeaders(ByteReader& in)
{
    const BmpFileHeader file = ReadFileHeader(in);
    BmpHeaders headers{ReadInfoHeader(in), {}, TPixelFormat::pf24bit};
    BmpInfoHeader& header = headers.header;
    CheckInfoHeader(header);
    ReadMasksAfterHeader(in, header);
    ApplyDefaultMasks(header);
    CheckMasks(header);
    headers.palette = ReadColourTable(in, header, file.dataOffset);
    headers.format = OutputFormat(header);
    CheckPictureSize(header, headers.format);
    return headers;
}

// ReadBmp for a file that is not empty.
TBitmap DecodeBmp(std::span<const std::uint8_t> bytes, const CancelToken* cancel)
{
    ByteReader in(bytes);
    const BmpHeaders headers = ReadHeaders(in);
    const BmpInfoHeader& header = headers.header;
    const Palette& palette = headers.palette;
    const TPixelFormat format = headers.format;
    // A zero side is an empty picture of that size, in the format it would have had: there
    // are no pixels to read, so the data is not looked at.
    if (header.width == 0 || header.height == 0)
        return TBitmap(header.width, header.Rows(), format);

    if (header.IsRle()) {
        TBitmap bitmap(header.width, header.Rows(), format, 0);
        if (header.compression == kCompressionRle8)
            ReadRleRows<Rle8>(in, palette, bitmap, cancel);
        else
            ReadRleRows<Rle4>(in, palette, bitmap, cancel);
        return bitmap;
    }
    const StoredRows rows(in, header);
    // Every pixel byte is written from the rows below.
    TBitmap bitmap = TBitmap::WithUnsetPixels(header.width, header.Rows(), format);
    if (IsIndexed(header))
        ReadPaletteRows(rows, header, palette, bitmap, cancel);
    else if (header.bitsPerPixel == 24)
        ReadRgb24Rows(rows, bitmap, cancel);
    else
        ReadBitfieldRows(rows, header, bitmap, cancel);
    return bitmap;
}

}  // namespace

void CheckBmpStart(std::span<const std::uint8_t> start, std::uint64_t fileSize)
{
    if (start.empty())
        return;  // an empty file is an empty picture
    try {
        // ReadBmp's first steps, in its order, so a fault found here is the one it would find.
        ShortReadsAs(BitmapError(BmpFault::Truncated), [start] {
            ByteReader in(start);
            ReadFileHeader(in);
            BmpInfoHeader header = ReadInfoHeader(in);
            CheckInfoHeader(header);
            ReadMasksAfterHeader(in, header);
            ApplyDefaultMasks(header);
            CheckMasks(header);
        });
    } catch (const BitmapError& error) {
        // Headers that go on past the start are judged once the whole file is read.
        if (error.Fault() == BmpFault::Truncated && start.size() < fileSize)
            return;
        throw;
    }
}

TBitmap ReadBmp(std::span<const std::uint8_t> bytes, const CancelToken* cancel)
{
    if (bytes.empty())
        return TBitmap();  // An empty file is an empty picture, not a fault.
    // A file that ends before what its headers announce is a short read, wherever it ends.
    return ShortReadsAs(BitmapError(BmpFault::Truncated), [bytes, cancel] { return DecodeBmp(bytes, cancel); });
}

std::optional<Rgb24Rows> FindRgb24Rows(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    return ShortReadsAs(BitmapError(BmpFault::Truncated), [bytes]() -> std::optional<Rgb24Rows> {
        ByteReader in(bytes);
        const BmpHeaders headers = ReadHeaders(in);
        const BmpInfoHeader& header = headers.header;
        if (header.bitsPerPixel != 24 || header.IsRle() || header.width == 0 || header.height == 0)
            return std::nullopt;
        const StoredRows rows(in, header);
        // StoredRows has checked that every row, padded to 4 bytes, lies within the bytes.
        const auto stride = static_cast<std::ptrdiff_t>((static_cast<std::uint64_t>(header.width) * 3 + 3) / 4 * 4);
        return Rgb24Rows{header.width, header.Rows(), rows.Row(0), header.IsTopDown() ? stride : -stride};
    });
}

}  // namespace crossfade
