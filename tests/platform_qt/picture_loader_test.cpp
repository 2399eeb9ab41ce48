#include "picture_loader.h"

#include "bitmap.h"
#include "bmp_writer.h"
#include "emf_layout.h"
#include "encode_bmp.h"
#include "icon_reader.h"
#include "metafile_converter.h"
#include "metafile_picture.h"
#include "platform_error.h"
#include "temp_dir.h"
#include "wmf_frame_mark.h"
#include "wmf_layout.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace crossfade {
namespace {

using testing::TempDir;
using testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------
// Byte helpers for the builders below: little-endian, as both metafile formats and icons are.

void PutU16(Bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutI16(Bytes& out, int value)
{
    PutU16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(value)));
}

void PutU32(Bytes& out, std::uint32_t value)
{
    PutU16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    PutU16(out, static_cast<std::uint16_t>(value >> 16));
}

void PutI32(Bytes& out, std::int32_t value)
{
    PutU32(out, static_cast<std::uint32_t>(value));
}

void SetU16At(Bytes& bytes, std::size_t offset, std::uint16_t value)
{
    bytes.at(offset) = static_cast<std::uint8_t>(value & 0xFF);
    bytes.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

void SetU32At(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    SetU16At(bytes, offset, static_cast<std::uint16_t>(value & 0xFFFF));
    SetU16At(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

// The colour the fixtures draw with: every channel different, so swapped channels show. It
// is one of SVG's named colours (dodger blue): the metafile converter writes every colour as
// the nearest named one, so only those come through exactly.
constexpr QRgb kInk = 0xFF1E90FF;  // red 0x1E, green 0x90, blue 0xFF

// The same colour as both metafile formats store it: red in the low byte.
std::uint32_t ColourReference(QRgb colour)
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
// Icons: Qt's own writer makes one-image icons; several are put into one directory by hand.

QImage FilledImage(int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));  // one clear pixel, so the mask is read too
    return image;
}

Bytes QtIcon(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return Bytes(data.begin(), data.end());
}

QByteArray PngBytes(const QImage& image)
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
IconImage QtIconImage(const QImage& image)
{
    const Bytes icon = QtIcon(image);
    const std::size_t offset = static_cast<std::size_t>(icon.at(18) | icon.at(19) << 8 | icon.at(20) << 16);
    return {Bytes(icon.begin() + 6, icon.begin() + 22), Bytes(icon.begin() + static_cast<std::ptrdiff_t>(offset), icon.end())};
}

// An entry holding the image compressed.
IconImage PngIconImage(const QImage& image)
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

Bytes IconFile(const std::vector<IconImage>& images)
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

// ---------------------------------------------------------------------------------------
// The renderer this build made: the tests do not run beside it, where the readers look.

RendererOverride BuildRenderer()
{
    return {CROSSFADE_METAFILE_RENDERER, std::nullopt};
}

class RendererEnvironment : public ::testing::Environment {
public:
    void SetUp() override { SetRendererOverride(BuildRenderer()); }
    void TearDown() override { SetRendererOverride(std::nullopt); }
};

[[maybe_unused]] ::testing::Environment* const kRendererEnvironment =
    ::testing::AddGlobalTestEnvironment(new RendererEnvironment);

// ---------------------------------------------------------------------------------------
// Stand-in converters and renderers: small shell scripts the tests point the readers at.

class ScopedConverter {
public:
    ScopedConverter(MetafileFormat format, const std::string& program, ConverterLimits limits = {})
        : m_format(format)
    {
        SetConverterOverride(format, ConverterOverride{program, limits});
    }
    ~ScopedConverter() { SetConverterOverride(m_format, std::nullopt); }
    ScopedConverter(const ScopedConverter&) = delete;
    ScopedConverter& operator=(const ScopedConverter&) = delete;

private:
    MetafileFormat m_format;
};

// Runs `program` as the renderer, within `limits` when given, and then the build's again.
class ScopedRenderer {
public:
    explicit ScopedRenderer(const std::string& program, std::optional<ConverterLimits> limits = std::nullopt)
    {
        SetRendererOverride(RendererOverride{program, limits});
    }
    ~ScopedRenderer() { SetRendererOverride(BuildRenderer()); }
    ScopedRenderer(const ScopedRenderer&) = delete;
    ScopedRenderer& operator=(const ScopedRenderer&) = delete;
};

std::string WriteScript(const TempDir& folder, const std::string& name, const std::string& body)
{
    const std::string path = folder.File(name);
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Whether a process is gone: no such process, or one that has ended and waits to be reaped.
bool ProcessHasEnded(int pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH;
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'Z';
}

// A killed process ends when the system next runs it, not when the signal is sent: this
// waits for that, long enough for any machine and far shorter than the 30 s the stand-in
// converters sleep, so a process nobody killed is still told apart.
bool ProcessEndsSoon(int pid)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (ProcessHasEnded(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

template <class Error, class Fault, class Read>
void ExpectFault(Read read, Fault fault)
{
    try {
        read();
        ADD_FAILURE() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.Fault(), fault) << error.what();
    }
}

// The first look a reader takes at a file's start, before the rest is read, refuses a start
// of the file only with the fault the whole read finds (`fault`, or none), whatever its length.
template <class Error, class Fault>
void ExpectStartAgrees(void (*checkStart)(std::span<const std::uint8_t>, std::uint64_t), const Bytes& file,
                       std::optional<Fault> fault)
{
    for (std::size_t length = 0; length <= file.size(); ++length) {
        try {
            checkStart(std::span(file).first(length), file.size());
        } catch (const Error& error) {
            ASSERT_EQ(std::optional(error.Fault()), fault) << "start of " << length << " bytes";
        }
    }
}

// The picture's size and what it shows at a few places: the ink, or nothing at all.
struct Expected {
    QSize size;
    std::vector<QPoint> inked;
    std::vector<QPoint> clear;
};

void ExpectPicture(const QImage& picture, const Expected& expected)
{
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), expected.size);
    for (const QPoint& point : expected.inked)
        EXPECT_EQ(picture.pixel(point), kInk) << "at " << point.x() << ", " << point.y();
    for (const QPoint& point : expected.clear)
        EXPECT_EQ(qAlpha(picture.pixel(point)), 0) << "at " << point.x() << ", " << point.y();
}

// =======================================================================================

struct SizeCase {
    const char* name;
    double width, height;
    PixelSize expected;
};

TEST(PictureSizeFor, RoundsAndScalesDownPastTheLimit)
{
    const SizeCase kCases[] = {
        {"WholePixels",         40, 20,      {40, 20}},
        {"RoundsToNearest",     39.6, 20.4,  {40, 20}},
        {"NeverBelowOnePixel",  100, 0.2,    {100, 1}},
        {"AtTheLimit",          4096, 4096,  {4096, 4096}},
        {"WiderThanTheLimit",   8000, 4000,  {4096, 2048}},
        {"TallerThanTheLimit",  1000, 16384, {250, 4096}},
        {"FarPastTheLimit",     1e12, 1,     {4096, 1}},  // the short side is kept at a pixel
    };
    for (const SizeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PictureSizeFor(c.width, c.height), c.expected);
    }
}

// ---------------------------------------------------------------------------------------

