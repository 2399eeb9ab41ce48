#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <optional>
#include <span>

namespace crossfade {

// The metafile readers: bytes in, picture out, so that the loader, the tests and a fuzz target
// call the same function. Each checks the file's own headers and records first (see
// emf_layout.h and wmf_layout.h), and only then starts the converter and the renderer,
// contained children both, within one time limit (see metafile_converter.h): the calling thread
// does no work on the file's drawing itself. The picture has the size of the metafile's frame
// in pixels (at most kMaxMetafilePixels a side, scaled down proportionally past that) and a
// transparent background; the drawing fills the frame, not merely the part that something is
// drawn in. Throws MetafileError ("Metafile is not valid") for every failure, a drawing cut
// short at the time limit among them.

// Enhanced metafiles. The frame is the header's, in 0.01 mm, made pixels with the reference
// device's pixels a millimetre; without a usable one, the header's bounds.
QImage ReadEmfPicture(std::span<const std::uint8_t> bytes);

// Metafiles. The frame is the placeable header's box at its units per inch, drawn at 96
// pixels an inch; without a placeable header, the first window the records set, a unit a
// pixel; without either, the converter's drawing as it states its own size.
QImage ReadWmfPicture(std::span<const std::uint8_t> bytes);

// Draws an SVG drawing into a transparent picture (ARGB32, premultiplied), the rectangle
// `viewBox` of the drawing (without one, the drawing's own view box) stretched over the whole
// picture. The picture is `pictureSize`, 1 to kMaxMetafilePixels a side; without one, the
// view box's size, a unit a pixel, limited as a frame is (PictureSizeFor). The drawing is
// done by the renderer, a contained child (DrawSvg). Throws MetafileError: BadOutput when Qt
// cannot read the drawing or its view box is empty, or for a size outside those bounds; the
// renderer's faults as DrawSvg says.
QImage RenderSvgPicture(const QByteArray& svg, std::optional<QRectF> viewBox,
                        std::optional<QSize> pictureSize);

}  // namespace crossfade
