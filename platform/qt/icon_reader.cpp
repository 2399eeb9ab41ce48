#include "icon_reader.h"

#include "byte_writer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace crossfade {

namespace {

constexpr std::uint16_t kIconType = 1;
constexpr std::uint32_t kDirectoryAndEntryBytes = 6 + 16;

// A one-image icon: the directory, the entry pointing right behind it, the image.
QByteArray SingleImageIcon(const IconDirectoryEntry& entry, std::span<const std::uint8_t> image)
{
    ByteWriter icon;
    icon.Reserve(kDirectoryAndEntryBytes + image.size());
    icon.PutU16Le(0);
    icon.PutU16Le(kIconType);
    icon.PutU16Le(1);
    icon.PutU8(entry.width);
    icon.PutU8(entry.height);
    icon.PutU8(entry.colourCount);
    icon.PutU8(entry.reserved);
    icon.PutU16Le(entry.planes);
    icon.PutU16Le(entry.bitsPerPixel);
    icon.PutU32Le(static_cast<std::uint32_t>(image.size()));
    icon.PutU32Le(kDirectoryAndEntryBytes);
    icon.PutBytes(image);
    return QByteArray(reinterpret_cast<const char*>(icon.Bytes().data()), static_cast<qsizetype>(icon.Size()));
}

}  // namespace

QImage ReadIconPicture(std::span<const std::uint8_t> bytes)
{
    const FirstIconImage first = FindFirstIconImage(bytes);
    // The first image, as the file's writer put it first; the thumbnail shows an icon at
    // its own size, so the largest image would show only its top-left corner.
    QByteArray icon = SingleImageIcon(first.entry, first.image);
    QBuffer buffer(&icon);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QImage picture = reader.read();
    if (picture.isNull())
        throw IconError(IconFault::BadImage);
    return picture;
}

}  // namespace crossfade