TEST(RenderSvgPicture, StretchesTheViewBoxOverAClearPicture)
{
    // 100 x 50 units, the right half inked.
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">)"
                           R"(<rect x="50" y="0" width="50" height="50" fill="#1E90FF"/></svg>)";
    ExpectPicture(RenderSvgPicture(svg, std::nullopt, std::nullopt),
                  {{100, 50}, {{75, 25}, {51, 1}, {99, 49}}, {{25, 25}, {48, 1}, {0, 49}}});
    // The right half alone, stretched over 10 x 20 pixels: all of it inked.
    ExpectPicture(RenderSvgPicture(svg, QRectF(50, 0, 50, 50), QSize(10, 20)),
                  {{10, 20}, {{0, 0}, {9, 19}, {5, 10}}, {}});
    // A view box partly past the drawing shows nothing there.
    ExpectPicture(RenderSvgPicture(svg, QRectF(-100, 0, 200, 50), QSize(200, 50)),
                  {{200, 50}, {{175, 25}}, {{25, 25}, {125, 25}}});
}

TEST(RenderSvgPicture, RefusesADrawingItCannotReadOrThatIsEmpty)
{
    const QByteArray kCases[] = {
        "",
        "not a drawing",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="0" height="10"/>)",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 0"/>)",
    };
    for (const QByteArray& svg : kCases) {
        SCOPED_TRACE(svg.toStdString());
        ExpectFault<MetafileError>([&] { RenderSvgPicture(svg, std::nullopt, std::nullopt); },
                                   MetafileFault::BadOutput);
    }
}

// What Qt draws of the drawing in this process: the renderer, another process, must give the
// same picture to the pixel, as if the caller had drawn it itself.
QImage DrawnInThisProcess(const QByteArray& svg, QSize size)
{
    QSvgRenderer renderer(svg);
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return picture;
}

struct DrawingCase {
    const char* name;
    QByteArray content;  // inside a drawing of 100 x 50 units
};

