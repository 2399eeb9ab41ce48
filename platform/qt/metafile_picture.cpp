#include "metafile_picture.h"

#include "emf_layout.h"
#include "metafile_converter.h"
#include "wmf_frame_mark.h"
#include "wmf_layout.h"

#include <QFont>
#include <QGuiApplication>

#include <memory>
#include <string_view>

namespace crossfade {

namespace {

QSize ToQSize(PixelSize size)
{
    return {size.width, size.height};
}

// What the renderer is asked for, with the caller's font: the renderer is another process,
// and text without a font of its own is drawn as it was when the program drew it itself.
RasterRequest BuildRequest(std::optional<QRectF> viewBox, std::optional<QSize> pictureSize)
{
    RasterRequest request;
    if (viewBox)
        request.viewBox = DrawingRect{viewBox->left(), viewBox->top(), viewBox->width(), viewBox->height()};
    if (pictureSize)
        request.pictureSize = PixelSize{pictureSize->width(), pictureSize->height()};
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        request.font = QGuiApplication::font().toString().toStdString();
    return request;
}

using SharedPixels = std::shared_ptr<std::uint8_t[]>;

// The raster's pixels become the picture's without a copy: the image holds them from here,
// and lets them go when its last copy does.
QImage ToImage(const MetafileRaster& raster)
{
    auto holder = std::make_unique<SharedPixels>(raster.pixels);
    QImage picture(
        raster.pixels.get(), raster.size.width, raster.size.height,
        raster.size.width * static_cast<int>(kRasterPixelBytes), QImage::Format_ARGB32_Premultiplied,
        [](void* held) { delete static_cast<SharedPixels*>(held); }, holder.get());
    if (picture.isNull())
        throw MetafileError(MetafileFault::BadOutput);
    holder.release();  // the image's now
    return picture;
}

}  // namespace

QImage RenderSvgPicture(const QByteArray& svg, std::optional<QRectF> viewBox, std::optional<QSize> pictureSize)
{
    if (pictureSize && pictureSize->isEmpty())
        throw MetafileError(MetafileFault::BadOutput);
    return ToImage(DrawSvg(std::string_view(svg.constData(), static_cast<std::size_t>(svg.size())),
                           BuildRequest(viewBox, pictureSize)));
}

QImage ReadEmfPicture(std::span<const std::uint8_t> bytes)
{
    const EmfLayout layout = ReadEmfLayout(bytes);
    const DrawingRect& frame = layout.frameInDrawing;
    return ToImage(DrawMetafile(MetafileFormat::Emf, bytes.first(layout.fileBytes),
                                BuildRequest(QRectF(frame.left, frame.top, frame.width, frame.height),
                                        ToQSize(layout.pictureSize))));
}

QImage ReadWmfPicture(std::span<const std::uint8_t> bytes)
{
    const WmfLayout layout = ReadWmfLayout(bytes);
    const std::vector<std::uint8_t> marked = WithFrameMark(bytes, layout);
    // The converter fits what the records draw (the frame's mark included) to its drawing's
    // size, so the whole drawing is the frame.
    // FIXME: records that draw outside the frame widen what the converter fits, and the
    // frame's part is then drawn smaller than it should be; a player would clip them.
    // FIXME: the converter writes each colour as the nearest SVG colour name, so colours
    // other than those come out slightly changed.
    if (!layout.hasFrame)
        return ToImage(DrawMetafile(MetafileFormat::Wmf, marked, BuildRequest(std::nullopt, std::nullopt)));
    return ToImage(DrawMetafile(MetafileFormat::Wmf, marked, BuildRequest(std::nullopt, ToQSize(layout.pictureSize))));
}

}  // namespace crossfade
