#pragma once

#include "contained_child.h"
#include "metafile.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace crossfade {

// Neither metafile format is drawn by Qt. Each is turned into SVG by a converter program
// from the system's packages, run as a child process: a hostile file that crashes or hangs
// the converter then takes down only the child, and the converter's code stays out of ours.
// The SVG is outside bytes too, and drawing it may take far longer than converting it, so
// it is drawn by a program of ours (crossfade-metafile-renderer, see metafile_raster.h) run
// the same way, within the same limit of time: the window receives a bounded raster or an
// error, and does no drawing of its own.
enum class MetafileFormat { Emf, Wmf };

// What one run of a converter (or of the renderer) may use (see contained_child.h). The
// program's own runs share one time limit, MetafileTimeLimit, and the renderer's output
// limit is that of the largest raster (kMaxRasterBytes).
using ConverterLimits = ChildLimits;

// The time the program gives the drawing of `bytes` bytes of metafile (or of SVG drawn
// alone), converting and drawing together: a second for the programs to start and a second
// for every MiB, so no file keeps the window waiting longer than its size can explain.
std::chrono::milliseconds MetafileTimeLimit(std::size_t bytes);

// Removes the folders metafile children shared in processes that were killed before they
// could remove them (see RemoveStalePrivateFolders), with the files the program writes
// there; the window calls it once as it starts. `base` is the folder they were made in.
void RemoveStaleMetafileFolders(const std::string& base = PrivateFolderBase());

// The least time the renderer is given when the converter used (nearly) all of the limit:
// enough for it to start and draw a small picture (it starts in some 30 ms), so a slow
// conversion is not refused for the drawing alone. So the caller may wait up to this much
// past the limit, and no more.
inline constexpr std::chrono::milliseconds kRendererTimeFloor{250};

// The converter's program name, looked for on PATH and then in /usr/bin.
std::string_view ConverterName(MetafileFormat format);

// Tests only: runs `program` instead of the converter for `format`, within `limits`. The
// program gets the converter's arguments. Not for use while a picture is being loaded.
struct ConverterOverride {
    std::string program;
    ConverterLimits limits;
};
void SetConverterOverride(MetafileFormat format, std::optional<ConverterOverride> override);

// The renderer's program name. The program looks for it beside its own executable (the one
// the system ran, /proc/self/exe, whatever argv[0] says), and then in ../libexec/crossfade/
// from there, where an installed copy keeps it: nowhere else, so neither the environment
// nor the working folder can choose which program draws.
inline constexpr std::string_view kRendererName = "crossfade-metafile-renderer";

// The renderer for the program whose executable is `executable`, by the rule above: the
// executable file found first, or empty (for a relative `executable` too).
std::string FindRendererFor(std::string_view executable);

// Tests and fuzz targets, which do not run beside the renderer: runs `program` as the
// renderer, within `limits` when given, else within the program's own. Not for use while a
// picture is being loaded.
struct RendererOverride {
    std::string program;
    std::optional<ConverterLimits> limits;
};
void SetRendererOverride(std::optional<RendererOverride> override);

// What the renderer is asked to draw: the rectangle `viewBox` of the drawing (without one,
// the drawing's own view box) stretched over a transparent picture of `pictureSize` (without
// one, the view box's size, a unit a pixel, limited as a frame is: PictureSizeFor). `font`
// is QFont's description of the font that text without one of its own is drawn in; empty,
// the renderer's default.
struct RasterRequest {
    std::optional<DrawingRect> viewBox;
    std::optional<PixelSize> pictureSize;
    std::string font;
};

// A picture the renderer drew: its size, 1 to kMaxMetafilePixels a side, and exactly
// width * height pixels as the raster file holds them (see metafile_raster.h), in picture
// memory (picture_memory.h), which is neither zeroed first nor copied afterwards.
struct MetafileRaster {
    PixelSize size;
    std::shared_ptr<std::uint8_t[]> pixels;
};

// Draws a metafile. The converter runs first, over the metafile's bytes: without a shell,
// from an argument vector, in a private temporary folder that holds the metafile and the
// drawing and is removed afterwards, with standard input from /dev/null and its other output
// thrown away, and a small fixed environment. Then the renderer runs over its drawing, in the
// same kind of contained child and the same private folder, the drawing as its standard
// input. Both share MetafileTimeLimit of the metafile's size (the renderer gets what the
// converter left, at least kRendererTimeFloor), so no file keeps the caller waiting longer.
// The raster is checked against its header before anything is allocated for it: a size of 1
// to kMaxMetafilePixels a side (the one asked for, when one is), and a file of exactly the
// header and those pixels. Throws MetafileError: ConverterMissing, ConverterTimedOut,
// ConverterFailed (crash, limit, non-zero exit, or the child could not be started) for
// either child; BadOutput for no drawing, an empty one or one over the converter's limit, a
// picture size asked for outside 1 to kMaxMetafilePixels, a drawing Qt cannot read or with
// an empty view box, and a raster that is missing or not as its header says; "Out of memory"
// when the pixels cannot be had.
MetafileRaster DrawMetafile(MetafileFormat format, std::span<const std::uint8_t> metafile,
                            const RasterRequest& request);

// The renderer alone, over an SVG drawing, within MetafileTimeLimit of the drawing's size.
// Throws as DrawMetafile; a drawing that is empty or over the converter's output limit is
// BadOutput.
MetafileRaster DrawSvg(std::string_view svg, const RasterRequest& request);

}  // namespace crossfade