TEST(RenderSvgPicture, DrawsWhatQtDrawsInTheCallingProcess)
{
    const DrawingCase kCases[] = {
        // Edges inside pixels and a colour at part alpha: the premultiplied values come
        // through as they are, not turned into another form and back.
        {"EdgesInsidePixelsAndPartAlpha",
         R"(<rect x="3.3" y="2.6" width="50.2" height="30.7" fill="#1E90FF" fill-opacity="0.5"/>)"},
        {"GradientAndWideStroke",
         R"(<defs><linearGradient id="g"><stop offset="0" stop-color="red"/>)"
         R"(<stop offset="1" stop-color="blue" stop-opacity="0.3"/></linearGradient></defs>)"
         R"svg(<ellipse cx="50" cy="25" rx="40" ry="20" fill="url(#g)" stroke="green" stroke-width="9"/>)svg"},
        // Text without a font of its own is drawn in the caller's font (the house style's).
        {"TextInTheCallersFont", R"(<text x="2" y="30">Crossfade Wg</text>)"},
    };
    for (const DrawingCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QByteArray svg =
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50">)" + c.content + "</svg>";
        const QImage picture = RenderSvgPicture(svg, std::nullopt, std::nullopt);
        EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(picture == DrawnInThisProcess(svg, QSize(100, 50)));
    }
}

struct EmfPictureCase {
    const char* name;
    EmfBytes file;
    Expected expected;
};

TEST(EmfReader, DrawsTheWholeFrameWithTheDrawingInItsPlace)
{
    const EmfPictureCase kCases[] = {
        // A frame larger than what is drawn: the drawing is not stretched over the picture.
        {"FrameLargerThanDrawing", EmfBytes(),
         {{40, 20}, {{20, 10}, {12, 7}, {27, 12}}, {{2, 2}, {37, 17}, {5, 10}, {35, 10}}}},
        // The bounds start inside the frame: the drawing moves with its coordinates.
        {"FrameStartsBeforeBounds",
         EmfBytes().Frame({500, 250, 1500, 750}).Bounds({25, 15, 44, 24}).Rectangle({25, 15, 45, 25}),
         {{40, 20}, {{15, 10}, {7, 7}}, {{2, 2}, {35, 17}, {30, 10}}}},
        // Writers that do not track what they draw leave the bounds empty; the frame still
        // places the drawing.
        {"EmptyBounds", EmfBytes().Bounds({0, 0, -1, -1}),
         {{40, 20}, {{20, 10}, {12, 7}, {27, 12}}, {{2, 2}, {37, 17}, {5, 10}, {35, 10}}}},
        // No reference device: the bounds (both edges inside, so 40 x 20) are the frame.
        {"NoDeviceSizeFallsBackOnBounds", EmfBytes().Device(0, 0).Bounds({0, 0, 39, 19}),
         {{40, 20}, {{20, 10}}, {{2, 2}, {37, 17}}}},
        // 2 x 1 m at 4 pixels a millimetre is 8000 x 4000 pixels: drawn at 4096 x 2048.
        {"FramePastThePixelLimit",
         EmfBytes().Frame({0, 0, 200000, 100000}).Bounds({2000, 1000, 5999, 2999}).Rectangle({2000, 1000, 6000, 3000}),
         {{4096, 2048}, {{2048, 1024}, {1100, 600}, {3000, 1450}}, {{500, 500}, {3500, 1800}}}},
    };
    for (const EmfPictureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectPicture(ReadEmfPicture(c.file.Build()), c.expected);
    }
}

struct EmfFaultCase {
    const char* name;
    Bytes file;
    MetafileFault fault;
};

TEST(EmfReader, RefusesABadFileBeforeStartingTheConverter)
{
    const std::size_t wholeFile = EmfBytes().Build().size();
    const EmfFaultCase kCases[] = {
        {"Empty",                       {},                                        MetafileFault::Truncated},
        {"FirstRecordNotTheHeader",     EmfBytes().RecordType(2).Build(),          MetafileFault::BadRecordType},
        {"HeaderBelowItsFixedPart",     EmfBytes().HeaderSize(84).Build(),         MetafileFault::BadHeaderSize},
        {"HeaderSizeNotFourBytesEach",  EmfBytes().HeaderSize(110).Build(),        MetafileFault::BadHeaderSize},
        {"HeaderLongerThanTheFile",     EmfBytes().HeaderSize(4096).Build(),       MetafileFault::BadHeaderSize},
        {"SignatureMissing",            EmfBytes().Signature(0x20464D45).Build(),  MetafileFault::BadSignature},
        {"CutInsideTheHeader",          EmfBytes().CutAfter(60).Build(),           MetafileFault::Truncated},
        {"CutInsideARecord",            EmfBytes().CutAfter(wholeFile - 6).Build(), MetafileFault::Truncated},
        {"FileShorterThanItsHeaderSays", EmfBytes().ExtraFileBytes(64).Build(),    MetafileFault::Truncated},
        {"RecordBelowItsPrefix",        EmfBytes().Record(10, 4).Build(),          MetafileFault::BadRecord},
        {"RecordSizeNotFourBytesEach",  EmfBytes().Record(10, 10).Build(),         MetafileFault::BadRecord},
        {"RecordPastTheFileSize",       EmfBytes().Record(10, 4096).Build(),       MetafileFault::Truncated},
        {"NoEndOfFileRecord",           EmfBytes().NoEndRecord().Build(),          MetafileFault::Truncated},
        // Neither a frame with a device nor bounds that hold a pixel.
        {"NoFrameAndNoBounds",  EmfBytes().Frame({0, 0, 0, 0}).Bounds({10, 10, 5, 5}).Build(), MetafileFault::BadFrame},
    };
    TempDir folder;
    const std::string ranMark = folder.File("converter-ran");
    const ScopedConverter converter(MetafileFormat::Emf, WriteScript(folder, "converter", ": > " + ranMark));
    for (const EmfFaultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectFault<MetafileError>([&] { ReadEmfPicture(c.file); }, c.fault);
        ExpectStartAgrees<MetafileError>(&CheckEmfStart, c.file, std::optional(c.fault));
    }
    EXPECT_FALSE(std::filesystem::exists(ranMark));
    ExpectStartAgrees<MetafileError>(&CheckEmfStart, EmfBytes().Build(), std::optional<MetafileFault>());
}

TEST(EmfReader, RefusesAFileOverTheSizeLimitUnread)
{
    Bytes file = EmfBytes().Build();
    file.resize(kMaxMetafileBytes + 1);
    ExpectFault<MetafileError>([&] { ReadEmfPicture(file); }, MetafileFault::TooLarge);
}

TEST(EmfReader, HandsTheConverterOnlyTheBytesTheHeaderClaims)
{
    Bytes file = EmfBytes().Build();
    const std::size_t claimed = file.size();
    file.resize(claimed + 1000, 0xEE);
    TempDir folder;
    const std::string copy = folder.File("copy");
    const ScopedConverter converter(MetafileFormat::Emf,
                                    WriteScript(folder, "converter", "cat in.emf > " + copy + "; exit 1"));
    ExpectFault<MetafileError>([&] { ReadEmfPicture(file); }, MetafileFault::ConverterFailed);
    EXPECT_EQ(testing::ReadFile(copy), Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(claimed)));
}

// `count` rectangles, each over the whole of a frame of 4096 x 4096 pixels. 3000 of them are
// 72 KB that convert at once, and whose drawing held the window's thread some 13 s while the
// window drew the pictures itself.
Bytes FullFrameRectangles(int count)
{
    return EmfBytes()
        .Frame({0, 0, 102400, 102400})
        .Bounds({0, 0, 4095, 4095})
        .Rectangle({0, 0, 4096, 4096})
        .RectangleCount(count)
        .Build();
}

TEST(EmfReader, DrawsAFileOnlyWithinTheTimeLimit)
{
    const Bytes file = FullFrameRectangles(3000);
    ASSERT_EQ(ReadEmfLayout(file).pictureSize, (PixelSize{4096, 4096}));
    // Within the program's own limit, a fast enough machine draws it, and any other refuses
    // it when the time is up; nothing else may happen.
    try {
        const QImage picture = ReadEmfPicture(file);
        EXPECT_EQ(picture.size(), QSize(4096, 4096));
        EXPECT_EQ(picture.pixel(2048, 2048), kInk);
    } catch (const MetafileError& error) {
        EXPECT_EQ(error.Fault(), MetafileFault::ConverterTimedOut);
        EXPECT_EQ(error.Message(), "Metafile is not valid");
    }
    // No machine draws it within a tenth of a second: the drawing is cut short.
    ConverterLimits limits;
    limits.timeLimit = std::chrono::milliseconds(100);
    const ScopedRenderer renderer(CROSSFADE_METAFILE_RENDERER, limits);
    ExpectFault<MetafileError>([&] { ReadEmfPicture(file); }, MetafileFault::ConverterTimedOut);
}

// ---------------------------------------------------------------------------------------

struct WmfPictureCase {
    const char* name;
    WmfBytes file;
    Expected expected;
};

TEST(WmfReader, DrawsTheWholeFrameWithTheDrawingInItsPlace)
{
    const std::vector<QPoint> kInsideRectangle{{75, 50}, {55, 30}, {95, 70}};
    const std::vector<QPoint> kOutsideRectangle{{10, 10}, {150, 50}, {190, 90}, {75, 90}};
    const WmfPictureCase kCases[] = {
        // A frame larger than what is drawn: the drawing is not stretched over the picture.
        {"PlaceableFrameLargerThanDrawing", WmfBytes(), {{200, 100}, kInsideRectangle, kOutsideRectangle}},
        // 1440 units an inch: 2880 x 1440 units is 2 x 1 inches, 192 x 96 pixels.
        {"PlaceableInTwentiethsOfAPoint",
         WmfBytes().Placeable({0, 0, 2880, 1440}, 1440).Window(0, 0, 2880, 1440).Rectangle({720, 360, 1440, 1080}),
         {{192, 96}, {{72, 48}, {50, 26}}, {{10, 10}, {150, 48}, {72, 90}}}},
        {"PlaceableFrameAwayFromTheOrigin",
         WmfBytes().Placeable({100, 100, 300, 200}, 96).Window(100, 100, 200, 100).Rectangle({150, 125, 200, 175}),
         {{200, 100}, kInsideRectangle, kOutsideRectangle}},
        // A player sets the window to the box itself when the records do not.
        {"PlaceableWithoutWindowRecords", WmfBytes().NoWindow(), {{200, 100}, kInsideRectangle, kOutsideRectangle}},
        // Without a placeable header the window is the frame, a unit a pixel.
        {"WindowWithoutPlaceableHeader", WmfBytes().NoPlaceable(), {{200, 100}, kInsideRectangle, kOutsideRectangle}},
        // Without either, the converter's drawing decides: what the records draw, counting
        // both edges (51 pixels for 50 units), all of it the rectangle.
        {"NeitherPlaceableHeaderNorWindow", WmfBytes().NoPlaceable().NoWindow(),
         {{51, 51}, {{25, 25}, {5, 5}, {45, 45}}, {}}},
        // A window whose far corner no record can name gets no mark: the converter's fit is
        // kept, drawn at the window's size (10000 x 100 pixels, scaled to 4096 x 41).
        {"WindowPastSixteenBits",
         WmfBytes().NoPlaceable().Window(30000, 0, 10000, 100).Rectangle({30050, 25, 30100, 75}),
         {{4096, 41}, {{2048, 20}}, {}}},
    };
    for (const WmfPictureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectPicture(ReadWmfPicture(c.file.Build()), c.expected);
    }
}

struct WmfFaultCase {
    const char* name;
    Bytes file;
    MetafileFault fault;
};

TEST(WmfReader, RefusesABadFileBeforeStartingTheConverter)
{
    const std::size_t wholeFile = WmfBytes().Build().size();
    const WmfFaultCase kCases[] = {
        {"Empty",                        {},                                              MetafileFault::Truncated},
        {"TypeThree",                    WmfBytes().Type(3).Build(),                      MetafileFault::BadType},
        {"StandardTypeThree",            WmfBytes().NoPlaceable().Type(3).Build(),        MetafileFault::BadType},
        {"HeaderOfTenWords",             WmfBytes().HeaderWords(10).Build(),              MetafileFault::BadHeaderSize},
        {"VersionTwo",                   WmfBytes().Version(0x0200).Build(),              MetafileFault::BadVersion},
        {"FileSmallerThanItsHeader",     WmfBytes().FileWords(8).Build(),                 MetafileFault::BadHeaderSize},
        {"FileShorterThanItsWordCount",  WmfBytes().ExtraFileWords(100).Build(),          MetafileFault::Truncated},
        {"PlaceableBoxWithoutWidth",     WmfBytes().Placeable({50, 0, 50, 100}, 96).Build(), MetafileFault::BadFrame},
        {"PlaceableBoxWithoutHeight",    WmfBytes().Placeable({0, 70, 200, 70}, 96).Build(), MetafileFault::BadFrame},
        {"ZeroUnitsPerInch",             WmfBytes().Placeable({0, 0, 200, 100}, 0).Build(), MetafileFault::BadUnitsPerInch},
        {"CutInsidePlaceableHeader",     WmfBytes().CutAfter(10).Build(),                 MetafileFault::Truncated},
        {"CutInsideMetafileHeader",      WmfBytes().CutAfter(30).Build(),                 MetafileFault::Truncated},
        {"CutInsideARecord",             WmfBytes().CutAfter(wholeFile - 3).Build(),      MetafileFault::Truncated},
        {"RecordBelowItsPrefix",         WmfBytes().Record(2, 0x0001, 0).Build(),         MetafileFault::BadRecord},
        {"RecordPastTheWordCount",       WmfBytes().Record(1000, 0x0001, 0).Build(),      MetafileFault::Truncated},
        {"WindowRecordWithoutPoint",     WmfBytes().Record(3, 0x020C, 0).Build(),         MetafileFault::BadRecord},
        {"NoEndOfFileRecord",            WmfBytes().NoEndRecord().Build(),                MetafileFault::Truncated},
    };
    TempDir folder;
    const std::string ranMark = folder.File("converter-ran");
    const ScopedConverter converter(MetafileFormat::Wmf, WriteScript(folder, "converter", ": > " + ranMark));
    for (const WmfFaultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectFault<MetafileError>([&] { ReadWmfPicture(c.file); }, c.fault);
        ExpectStartAgrees<MetafileError>(&CheckWmfStart, c.file, std::optional(c.fault));
    }
    EXPECT_FALSE(std::filesystem::exists(ranMark));
    ExpectStartAgrees<MetafileError>(&CheckWmfStart, WmfBytes().Build(), std::optional<MetafileFault>());
    ExpectStartAgrees<MetafileError>(&CheckWmfStart, WmfBytes().NoPlaceable().Build(), std::optional<MetafileFault>());
}

TEST(WmfReader, TakesTheFirstWindowTheRecordsSet)
{
    const Bytes file = WmfBytes().NoPlaceable().Window(-20, 10, 300, -150).Build();
    const WmfLayout layout = ReadWmfLayout(file);
    EXPECT_TRUE(layout.hasFrame);
    EXPECT_EQ(layout.frameLeft, -20);
    EXPECT_EQ(layout.frameTop, 10);
    EXPECT_EQ(layout.frameRight, 280);
    EXPECT_EQ(layout.frameBottom, -140);
    // An extent may point up or left (a flipped picture); the picture's size is positive.
    EXPECT_EQ(layout.pictureSize, (PixelSize{300, 150}));
}

TEST(WmfReader, FrameMarkLeavesAMetafileWithTheSameFrame)
{
    const Bytes file = WmfBytes().Placeable({100, 100, 300, 200}, 96).Window(100, 100, 200, 100).Build();
    const WmfLayout layout = ReadWmfLayout(file);
    const Bytes marked = WithFrameMark(file, layout);
    ASSERT_GT(marked.size(), file.size());
    const WmfLayout markedLayout = ReadWmfLayout(marked);
    EXPECT_EQ(markedLayout.recordsEnd, marked.size());
    // The mark sets the window first; it is the same as the file's own.
    EXPECT_EQ(markedLayout.frameLeft, layout.frameLeft);
    EXPECT_EQ(markedLayout.frameRight, layout.frameRight);
    EXPECT_EQ(markedLayout.windowWidth, 200);
    EXPECT_EQ(markedLayout.header.objectCount, 2);
    // The placeable header is untouched, its checksum with it.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 22, marked.begin()));
}

// ---------------------------------------------------------------------------------------

TEST(MetafileConverter, RunsInAPrivateFolderWithinItsLimits)
{
    TempDir folder;
    const std::string record = folder.File("record");
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
    const std::string script = WriteScript(folder, "converter",
                                           "{ pwd; ulimit -v; ulimit -c; readlink /proc/self/fd/0; echo \"$PATH\"; "
                                           "printf '%s\\n' \"$@\"; } > " + record + "\n"
                                           "printf '%s' '" + svg + "' > out.svg");
    const ScopedConverter converter(MetafileFormat::Emf, script);
    EXPECT_EQ(ConvertMetafileToSvg(MetafileFormat::Emf, EmfBytes().Build()), svg);

    const std::vector<std::string> lines = ReadLines(record);
    ASSERT_EQ(lines.size(), 9u);
    const std::filesystem::path workingFolder = lines[0];
    EXPECT_EQ(workingFolder.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_EQ(workingFolder.filename().string().rfind("crossfade-metafile-", 0), 0u) << lines[0];
    EXPECT_FALSE(std::filesystem::exists(workingFolder)) << "the folder is removed afterwards";
    EXPECT_EQ(lines[1], "524288");  // KiB: 512 MiB of address space
    EXPECT_EQ(lines[2], "0");       // no core file from a crash
    EXPECT_EQ(lines[3], "/dev/null");
    EXPECT_EQ(lines[4], "/usr/bin:/bin");
    const std::vector<std::string> arguments(lines.begin() + 5, lines.end());
    EXPECT_EQ(arguments, (std::vector<std::string>{"-i", "in.emf", "-o", "out.svg"}));
}

TEST(MetafileConverter, GivesEachConverterItsOwnArguments)
{
    TempDir folder;
    const std::string record = folder.File("record");
    const ScopedConverter converter(
        MetafileFormat::Wmf, WriteScript(folder, "converter", "printf '%s\\n' \"$@\" > " + record + "; exit 1"));
    ExpectFault<MetafileError>([] { ReadWmfPicture(WmfBytes().Build()); }, MetafileFault::ConverterFailed);
    EXPECT_EQ(ReadLines(record), (std::vector<std::string>{"-o", "out.svg", "in.wmf"}));
    EXPECT_EQ(ConverterName(MetafileFormat::Emf), "emf2svg-conv");
    EXPECT_EQ(ConverterName(MetafileFormat::Wmf), "wmf2svg");
}

struct ConverterFaultCase {
    const char* name;
    std::string script;  // run in the converter's folder, which holds in.emf
    MetafileFault fault;
};

TEST(MetafileConverter, ContainsAConverterThatMisbehaves)
{
    ConverterLimits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    limits.outputBytes = 1000;
    const ConverterFaultCase kCases[] = {
        // Sleeps far past the limit: if it were not killed it would end with no drawing.
        {"Hangs",                        "exec sleep 30",                             MetafileFault::ConverterTimedOut},
        {"CrashesWithSegmentationFault", "kill -SEGV $$",                              MetafileFault::ConverterFailed},
        {"AbortsItself",                 "kill -ABRT $$",                              MetafileFault::ConverterFailed},
        {"ExitsWithAnError",             "exit 3",                                     MetafileFault::ConverterFailed},
        {"WritesNoDrawing",              "exit 0",                                     MetafileFault::BadOutput},
        {"WritesAnEmptyDrawing",         ": > out.svg",                                MetafileFault::BadOutput},
        {"WritesSomethingElse",          "echo 'no drawing here' > out.svg",           MetafileFault::BadOutput},
        // Written whole (the system lets it reach one byte past the limit), then refused.
        {"WritesOneByteOverTheLimit",    "head -c 1001 /dev/zero > out.svg",           MetafileFault::BadOutput},
        // The system stops a writer that goes on past the limit.
        {"WritesOnPastTheLimit",         "head -c 100000 /dev/zero > out.svg",         MetafileFault::ConverterFailed},
        {"WritesALinkInsteadOfADrawing", "ln -s /etc/passwd out.svg",                  MetafileFault::BadOutput},
        // Opening a pipe for reading waits for a writer, and none is left.
        {"WritesAPipeInsteadOfADrawing", "mkfifo out.svg",                             MetafileFault::BadOutput},
    };
    TempDir folder;
    for (const ConverterFaultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const ScopedConverter converter(MetafileFormat::Emf, WriteScript(folder, c.name, c.script), limits);
        ExpectFault<MetafileError>([] { ReadEmfPicture(EmfBytes().Build()); }, c.fault);
    }
}

TEST(MetafileConverter, KillsAHangingConverterWithWhatItStarted)
{
    ConverterLimits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    TempDir folder;
    const std::string pids = folder.File("pids");
    // The shell starts a command of its own and waits for it: both must be gone afterwards.
    const ScopedConverter converter(
        MetafileFormat::Wmf,
        WriteScript(folder, "converter", "sleep 30 &\necho $$ $! > " + pids + "\nwait"), limits);
    ExpectFault<MetafileError>([] { ReadWmfPicture(WmfBytes().Build()); }, MetafileFault::ConverterTimedOut);
    std::istringstream started(ReadText(pids));
    int shell = 0;
    int sleeper = 0;
    ASSERT_TRUE(started >> shell >> sleeper);
    // The shell is the converter itself: it has been waited for.
    EXPECT_TRUE(ProcessHasEnded(shell));
    EXPECT_TRUE(ProcessEndsSoon(sleeper));
}

TEST(MetafileConverter, ReportsAMissingConverter)
{
    TempDir folder;
    const std::string notExecutable = WriteScript(folder, "not-executable", "exit 0");
    ::chmod(notExecutable.c_str(), 0644);
    for (const std::string& program : {folder.File("no-such-converter"), notExecutable, folder.Path().string()}) {
        SCOPED_TRACE(program);
        const ScopedConverter converter(MetafileFormat::Emf, program);
        ExpectFault<MetafileError>([] { ReadEmfPicture(EmfBytes().Build()); }, MetafileFault::ConverterMissing);
    }
}

struct FindCase {
    const char* name;
    std::string tool;
    std::string pathVariable;
    std::string expected;
};

TEST(FindExecutable, SearchesAbsoluteFoldersOnThePathThenUsrBin)
{
    TempDir folder;
    for (const char* sub : {"first", "second", "empty", "plain"})
        std::filesystem::create_directory(folder.Path() / sub);
    for (const char* sub : {"first", "second"})
        WriteScript(folder, std::string(sub) + "/tool", "exit 0");
    ::chmod(WriteScript(folder, "plain/tool", "exit 0").c_str(), 0644);
    const std::string first = folder.File("first");
    const std::string second = folder.File("second");
    const std::string empty = folder.File("empty");
    const std::string plain = folder.File("plain");
    // The same folder as the first, named from the working folder: it would be found if
    // relative folders counted.
    const std::string relativeFirst = std::filesystem::relative(first).string();

    const FindCase kCases[] = {
        {"FirstFolderThatHasIt",     "tool", empty + ":" + second + ":" + first, second + "/tool"},
        {"SkipsAFileItCannotRun",    "tool", plain + ":" + second,               second + "/tool"},
        {"SkipsRelativeFolders",     "tool", relativeFirst + "::" + second,      second + "/tool"},
        {"FallsBackOnUsrBin",        "env",  empty,                              "/usr/bin/env"},
        {"EmptyPathFallsBackToo",    "env",  "",                                 "/usr/bin/env"},
        {"NowhereToBeFound",         "crossfade-no-such-tool", first + ":" + second, ""},
    };
    for (const FindCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindExecutable(c.tool, c.pathVariable), c.expected);
    }
}

// ---------------------------------------------------------------------------------------

// A raster file as the renderer writes it (metafile_raster.h): the width and the height,
// then each pixel a 32-bit value in the machine's byte order.
Bytes RasterFile(std::uint32_t width, std::uint32_t height, const std::vector<QRgb>& pixels)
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
std::vector<QRgb> DistinctPixels()
{
    std::vector<QRgb> pixels{0x00000000, 0x80402010};
    for (QRgb i = 2; i < 40 * 20; ++i)
        pixels.push_back(0xFF00005A | (i & 0xFF) << 16 | (i >> 8) << 8);
    return pixels;
}

TEST(MetafileRenderer, DrawsTheConvertersDrawingInItsFolderWithinTheLimits)
{
    TempDir folder;
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10"/></svg>)";
    const std::string converterRecord = folder.File("converter-record");
    const std::string record = folder.File("record");
    const std::string drawing = folder.File("drawing");
    const std::vector<QRgb> pixels = DistinctPixels();
    WriteFile(folder.File("raster"), RasterFile(40, 20, pixels));
    const ScopedConverter converter(
        MetafileFormat::Emf,
        WriteScript(folder, "converter", "pwd > " + converterRecord + "\nprintf '%s' '" + svg + "' > out.svg"));
    const ScopedRenderer renderer(WriteScript(
        folder, "renderer",
        "{ pwd; ulimit -v; ulimit -f; ulimit -c; readlink /proc/self/fd/0; echo \"$PATH\"; "
        "printf '%s\\n' \"$@\"; } > " + record + "\n"
        "cat > " + drawing + "\n"
        "cp " + folder.File("raster") + " out.raster"));
    const QImage picture = ReadEmfPicture(EmfBytes().Build());

    // The picture is the renderer's raster, as it is: this process draws nothing itself.
    ASSERT_EQ(picture.size(), QSize(40, 20));
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 20; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(row[x], pixels[static_cast<std::size_t>(y * 40 + x)]) << "at " << x << ", " << y;
    }
    const std::vector<std::string> lines = ReadLines(record);
    ASSERT_EQ(lines.size(), 17u);
    const std::string workingFolder = ReadLines(converterRecord).at(0);
    EXPECT_EQ(lines[0], workingFolder) << "the converter's folder";
    EXPECT_FALSE(std::filesystem::exists(workingFolder)) << "the folder is removed afterwards";
    EXPECT_EQ(lines[1], "524288");  // KiB: 512 MiB of address space, as the converter has
    EXPECT_EQ(lines[2], std::to_string((kMaxRasterBytes + 1) / 512));  // blocks: the largest raster
    EXPECT_EQ(lines[3], "0");
    EXPECT_EQ(lines[4], workingFolder + "/out.svg") << "the drawing is the standard input";
    EXPECT_EQ(lines[5], "/usr/bin:/bin");
    const std::vector<std::string> arguments(lines.begin() + 6, lines.end());
    // The frame of the default file, in the converter's drawing: the bounds start at 10, 5.
    EXPECT_EQ(arguments, (std::vector<std::string>{"out.raster", "--view-box", "-10", "-5", "40", "20", "--size",
                                                   "40", "20", "--font",
                                                   QGuiApplication::font().toString().toStdString()}));
    EXPECT_EQ(ReadText(drawing), svg);
}

struct RendererTimeCase {
    const char* name;
    Bytes file;
    const char* processorSeconds;
};

TEST(MetafileRenderer, HasWhatTheConverterLeftOfTheFilesTimeLimit)
{
    // The renderer's limit of processor time is a second over its time limit, in whole
    // seconds up: it shows that limit follows the file's size (1 s + 1 s a MiB, for the
    // converter and the renderer together), and is no fixed one of its own.
    const RendererTimeCase kCases[] = {
        {"SmallFile", EmfBytes().Build(), "2"},
        {"ThreeMiB", EmfBytes().Comment(std::size_t{3} << 20).Build(), "5"},
    };
    TempDir folder;
    const std::string record = folder.File("record");
    const ScopedConverter converter(MetafileFormat::Emf,
                                    WriteScript(folder, "converter", "echo '<svg/>' > out.svg"));
    const ScopedRenderer renderer(WriteScript(folder, "renderer", "ulimit -t > " + record));
    for (const RendererTimeCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectFault<MetafileError>([&] { ReadEmfPicture(c.file); }, MetafileFault::BadOutput);
        EXPECT_EQ(ReadLines(record), (std::vector<std::string>{c.processorSeconds}));
    }
}

struct RendererFaultCase {
    const char* name;
    std::string script;  // run in the renderer's folder, where it is to write out.raster
    std::optional<QSize> size;
    MetafileFault fault;
};

TEST(MetafileRenderer, ContainsARendererThatMisbehaves)
{
    TempDir folder;
    const std::string raster = folder.File("raster");
    WriteFile(raster, RasterFile(40, 20, DistinctPixels()));
    const auto writes = [&](const std::string& name, const Bytes& bytes) {
        WriteFile(folder.File(name), bytes);
        return "cp " + folder.File(name) + " out.raster";
    };
    Bytes oneShort = RasterFile(40, 20, DistinctPixels());
    oneShort.pop_back();
    Bytes oneOver = RasterFile(40, 20, DistinctPixels());
    oneOver.push_back(0);
    ConverterLimits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    limits.outputBytes = 100000;
    const RendererFaultCase kCases[] = {
        // Sleeps far past the limit: if it were not killed it would end with no raster.
        {"Hangs",                         "exec sleep 30",                    QSize(40, 20), MetafileFault::ConverterTimedOut},
        {"CrashesWithSegmentationFault",  "kill -SEGV $$",                     QSize(40, 20), MetafileFault::ConverterFailed},
        {"ExitsWithAnError",              "exit 1",                            QSize(40, 20), MetafileFault::ConverterFailed},
        {"WritesNoRaster",                "exit 0",                            QSize(40, 20), MetafileFault::BadOutput},
        {"RasterCutInsideItsHeader",      writes("cut", Bytes(5, 1)),          QSize(40, 20), MetafileFault::BadOutput},
        {"RasterOneByteShort",            writes("short", oneShort),           QSize(40, 20), MetafileFault::BadOutput},
        {"RasterOneByteOver",             writes("over", oneOver),             QSize(40, 20), MetafileFault::BadOutput},
        // Whole and of its own size, but not of the size it was asked for.
        {"RasterOfAnotherSize",           writes("turned", RasterFile(20, 40, DistinctPixels())), QSize(40, 20),
         MetafileFault::BadOutput},
        {"RasterOfNoWidth",               writes("narrow", RasterFile(0, 20, {})), std::nullopt, MetafileFault::BadOutput},
        // Whole and of its own size, with no size asked for, but past the pixel limit.
        {"RasterWiderThanTheLimit",
         writes("wide", RasterFile(kMaxMetafilePixels + 1, 1, std::vector<QRgb>(kMaxMetafilePixels + 1))),
         std::nullopt, MetafileFault::BadOutput},
        // A header that claims the largest picture, without its pixels: refused by the
        // file's size, before 64 MiB are set aside for it.
        {"LargestHeaderWithoutPixels",    writes("claims", RasterFile(4096, 4096, {})), std::nullopt,
         MetafileFault::BadOutput},
        {"WritesALinkInsteadOfARaster",   "ln -s " + raster + " out.raster",   QSize(40, 20), MetafileFault::BadOutput},
        {"WritesAPipeInsteadOfARaster",   "mkfifo out.raster",                 QSize(40, 20), MetafileFault::BadOutput},
        // The system stops a writer that goes on past the limit.
        {"WritesOnPastTheLimit",          "head -c 1000000 /dev/zero > out.raster", QSize(40, 20),
         MetafileFault::ConverterFailed},
    };
    const QByteArray svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"/>)";
    for (const RendererFaultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const ScopedRenderer renderer(WriteScript(folder, c.name, c.script), limits);
        ExpectFault<MetafileError>([&] { RenderSvgPicture(svg, std::nullopt, c.size); }, c.fault);
    }
}

TEST(MetafileRenderer, WritesNoRasterThroughALinkTheConverterLeft)
{
    TempDir folder;
    const std::string victim = folder.File("victim");
    std::ofstream(victim) << "keep";
    const ScopedConverter converter(
        MetafileFormat::Emf,
        WriteScript(folder, "converter",
                    "printf '%s' '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>' > out.svg\n"
                    "ln -s " + victim + " out.raster"));
    ExpectFault<MetafileError>([] { ReadEmfPicture(EmfBytes().Build()); }, MetafileFault::ConverterFailed);
    EXPECT_EQ(ReadText(victim), "keep");
}

struct RendererPlaceCase {
    const char* name;
    std::string executable;
    std::string expected;
};

TEST(MetafileRenderer, IsLookedForFirstBesideTheProgramThenWhereItIsInstalled)
{
    TempDir folder;
    for (const char* sub : {"beside/bin", "installed/bin", "installed/libexec/crossfade", "both/bin",
                            "both/libexec/crossfade", "plain/bin", "plain/libexec/crossfade", "none/bin"})
        std::filesystem::create_directories(folder.Path() / sub);
    for (const char* renderer : {"beside/bin", "installed/libexec/crossfade", "both/bin", "both/libexec/crossfade",
                                 "plain/libexec/crossfade"})
        WriteScript(folder, std::string(renderer) + "/crossfade-metafile-renderer", "exit 0");
    ::chmod(WriteScript(folder, "plain/bin/crossfade-metafile-renderer", "exit 0").c_str(), 0644);
    const std::string root = folder.Path().string();
    const std::string installed = "/../libexec/crossfade/crossfade-metafile-renderer";
    const RendererPlaceCase kCases[] = {
        {"BesideTheProgram",      root + "/beside/bin/crossfade",    root + "/beside/bin/crossfade-metafile-renderer"},
        {"InstalledCopy",         root + "/installed/bin/crossfade", root + "/installed/bin" + installed},
        {"BesideComesFirst",      root + "/both/bin/crossfade",      root + "/both/bin/crossfade-metafile-renderer"},
        {"SkipsAFileItCannotRun", root + "/plain/bin/crossfade",     root + "/plain/bin" + installed},
        {"Nowhere",               root + "/none/bin/crossfade",      ""},
        // The first program named from the working folder: it would be found if that counted.
        {"RelativeProgramPath",   std::filesystem::relative(root + "/beside/bin/crossfade").string(), ""},
    };
    for (const RendererPlaceCase& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindRendererFor(c.executable), c.expected);
    }
}

