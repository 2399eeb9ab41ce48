#pragma once

// Builders of the thumbnail pictures the readers take in (enhanced metafiles, metafiles,
// icons) and of the raster the metafile renderer hands back. By default each builds a valid
// file; each call changes one thing, so a fixture shows only the fault it is about:
//
//     ReadEmfPicture(EmfBytes().HeaderSize(84).Build())
//     ReadWmfLayout(WmfBytes().NoPlaceable().Window(-20, 10, 300, -150).Build())
//
// The builders lay out what they are told and check nothing: a header that lies is the point.
// They use Qt's colour type and, for icons, Qt's own writer, so a test program that includes
// this links Qt6::Gui (both platform test programs do); the code under test stays as it is.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <QIODevice>
#include <QRgb>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace crossfade::test {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------
// Byte helpers for the builders below: little-endian, as both metafile formats and icons are.

inline void PutU16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void PutI16(Bytes& out, int value)
{
    PutU16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
}

inline void PutU32(Bytes& out, std::uint32_t value)
{
    PutU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

inline void PutI32(Bytes& out, std::int32_t value)
{
    PutU32(out, static_cast<std::uint32_t>(value));
}

inline void SetU16At(Bytes& bytes, std::size_t offset, std::uint16_t value)
{
    bytes.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

inline void SetU32At(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    SetU16At(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
    SetU16At(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// The colour the fixtures draw with: every channel different, so swapped channels show. It
// is one of SVG's named colours (dodger blue): the metafile converter writes every colour as
// the nearest named one, so only those come through exactly.
inline constexpr QRgb kInk = 0xFF1E90FF;  // red 0x1E, green 0x90, blue 0xFF

// The same colour as both metafile formats store it: red in the low byte.
inline std::uint32_t ColourReference(QRgb colour)
{
    return static_cast<std::uint32_t>(qRed(colour)) | static_cast<std::uint32_t>(qGreen(colour)) << 8 |
           static_cast<std::uint32_t>(qBlue(colour)) << 16;
}

struct Rect {
    int left, top, right, bottom;
};

// ---------------------------------------------------------------------------------------
// An enhanced metafile: the header record, a solid brush, the invisible stock pen, one
// rectangle, the end-of-file record. Each setter changes one field; CutAfter cuts the file.
class EmfBytes {
public:
    EmfBytes& Bounds(Rect bounds) { m_bounds = bounds; return *this; }
    EmfBytes& Frame(Rect frame) { m_frame = frame; return *this; }
    EmfBytes& Device(int width, int height) { m_device = {0, 0, width, height}; return *this; }
    EmfBytes& Millimetres(int width, int height) { m_millimetres = {0, 0, width, height}; return *this; }
    EmfBytes& Rectangle(Rect rectangle) { m_rectangle = rectangle; return *this; }
    // The rectangle drawn this many times over.
    EmfBytes& RectangleCount(int count) { m_rectangleCount = count; return *this; }
    // A comment record of this many bytes of data, to make the file as large as a test needs.
    EmfBytes& Comment(std::size_t bytes) { m_commentBytes = bytes; return *this; }
    EmfBytes& RecordType(std::uint32_t type) { m_recordType = type; return *this; }
    EmfBytes& HeaderSize(std::uint32_t size) { m_headerSize = size; return *this; }
    EmfBytes& Signature(std::uint32_t signature) { m_signature = signature; return *this; }
    EmfBytes& ExtraFileBytes(std::uint32_t extra) { m_extraFileBytes = extra; return *this; }
    // A record of the given type and size field put before the end-of-file record.
    EmfBytes& Record(std::uint32_t type, std::uint32_t size) { m_extraRecord = {type, size}; return *this; }
    EmfBytes& NoEndRecord() { m_endRecord = false; return *this; }
    EmfBytes& CutAfter(std::size_t size) { m_cutAfter = size; return *this; }

    Bytes Build() const
    {
        Bytes records;
        PutU32(records, 39);  // create brush: handle 1, solid, the colour, no hatch
        PutU32(records, 24);
        PutU32(records, 1);
        PutU32(records, 0);
        PutU32(records, ColourReference(kInk));
        PutU32(records, 0);
        PutU32(records, 37);  // select the brush
        PutU32(records, 12);
        PutU32(records, 1);
        PutU32(records, 37);  // select the stock invisible pen
        PutU32(records, 12);
        PutU32(records, 0x80000008);
        for (int i = 0; i < m_rectangleCount; ++i) {
            PutU32(records, 43);  // rectangle
            PutU32(records, 24);
            PutI32(records, m_rectangle.left);
            PutI32(records, m_rectangle.top);
            PutI32(records, m_rectangle.right);
            PutI32(records, m_rectangle.bottom);
        }
        if (m_commentBytes) {
            const std::size_t data = (m_commentBytes + 3) / 4 * 4;
            PutU32(records, 70);  // comment: its size, then the data
            PutU32(records, static_cast<std::uint32_t>(12 + data));
            PutU32(records, static_cast<std::uint32_t>(data));
            records.resize(records.size() + data, 0);
        }
        if (m_extraRecord) {
            PutU32(records, m_extraRecord->first);
            PutU32(records, m_extraRecord->second);
            PutU32(records, 0);  // a parameter, so a size of 12 is honest
        }
        if (m_endRecord) {
            PutU32(records, 14);
            PutU32(records, 20);
            PutU32(records, 0);
            PutU32(records, 16);
            PutU32(records, 20);
        }

        constexpr std::uint32_t kWrittenHeaderBytes = 108;
        Bytes out;
        PutU32(out, m_recordType);
        PutU32(out, m_headerSize);
        for (const Rect& rect : {m_bounds, m_frame}) {
            PutI32(out, rect.left);
            PutI32(out, rect.top);
            PutI32(out, rect.right);
            PutI32(out, rect.bottom);
        }
        PutU32(out, m_signature);
        PutU32(out, 0x10000);  // version
        PutU32(out, static_cast<std::uint32_t>(kWrittenHeaderBytes + records.size()) + m_extraFileBytes);
        const int recordCount = 5 + (m_rectangleCount - 1) + (m_commentBytes ? 1 : 0);
        PutU32(out, static_cast<std::uint32_t>(recordCount));  // records, the header and the end's included
        PutU16(out, 2);  // handles
        PutU16(out, 0);
        PutU32(out, 0);  // no description
        PutU32(out, 0);
        PutU32(out, 0);  // no palette
        PutI32(out, m_device.right);
        PutI32(out, m_device.bottom);
        PutI32(out, m_millimetres.right);
        PutI32(out, m_millimetres.bottom);
        PutU32(out, 0);  // no pixel format
        PutU32(out, 0);
        PutU32(out, 0);  // not OpenGL
        PutI32(out, m_millimetres.right * 1000);
        PutI32(out, m_millimetres.bottom * 1000);
        out.insert(out.end(), records.begin(), records.end());
        if (m_cutAfter)
            out.resize(std::min(out.size(), *m_cutAfter));
        return out;
    }

private:
    // A reference device of 1000 x 1000 pixels on 250 x 250 mm: 4 pixels a millimetre. The
    // frame is 10 x 5 mm, so 40 x 20 pixels; the rectangle covers its middle only.
    Rect m_bounds{10, 5, 29, 14};
    Rect m_frame{0, 0, 1000, 500};
    Rect m_device{0, 0, 1000, 1000};
    Rect m_millimetres{0, 0, 250, 250};
    Rect m_rectangle{10, 5, 30, 15};
    int m_rectangleCount = 1;
    std::size_t m_commentBytes = 0;
    std::uint32_t m_recordType = 1;
    std::uint32_t m_headerSize = 108;
    std::uint32_t m_signature = 0x464D4520;
    std::uint32_t m_extraFileBytes = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> m_extraRecord;
    bool m_endRecord = true;
    std::optional<std::size_t> m_cutAfter;
};

// A metafile: a placeable header (unless NoPlaceable), the metafile header, the window's
// origin and extent (unless NoWindow), a solid brush, an invisible pen, one rectangle and
// the end-of-file record.
class WmfBytes {
public:
    WmfBytes& Placeable(Rect box, std::uint16_t unitsPerInch)
    {
        m_placeable = true;
        m_box = box;
        m_unitsPerInch = unitsPerInch;
        return *this;
    }
    WmfBytes& NoPlaceable() { m_placeable = false; return *this; }
    WmfBytes& Window(int left, int top, int width, int height)
    {
        m_window = Rect{left, top, width, height};
        return *this;
    }
    WmfBytes& NoWindow() { m_window.reset(); return *this; }
    WmfBytes& Rectangle(Rect rectangle) { m_rectangle = rectangle; return *this; }
    WmfBytes& Type(std::uint16_t type) { m_type = type; return *this; }
    WmfBytes& HeaderWords(std::uint16_t words) { m_headerWords = words; return *this; }
    WmfBytes& Version(std::uint16_t version) { m_version = version; return *this; }
    WmfBytes& FileWords(std::uint32_t words) { m_fileWords = words; return *this; }
    WmfBytes& ExtraFileWords(std::uint32_t words) { m_extraFileWords = words; return *this; }
    // A record with the given size field and function, and `parameterWords` zero words,
    // put before the end-of-file record.
    WmfBytes& Record(std::uint32_t sizeWords, std::uint16_t function, int parameterWords)
    {
        m_extraRecord = {sizeWords, function, parameterWords};
        return *this;
    }
    WmfBytes& NoEndRecord() { m_endRecord = false; return *this; }
    WmfBytes& CutAfter(std::size_t size) { m_cutAfter = size; return *this; }

    Bytes Build() const
    {
        Bytes records;
        if (m_window) {
            PutU32(records, 5);
            PutU16(records, 0x020B);  // window origin: y, x
            PutI16(records, m_window->top);
            PutI16(records, m_window->left);
            PutU32(records, 5);
            PutU16(records, 0x020C);  // window extent: y, x
            PutI16(records, m_window->bottom);
            PutI16(records, m_window->right);
        }
        PutU32(records, 7);
        PutU16(records, 0x02FC);  // brush: solid, the colour, no hatch
        PutU16(records, 0);
        PutU32(records, ColourReference(kInk));
        PutU16(records, 0);
        PutU32(records, 4);
        PutU16(records, 0x012D);  // select object 0
        PutU16(records, 0);
        PutU32(records, 8);
        PutU16(records, 0x02FA);  // pen: invisible
        PutU16(records, 5);
        PutU32(records, 0);
        PutU32(records, 0);
        PutU32(records, 4);
        PutU16(records, 0x012D);  // select object 1
        PutU16(records, 1);
        PutU32(records, 7);
        PutU16(records, 0x041B);  // rectangle: bottom, right, top, left
        PutI16(records, m_rectangle.bottom);
        PutI16(records, m_rectangle.right);
        PutI16(records, m_rectangle.top);
        PutI16(records, m_rectangle.left);
        if (m_extraRecord) {
            PutU32(records, m_extraRecord->sizeWords);
            PutU16(records, m_extraRecord->function);
            for (int i = 0; i < m_extraRecord->parameterWords; ++i)
                PutU16(records, 0);
        }
        if (m_endRecord) {
            PutU32(records, 3);
            PutU16(records, 0);
        }

        Bytes out;
        if (m_placeable) {
            PutU32(out, 0x9AC6CDD7);
            PutU16(out, 0);
            PutI16(out, m_box.left);
            PutI16(out, m_box.top);
            PutI16(out, m_box.right);
            PutI16(out, m_box.bottom);
            PutU16(out, m_unitsPerInch);
            PutU32(out, 0);
            std::uint16_t checksum = 0;
            for (std::size_t i = 0; i < out.size(); i += 2)
                checksum ^= static_cast<std::uint16_t>(out[i] | out[i + 1] << 8);
            PutU16(out, checksum);
        }
        const auto words = static_cast<std::uint32_t>((18 + records.size()) / 2);
        PutU16(out, m_type);
        PutU16(out, m_headerWords);
        PutU16(out, m_version);
        PutU32(out, m_fileWords.value_or(words + m_extraFileWords));
        PutU16(out, 2);  // objects
        PutU32(out, 8);  // largest record
        PutU16(out, 0);
        out.insert(out.end(), records.begin(), records.end());
        if (m_cutAfter)
            out.resize(std::min(out.size(), *m_cutAfter));
        return out;
    }

private:
    struct ExtraRecord {
        std::uint32_t sizeWords;
        std::uint16_t function;
        int parameterWords;
    };
    // A 200 x 100 frame at 96 units an inch, so 200 x 100 pixels; the rectangle covers the
    // middle of its left half only.
    bool m_placeable = true;
    Rect m_box{0, 0, 200, 100};
    std::uint16_t m_unitsPerInch = 96;
    std::optional<Rect> m_window = Rect{0, 0, 200, 100};  // left, top, width, height
    Rect m_rectangle{50, 25, 100, 75};
    std::uint16_t m_type = 1;
    std::uint16_t m_headerWords = 9;
    std::uint16_t m_version = 0x0300;
    std::optional<std::uint32_t> m_fileWords;
    std::uint32_t m_extraFileWords = 0;
    std::optional<ExtraRecord> m_extraRecord;
    bool m_endRecord = true;
    std::optional<std::size_t> m_cutAfter;
};

// ---------------------------------------------------------------------------------------
// A raster file as the renderer writes it (metafile_raster.h): the width and the height,
// then each pixel a 32-bit value in the machine's byte order.
inline Bytes RasterFile(std::uint32_t width, std::uint32_t height, const std::vector<QRgb>& pixels)
{
    Bytes out;
    PutU32(out, width);
    PutU32(out, height);
    for (const QRgb pixel : pixels) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &pixel, sizeof bytes);
        out.insert(out.end(), bytes, bytes + 4);
    }
    return out;
}

// 40 x 20 premultiplied pixels, each different: a clear one, one at half alpha, the rest
// opaque with their place in red and green.
inline std::vector<QRgb> DistinctPixels()
{
    std::vector<QRgb> pixels{0x00000000, 0x80402010};
    for (QRgb i = 2; i < 40 * 20; ++i)
        pixels.push_back(0xFF00005A | (i & 0xFF) << 16 | (i >> 8) << 8);
    return pixels;
}

// ---------------------------------------------------------------------------------------
// Icons: Qt's own writer makes one-image icons; several are put into one directory by hand.

inline QImage FilledImage(int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));  // one clear pixel, so the mask is read too
    return image;
}

inline Bytes QtIcon(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return Bytes(data.begin(), data.end());
}

inline QByteArray PngBytes(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    return data;
}

struct IconImage {
    Bytes entry;  // 16 bytes, its offset still to be set
    Bytes data;
};

// The entry and image of a one-image icon Qt wrote.
inline IconImage QtIconImage(const QImage& image)
{
    const Bytes icon = QtIcon(image);
    const std::size_t offset = static_cast<std::size_t>(icon.at(18) | icon.at(19) << 8 | icon.at(20) << 16);
    return {Bytes(icon.begin() + 6, icon.begin() + 22), Bytes(icon.begin() + static_cast<std::ptrdiff_t>(offset), icon.end())};
}

// An entry holding the image compressed.
inline IconImage PngIconImage(const QImage& image)
{
    const QByteArray png = PngBytes(image);
    IconImage result;
    result.entry.push_back(static_cast<std::uint8_t>(image.width() & 0xFF));
    result.entry.push_back(static_cast<std::uint8_t>(image.height() & 0xFF));
    result.entry.push_back(0);
    result.entry.push_back(0);
    PutU16(result.entry, 1);
    PutU16(result.entry, 32);
    PutU32(result.entry, static_cast<std::uint32_t>(png.size()));
    PutU32(result.entry, 0);
    result.data.assign(png.begin(), png.end());
    return result;
}

inline Bytes IconFile(const std::vector<IconImage>& images)
{
    Bytes out;
    PutU16(out, 0);
    PutU16(out, 1);
    PutU16(out, static_cast<std::uint16_t>(images.size()));
    std::size_t offset = 6 + 16 * images.size();
    for (const IconImage& image : images) {
        Bytes entry = image.entry;
        SetU32At(entry, 8, static_cast<std::uint32_t>(image.data.size()));
        SetU32At(entry, 12, static_cast<std::uint32_t>(offset));
        out.insert(out.end(), entry.begin(), entry.end());
        offset += image.data.size();
    }
    for (const IconImage& image : images)
        out.insert(out.end(), image.data.begin(), image.data.end());
    return out;
}

}  // namespace crossfade::test
