#include "metafile_picture.h"

#include "build_renderer.h"
#include "emf_layout.h"
#include "metafile.h"
#include "metafile_children.h"
#include "metafile_converter.h"
#include "metafile_faults.h"
#include "picture_builders.h"
#include "reader_faults.h"
#include "temp_dir.h"
#include "wmf_layout.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace crossfade {
namespace {

using testing::TempDir;
using testing::WriteFile;
using test::BadEmfFiles;
using test::BadWmfFiles;
using test::Bytes;
using test::EmfBytes;
using test::ExpectFault;
using test::DistinctPixels;
using test::kInk;
using test::MetafileFaultCase;
using test::RasterFile;
using test::ReadLines;
using test::ScopedConverter;
using test::ScopedRenderer;
using test::WmfBytes;
using test::WriteScript;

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

TEST(EmfReader, RefusesABadFileBeforeStartingTheConverter)
{
    TempDir folder;
    const std::string ranMark = folder.File("converter-ran");
    const ScopedConverter converter(MetafileFormat::Emf, WriteScript(folder, "converter", ": > " + ranMark));
    for (const MetafileFaultCase& c : BadEmfFiles()) {
        SCOPED_TRACE(c.name);
        ExpectFault<MetafileError>([&] { ReadEmfPicture(c.file); }, c.fault);
    }
    EXPECT_FALSE(std::filesystem::exists(ranMark));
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

TEST(WmfReader, RefusesABadFileBeforeStartingTheConverter)
{
    TempDir folder;
    const std::string ranMark = folder.File("converter-ran");
    const ScopedConverter converter(MetafileFormat::Wmf, WriteScript(folder, "converter", ": > " + ranMark));
    for (const MetafileFaultCase& c : BadWmfFiles()) {
        SCOPED_TRACE(c.name);
        ExpectFault<MetafileError>([&] { ReadWmfPicture(c.file); }, c.fault);
    }
    EXPECT_FALSE(std::filesystem::exists(ranMark));
}

// ---------------------------------------------------------------------------------------

// What the reader asks of the renderer and takes from it. How the renderer is run (its
// folder, its limits, what it may misbehave with) is in tests/platform/metafile_converter_test.cpp.

TEST(EmfReader, AsksTheRendererForTheFrameInTheCallersFontAndTakesItsRasterAsItIs)
{
    TempDir folder;
    const std::string record = folder.File("record");
    const std::vector<QRgb> pixels = DistinctPixels();
    WriteFile(folder.File("raster"), RasterFile(40, 20, pixels));
    const ScopedConverter converter(
        MetafileFormat::Emf,
        WriteScript(folder, "converter", "echo '<svg xmlns=\"http://www.w3.org/2000/svg\"/>' > out.svg"));
    const ScopedRenderer renderer(WriteScript(
        folder, "renderer", "printf '%s\\n' \"$@\" > " + record + "\ncp " + folder.File("raster") + " out.raster"));
    const QImage picture = ReadEmfPicture(EmfBytes().Build());

    // The picture is the renderer's raster, as it is: this process draws nothing itself.
    ASSERT_EQ(picture.size(), QSize(40, 20));
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 20; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(row[x], pixels[static_cast<std::size_t>(y * 40 + x)]) << "at " << x << ", " << y;
    }
    // The frame of the default file, in the converter's drawing: the bounds start at 10, 5.
    EXPECT_EQ(ReadLines(record), (std::vector<std::string>{"out.raster", "--view-box", "-10", "-5", "40", "20",
                                                           "--size", "40", "20", "--font",
                                                           QGuiApplication::font().toString().toStdString()}));
}

}  // namespace
}  // namespace crossfade