TEST(MetafileRenderer, ReportsAMissingRendererBeforeStartingTheConverter)
{
    TempDir folder;
    const std::string ranMark = folder.File("converter-ran");
    const ScopedConverter converter(MetafileFormat::Emf, WriteScript(folder, "converter", ": > " + ranMark));
    const ScopedRenderer renderer(folder.File("no-such-renderer"));
    ExpectFault<MetafileError>([] { ReadEmfPicture(EmfBytes().Build()); }, MetafileFault::ConverterMissing);
    EXPECT_FALSE(std::filesystem::exists(ranMark));
}

// ---------------------------------------------------------------------------------------

struct IconPictureCase {
    const char* name;
    std::vector<IconImage> images;
    int side;
    QRgb colour;
};

TEST(IconReader, ReadsTheFirstImageAtItsOwnSize)
{
    const QRgb kOther = 0xFF30C040;
    const IconPictureCase kCases[] = {
        {"OneImage",               {QtIconImage(FilledImage(16, kInk))},                                   16, kInk},
        // The first image, though a larger one follows.
        {"FirstOfSmallerAndLarger", {QtIconImage(FilledImage(16, kInk)), QtIconImage(FilledImage(32, kOther))}, 16, kInk},
        // The first image, though a smaller one follows.
        {"FirstOfLargerAndSmaller", {QtIconImage(FilledImage(48, kOther)), QtIconImage(FilledImage(16, kInk))}, 48, kOther},
        {"CompressedImage",        {PngIconImage(FilledImage(24, kInk))},                                  24, kInk},
    };
    for (const IconPictureCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const QImage picture = ReadIconPicture(IconFile(c.images));
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(c.side, c.side));
        EXPECT_EQ(picture.pixel(c.side / 2, c.side / 2), c.colour);
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << "the clear pixel";
    }
}

