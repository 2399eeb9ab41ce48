// crossfade-metafile-renderer: draws the SVG drawing a metafile converter wrote into a raster
// file (see metafile_raster.h). The metafile readers run it as a contained child, as they
// run the converter (metafile_converter.h): drawing outside bytes can take far longer than
// converting them (a few thousand rectangles over a 4096-pixel frame take seconds), and a
// child is held to the time and memory limits, where the window's own thread is not.
//
//     crossfade-metafile-renderer OUTPUT [--view-box LEFT TOP WIDTH HEIGHT]
//                                        [--size WIDTH HEIGHT] [--font FONT] < drawing.svg
//
// The view box (without one, the drawing's own) is stretched over the whole picture; the
// picture is WIDTH x HEIGHT pixels, 1 to kMaxMetafilePixels a side (without a size, the view
// box's size, a unit a pixel, limited as a frame is: PictureSizeFor). FONT is QFont's own
// description of the caller's font, so that text without a font of its own is drawn as the
// caller would have drawn it. Exits 0 with OUTPUT written, kRendererBadDrawing when Qt
// cannot read the drawing or its view box is empty, kRendererBadArguments, or 1 when the
// picture cannot be had or written.

#include "metafile_raster.h"

#include <QByteArray>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QSvgRenderer>

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace crossfade {
namespace {

struct Request {
    const char* output = nullptr;
    std::optional<QRectF> viewBox;
    std::optional<PixelSize> pictureSize;
    std::optional<QString> font;
};

template <class Number>
bool ParseNumber(const char* text, Number& value)
{
    const std::string_view digits(text);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc() && end == digits.data() + digits.size();
}

bool ParseSide(const char* text, int& side)
{
    return ParseNumber(text, side) && side >= 1 && side <= kMaxMetafilePixels;
}

std::optional<Request> ParseArguments(int argc, char** argv)
{
    if (argc < 2)
        return std::nullopt;
    Request request;
    request.output = argv[1];
    for (int i = 2; i < argc;) {
        const std::string_view option = argv[i];
        const int left = argc - i - 1;
        if (option == "--view-box" && left >= 4) {
            std::array<double, 4> box{};
            for (std::size_t j = 0; j < box.size(); ++j)
                if (!ParseNumber(argv[i + 1 + static_cast<int>(j)], box[j]) || !std::isfinite(box[j]))
                    return std::nullopt;
            request.viewBox = QRectF(box[0], box[1], box[2], box[3]);
            i += 5;
        } else if (option == "--size" && left >= 2) {
            PixelSize size;
            if (!ParseSide(argv[i + 1], size.width) || !ParseSide(argv[i + 2], size.height))
                return std::nullopt;
            request.pictureSize = size;
            i += 3;
        } else if (option == "--font" && left >= 1) {
            request.font = QString::fromUtf8(argv[i + 1]);
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return request;
}

// The drawing, from standard input; the caller checked its size, and the memory limit holds
// whatever else it may be.
std::optional<QByteArray> ReadDrawing()
{
    QByteArray drawing;
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t count = ::read(STDIN_FILENO, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return drawing;
        drawing.append(buffer.data(), static_cast<qsizetype>(count));
    }
}

bool WriteAll(int file, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(file, bytes + written, size - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

void PutU32Le(unsigned char* out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool WriteRaster(const char* path, const QImage& picture)
{
    const int file = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0)
        return false;
    std::array<unsigned char, kRasterHeaderBytes> header{};
    PutU32Le(header.data(), static_cast<std::uint32_t>(picture.width()));
    PutU32Le(header.data() + 4, static_cast<std::uint32_t>(picture.height()));
    // A 32-bit format's rows have no padding: bytesPerLine is width * 4, so the image's
    // bytes are the rows as the file holds them.
    const bool written = WriteAll(file, header.data(), header.size()) &&
                         WriteAll(file, picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes()));
    return ::close(file) == 0 && written;
}

int Render(const Request& request, const QByteArray& drawing)
{
    QSvgRenderer renderer(drawing);
    if (!renderer.isValid())
        return kRendererBadDrawing;
    if (request.viewBox)
        renderer.setViewBox(*request.viewBox);
    const QRectF box = renderer.viewBoxF();
    if (box.isEmpty())
        return kRendererBadDrawing;
    const PixelSize size = request.pictureSize ? *request.pictureSize : PictureSizeFor(box.width(), box.height());
    QImage picture(size.width, size.height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        return 1;
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // The renderer stretches the view box over the bounds (it ignores the aspect ratio by
    // default); the callers scaled the frame's sides alike, so nothing is distorted.
    renderer.render(&painter, QRectF(0, 0, size.width, size.height));
    painter.end();
    return WriteRaster(request.output, picture) ? 0 : 1;
}

}  // namespace
}  // namespace crossfade

int main(int argc, char** argv)
{
    using namespace crossfade;
    const std::optional<Request> request = ParseArguments(argc, argv);
    if (!request)
        return kRendererBadArguments;
    const std::optional<QByteArray> drawing = ReadDrawing();
    if (!drawing)
        return 1;
    // Text needs the font database, which needs an application; it draws on no screen, so
    // the offscreen platform serves, named here so that no environment picks another.
    static char platformOption[] = "-platform";
    static char platformName[] = "offscreen";
    std::array<char*, 4> qtArguments{argv[0], platformOption, platformName, nullptr};
    int qtArgumentCount = 3;
    QGuiApplication application(qtArgumentCount, qtArguments.data());
    if (request->font) {
        QFont font;
        if (!font.fromString(*request->font))
            return kRendererBadArguments;
        QGuiApplication::setFont(font);
    }
    return Render(*request, *drawing);
}
