#include "metafile_picture.h"

#include "metafile_converter.h"
#include "metafile_header.h"

#include <QPainter>
#include <QSvgRenderer>

#include <string>

namespace crossfade {

namespace {

QByteArray ToByteArray(const std::string& text)
{
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QSize ToQSize(PixelSize size)
{
    return {size.width, size.height};
}

}  // namespace

QImage RenderSvgPicture(const QByteArray& svg, std::optional<QRectF> viewBox, std::optional<QSize> pictureSize)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        throw MetafileError(MetafileFault::BadOutput);
    if (viewBox)
        renderer.setViewBox(*viewBox);
    const QRectF drawing = renderer.viewBoxF();
    if (drawing.isEmpty())
        throw MetafileError(MetafileFault::BadOutput);
    const QSize size = pictureSize ? *pictureSize : ToQSize(PictureSizeFor(drawing.width(), drawing.height()));
    if (size.isEmpty())
        throw MetafileError(MetafileFault::BadOutput);
    // The size is bounded by kMaxMetafilePixels a side, so a null image here is memory
    // running out, not a hostile header.
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        throw MetafileError(MetafileFault::BadOutput);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // The renderer stretches the view box over the bounds (it ignores the aspect ratio by
    // default); the frame's sides were scaled alike, so nothing is distorted.
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    return picture;
}

QImage ReadEmfPicture(std::span<const std::uint8_t> bytes)
{
    const EmfLayout layout = ReadEmfLayout(bytes);
    const std::string svg = ConvertMetafileToSvg(MetafileFormat::Emf, bytes.first(layout.fileBytes));
    const DrawingRect& frame = layout.frameInDrawing;
    return RenderSvgPicture(ToByteArray(svg), QRectF(frame.left, frame.top, frame.width, frame.height),
                            ToQSize(layout.pictureSize));
}

QImage ReadWmfPicture(std::span<const std::uint8_t> bytes)
{
    const WmfLayout layout = ReadWmfLayout(bytes);
    const std::vector<std::uint8_t> marked = WithFrameMark(bytes, layout);
    const QByteArray svg = ToByteArray(ConvertMetafileToSvg(MetafileFormat::Wmf, marked));
    // The converter fits what the records draw (the frame's mark included) to its drawing's
    // size, so the whole drawing is the frame.
    // FIXME: records that draw outside the frame widen what the converter fits, and the
    // frame's part is then drawn smaller than it should be; a player would clip them.
    // FIXME: the converter writes each colour as the nearest SVG colour name, so colours
    // other than those come out slightly changed.
    if (!layout.hasFrame)
        return RenderSvgPicture(svg, std::nullopt, std::nullopt);
    return RenderSvgPicture(svg, std::nullopt, ToQSize(layout.pictureSize));
}

}  // namespace crossfade