struct IconFaultCase {
    const char* name;
    Bytes file;
    IconFault fault;
};

Bytes Changed(Bytes bytes, std::size_t offset, std::uint32_t value, int size)
{
    if (size == 1)
        bytes.at(offset) = static_cast<std::uint8_t>(value);
    else if (size == 2)
        SetU16At(bytes, offset, static_cast<std::uint16_t>(value));
    else
        SetU32At(bytes, offset, value);
    return bytes;
}

Bytes Cut(Bytes bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

TEST(IconReader, RefusesABadIcon)
{
    // One image, so the directory is 22 bytes and the image's header starts at 22: its
    // width at 26, height at 30, planes at 34, bits a pixel at 36.
    const Bytes icon = IconFile({QtIconImage(FilledImage(16, kInk))});
    const Bytes compressed = IconFile({PngIconImage(FilledImage(16, kInk))});
    const IconFaultCase kCases[] = {
        {"Empty",                      {},                                  IconFault::Truncated},
        {"ReservedNotZero",            Changed(icon, 0, 1, 2),              IconFault::BadReserved},
        {"CursorNotIcon",              Changed(icon, 2, 2, 2),              IconFault::BadType},
        {"NoImages",                   Changed(icon, 4, 0, 2),              IconFault::NoImages},
        {"CutInsideTheHeader",         Cut(icon, 4),                        IconFault::Truncated},
        {"CutInsideTheDirectory",      Cut(icon, 15),                       IconFault::Truncated},
        {"DirectoryLongerThanTheFile", Changed(icon, 4, 60000, 2),          IconFault::Truncated},
        {"ImageOfNoBytes",             Changed(icon, 14, 0, 4),             IconFault::BadEntry},
        {"ImageInsideTheDirectory",    Changed(icon, 18, 10, 4),            IconFault::BadEntry},
        {"ImageStartsPastTheEnd",      Changed(icon, 18, 0x10000, 4),       IconFault::Truncated},
        {"ImageCutShort",              Cut(icon, icon.size() - 10),         IconFault::Truncated},
        {"ImageOverTheByteLimit",      Changed(icon, 14, kMaxIconImageBytes + 1, 4), IconFault::TooLarge},
        {"ImageHeaderOfTwelveBytes",   Changed(icon, 22, 12, 4),            IconFault::BadImage},
        {"ImageWiderThanAnIcon",       Changed(icon, 26, 257, 4),           IconFault::TooLarge},
        {"ImageOfNoWidth",             Changed(icon, 26, 0, 4),             IconFault::BadImage},
        {"ImageTallerThanAnIcon",      Changed(icon, 30, 2 * 257, 4),       IconFault::TooLarge},
        {"ImageHeightWithoutMask",     Changed(icon, 30, 31, 4),            IconFault::BadImage},
        {"ImageHeightNegative",        Changed(icon, 30, 0xFFFFFFE0, 4),    IconFault::BadImage},
        {"ImageOfTwoPlanes",           Changed(icon, 34, 2, 2),             IconFault::BadImage},
        {"ImageOfSevenBits",           Changed(icon, 36, 7, 2),             IconFault::BadImage},
        // The compressed image's width is at 22 + 16, big-endian.
        {"CompressedImageWiderThanAnIcon", Changed(compressed, 38, 0x2C010000, 4), IconFault::TooLarge},
        {"CompressedImageCutShort",    Cut(compressed, compressed.size() - 20), IconFault::Truncated},
    };
    for (const IconFaultCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ExpectFault<IconError>([&] { ReadIconPicture(c.file); }, c.fault);
        ExpectStartAgrees<IconError>(&CheckIconStart, c.file, std::optional(c.fault));
    }
    ExpectStartAgrees<IconError>(&CheckIconStart, icon, std::optional<IconFault>());
}

TEST(IconReader, RefusesAnImageQtCannotDecode)
{
    // Headers that pass, pixels that do not: a compressed image whose data is not one.
    Bytes icon = IconFile({PngIconImage(FilledImage(16, kInk))});
    std::fill(icon.begin() + 22 + 24, icon.end(), std::uint8_t{0x5A});
    ExpectFault<IconError>([&] { ReadIconPicture(icon); }, IconFault::BadImage);
}

// ---------------------------------------------------------------------------------------

struct ExtensionCase {
    const char* path;
    const char* extension;
};

TEST(PictureExtension, IsWhatFollowsTheLastDotOfTheFileName)
{
    const ExtensionCase kCases[] = {
        {"photo.bmp",             "bmp"},
        {"PHOTO.Bmp",             "Bmp"},   // as written
        {"archive.tar.gz",        "gz"},
        {".hidden",               "hidden"},
        {"dir.d/file",            ""},      // the folder's dot does not count
        {"/home/me/dir.d/a.wmf",  "wmf"},
        {"name.",                 ""},
        {"name",                  ""},
        {"",                      ""},
    };
    for (const ExtensionCase& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PictureExtension(c.path), c.extension);
    }
}

