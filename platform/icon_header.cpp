#include "icon_header.h"

#include "byte_reader.h"

#include <algorithm>
#include <array>
#include <optional>

namespace crossfade {

ErrorKind IconFaultKind(IconFault fault)
{
    switch (fault) {
    case IconFault::BadReserved:
    case IconFault::BadType:
    case IconFault::NoImages:
    case IconFault::BadEntry:
    case IconFault::BadImage:
    case IconFault::Truncated:
    case IconFault::TooLarge: return ErrorKind::InvalidIcon;
    }
    return ErrorKind::InvalidIcon;
}

IconError::IconError(IconFault fault) : PlatformError(PlatformError::Of(IconFaultKind(fault))), m_fault(fault)
{
}

namespace {

constexpr std::size_t kDirectoryBytes = 6;
constexpr std::size_t kEntryBytes = 16;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint32_t kInfoHeaderBytes = 40;
constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Directory header: a reserved word (0), the type (1 for icons), the image count.
IconDirectory ReadDirectory(ByteReader& in)
{
    IconDirectory directory;
    directory.reserved = in.ReadU16Le();
    if (directory.reserved != 0)
        throw IconError(IconFault::BadReserved);
    directory.type = in.ReadU16Le();
    if (directory.type != kIconType)
        throw IconError(IconFault::BadType);
    directory.count = in.ReadU16Le();
    if (directory.count == 0)
        throw IconError(IconFault::NoImages);
    return directory;
}

// Directory entry: width, height, colour count, a reserved byte, planes, bits a pixel, the
// image's size and its offset in the file.
IconDirectoryEntry ReadEntry(ByteReader& in)
{
    IconDirectoryEntry entry;
    entry.width = in.ReadU8();
    entry.height = in.ReadU8();
    entry.colourCount = in.ReadU8();
    entry.reserved = in.ReadU8();
    entry.planes = in.ReadU16Le();
    entry.bitsPerPixel = in.ReadU16Le();
    entry.imageBytes = in.ReadU32Le();
    entry.imageOffset = in.ReadU32Le();
    return entry;
}

std::uint32_t ReadU32Be(ByteReader& in)
{
    const auto b = in.Take(4);
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | static_cast<std::uint32_t>(b[3]);
}

void CheckSide(std::int64_t side)
{
    if (side <= 0)
        throw IconError(IconFault::BadImage);
    if (side > kMaxIconSide)
        throw IconError(IconFault::TooLarge);
}

// The image's own header, so that Qt never allocates for sides an icon cannot have. An image
// is either a compressed picture (its signature, then the header chunk with width and
// height, big-endian) or a bitmap without its file header: the 40-byte information header,
// whose height counts the colour rows and the mask rows, so twice the picture's.
void CheckImageHeader(std::span<const std::uint8_t> image)
{
    ByteReader in(image);
    if (image.size() >= kPngSignature.size() &&
        std::equal(kPngSignature.begin(), kPngSignature.end(), image.begin())) {
        in.Skip(kPngSignature.size() + 8);  // the header chunk's length and type
        const std::uint32_t width = ReadU32Be(in);
        const std::uint32_t height = ReadU32Be(in);
        CheckSide(width);
        CheckSide(height);
        return;
    }
    const std::uint32_t headerSize = in.ReadU32Le();
    if (headerSize != kInfoHeaderBytes)
        throw IconError(IconFault::BadImage);
    const std::int32_t width = in.ReadI32Le();
    const std::int32_t height = in.ReadI32Le();
    CheckSide(width);
    if (height <= 0 || height % 2 != 0)
        throw IconError(IconFault::BadImage);
    CheckSide(height / 2);
    const std::uint16_t planes = in.ReadU16Le();
    const std::uint16_t bitsPerPixel = in.ReadU16Le();
    const bool knownDepth = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 ||
                            bitsPerPixel == 16 || bitsPerPixel == 24 || bitsPerPixel == 32;
    if (planes != 1 || !knownDepth)
        throw IconError(IconFault::BadImage);
}

}  // namespace

FirstIconImage FindFirstIconImage(std::span<const std::uint8_t> bytes)
{
    return ShortReadsAs(IconError(IconFault::Truncated), [bytes] {
        ByteReader in(bytes);
        const IconDirectory directory = ReadDirectory(in);
        // The whole directory must be there, though only its first entry is used: a file cut
        // inside it is damaged, whatever its first image looks like.
        const IconDirectoryEntry first = ReadEntry(in);
        in.Skip(kEntryBytes * (directory.count - 1u));
        const std::size_t directoryEnd = in.Position();
        if (first.imageBytes == 0 || first.imageOffset < directoryEnd)
            throw IconError(IconFault::BadEntry);
        if (first.imageBytes > kMaxIconImageBytes)
            throw IconError(IconFault::TooLarge);
        in.Seek(first.imageOffset);
        const std::span<const std::uint8_t> image = in.Take(first.imageBytes);
        CheckImageHeader(image);
        return FirstIconImage{first, image};
    });
}

void CheckIconStart(std::span<const std::uint8_t> start, std::uint64_t fileSize)
{
    // FindFirstIconImage's steps up to the image, judged by the file's size where they
    // reach past the start, so a fault found here is the one it would find.
    const auto entry = [start, fileSize]() -> std::optional<IconDirectoryEntry> {
        try {
            return ShortReadsAs(IconError(IconFault::Truncated), [start] {
                ByteReader in(start);
                ReadDirectory(in);
                return ReadEntry(in);
            });
        } catch (const IconError& error) {
            if (error.Fault() == IconFault::Truncated && start.size() < fileSize)
                return std::nullopt;
            throw;
        }
    }();
    if (!entry)
        return;
    const std::uint64_t count = static_cast<std::uint64_t>(start[4]) | static_cast<std::uint64_t>(start[5]) << 8;
    const std::uint64_t directoryEnd = kDirectoryBytes + kEntryBytes * count;
    if (directoryEnd > fileSize)
        throw IconError(IconFault::Truncated);
    if (entry->imageBytes == 0 || entry->imageOffset < directoryEnd)
        throw IconError(IconFault::BadEntry);
    if (entry->imageBytes > kMaxIconImageBytes)
        throw IconError(IconFault::TooLarge);
    if (std::uint64_t{entry->imageOffset} + entry->imageBytes > fileSize)
        throw IconError(IconFault::Truncated);
}

}  // namespace crossfade