struct UnknownExtensionCase {
    const char* path;
    const char* message;
};

TEST(LoadPicture, RefusesFromItsFirstBytesALargeFileOfAnotherFormatAndWhatIsNoFile)
{
    // A gibibyte (sparse: no disk taken) of a file whose start is wrong for its reader, and a
    // pipe, which opening would wait on: each is refused at once with the reader's message,
    // and the large file is never read whole.
    struct Case {
        const char* name;
        const char* extension;
        std::string message;
    };
    const Case cases[] = {
        {"Bitmap", "bmp", "Bitmap image is not valid"},
        {"Icon", "ico", "Icon image is not valid"},
        {"EnhancedMetafile", "emf", "Metafile is not valid"},
        {"Metafile", "wmf", "Metafile is not valid"},
    };
    const TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string large = folder.File(std::string("large.") + c.extension);
        testing::WriteFile(large, {'X', 'Y', 'Z', 1, 2, 3, 4, 5, 6, 7});
        std::filesystem::resize_file(large, std::uint64_t{1} << 30);
        const std::string pipe = folder.File(std::string("pipe.") + c.extension);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const long peakBefore = usage.ru_maxrss;
        for (const std::string& path : {large, pipe}) {
            try {
                LoadPicture(path);
                ADD_FAILURE() << path << ": no error";
            } catch (const PlatformError& error) {
                EXPECT_EQ(error.Message(), c.message) << path;
            }
        }
        ::getrusage(RUSAGE_SELF, &usage);
        EXPECT_LT(usage.ru_maxrss - peakBefore, 64 * 1024) << "kilobytes taken";
    }
}

TEST(LoadPicture, RefusesAnUnknownExtensionBeforeOpeningTheFile)
{
    const UnknownExtensionCase kCases[] = {
        {"photo.jpg",          "Unknown picture file extension (.jpg)"},
        {"PHOTO.PNG",          "Unknown picture file extension (.PNG)"},
        {"archive.tar.gz",     "Unknown picture file extension (.gz)"},
        {"picture.bmp.txt",    "Unknown picture file extension (.txt)"},
        {".hidden",            "Unknown picture file extension (.hidden)"},
        {"dir.d/file",         "Unknown picture file extension (.)"},
        {"name.",              "Unknown picture file extension (.)"},
        {"photo.bmpx",         "Unknown picture file extension (.bmpx)"},
    };
    // None of these files exists: the extension is judged first.
    for (const UnknownExtensionCase& c : kCases) {
        SCOPED_TRACE(c.path);
        try {
            LoadPicture(std::string("/nonexistent-folder/") + c.path);
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::UnknownExtension);
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

TEST(LoadPicture, ReportsAMissingFileWithTheSystemsText)
{
    TempDir folder;
    const std::string path = folder.File("missing.bmp");
    try {
        LoadPicture(path);
        ADD_FAILURE() << "no error";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.Kind(), ErrorKind::FileOpen);
        EXPECT_EQ(error.Message(), "Cannot open file \"" + path + "\". " + SystemErrorText(ENOENT));
    }
}

Bytes BmpFile()
{
    // 3 x 2 pixels, each a different colour, so a mirrored or shifted copy shows.
    TBitmap bitmap(3, 2, TPixelFormat::pf24bit);
    for (int y = 0; y < 2; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < 3; ++x) {
            row[3 * x] = static_cast<std::uint8_t>(10 + x);       // blue
            row[3 * x + 1] = static_cast<std::uint8_t>(20 + y);   // green
            row[3 * x + 2] = static_cast<std::uint8_t>(200);      // red
        }
    }
    return EncodeBmp(bitmap);
}

struct LoadCase {
    const char* fileName;
    Bytes file;
    QSize size;
    TImage::PictureKind kind;
};

TEST(LoadPicture, PicksTheReaderByTheExtensionInAnyCase)
{
    const Bytes icon = IconFile({QtIconImage(FilledImage(16, kInk))});
    const LoadCase kCases[] = {
        {"a.bmp", BmpFile(),              {3, 2},     TImage::PictureKind::Raster},
        {"b.BMP", BmpFile(),              {3, 2},     TImage::PictureKind::Raster},
        {"c.ico", icon,                   {16, 16},   TImage::PictureKind::Icon},
        {"d.Ico", icon,                   {16, 16},   TImage::PictureKind::Icon},
        {"e.emf", EmfBytes().Build(),     {40, 20},   TImage::PictureKind::Raster},
        {"f.EMF", EmfBytes().Build(),     {40, 20},   TImage::PictureKind::Raster},
        {"g.wmf", WmfBytes().Build(),     {200, 100}, TImage::PictureKind::Raster},
        {"h.WMF", WmfBytes().Build(),     {200, 100}, TImage::PictureKind::Raster},
    };
    TempDir folder;
    for (const LoadCase& c : kCases) {
        SCOPED_TRACE(c.fileName);
        WriteFile(folder.File(c.fileName), c.file);
        const LoadedPicture picture = LoadPicture(folder.File(c.fileName));
        EXPECT_EQ(picture.image.size(), c.size);
        EXPECT_EQ(picture.kind, c.kind);
    }
}

TEST(LoadPicture, KeepsTheBitmapsPixelsAfterItIsGone)
{
    TempDir folder;
    WriteFile(folder.File("a.bmp"), BmpFile());
    const LoadedPicture picture = LoadPicture(folder.File("a.bmp"));
    // The bitmap the reader made is gone by now; the picture holds a copy of its pixels.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(picture.image.pixel(x, y), qRgb(200, 20 + y, 10 + x)) << x << ", " << y;
}

struct LoadFaultCase {
    const char* fileName;
    Bytes file;
    const char* message;
};

TEST(LoadPicture, ReportsABadFileWithItsReadersMessage)
{
    Bytes badBmp = BmpFile();
    badBmp[0] = 'X';
    const LoadFaultCase kCases[] = {
        {"bad.bmp",      badBmp,                         "Bitmap image is not valid"},
        {"empty.ico",    {},                             "Icon image is not valid"},
        // The extension decides the reader, never the content.
        {"bitmap.ico",   BmpFile(),                      "Icon image is not valid"},
        {"bitmap.emf",   BmpFile(),                      "Metafile is not valid"},
        {"bitmap.wmf",   BmpFile(),                      "Metafile is not valid"},
        {"cut.emf",      EmfBytes().CutAfter(100).Build(), "Metafile is not valid"},
        {"cut.WMF",      WmfBytes().CutAfter(40).Build(),  "Metafile is not valid"},
    };
    TempDir folder;
    for (const LoadFaultCase& c : kCases) {
        SCOPED_TRACE(c.fileName);
        WriteFile(folder.File(c.fileName), c.file);
        try {
            LoadPicture(folder.File(c.fileName));
            ADD_FAILURE() << "no error";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.Message(), c.message);
        }
    }
}

TEST(LoadPicture, GivesAnEmptyPictureForAnEmptyBitmapFile)
{
    // The BMP reader takes zero bytes for an empty bitmap; the thumbnail then shows nothing.
    TempDir folder;
    WriteFile(folder.File("empty.bmp"), {});
    const LoadedPicture picture = LoadPicture(folder.File("empty.bmp"));
    EXPECT_TRUE(picture.image.isNull());
    EXPECT_EQ(picture.kind, TImage::PictureKind::Raster);
}

}  // namespace
}  // namespace crossfade
