#include "bitmap_image.h"

#include <gtest/gtest.h>

#include <random>

namespace crossfade {
namespace {

TBitmap RandomBitmap(int width, int height, TPixelFormat format, unsigned seed)
{
    TBitmap bitmap(width, height, format);
    std::mt19937 random(seed);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (std::size_t i = 0; i < bitmap.RowPixelBytes(); ++i)
            row[i] = static_cast<std::uint8_t>(random());
    }
    return bitmap;
}

// What Qt's own conversion shows for the bitmap's top-left part.
QImage QtOnScreen(const TBitmap& bitmap, QSize part)
{
    return WrapBitmap(bitmap).convertToFormat(QImage::Format_RGB32).copy(QRect(QPoint(0, 0), part));
}

// Every row length the vector steps and the scalar tail can meet, the last row ending at
// the end of the pixel block (widths that need no padding) included, in both formats.
TEST(ConvertForScreen, GivesWhatQtsConversionGivesForEveryRowLength)
{
    for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf16bit}) {
        for (int width = 1; width <= 40; ++width) {
            const TBitmap bitmap = RandomBitmap(width, 3, format, static_cast<unsigned>(width));
            QImage screen(width, 3, QImage::Format_RGB32);
            ConvertForScreen(bitmap, screen);
            ASSERT_EQ(screen, QtOnScreen(bitmap, screen.size()))
                << "width " << width << (format == TPixelFormat::pf16bit ? ", 16 bits" : ", 24 bits");
        }
    }
}

TEST(ConvertForScreen, ConvertsOnlyThePartTheScreenHolds)
{
    const TBitmap bitmap = RandomBitmap(301, 97, TPixelFormat::pf24bit, 7);
    QImage screen(123, 45, QImage::Format_RGB32);
    ConvertForScreen(bitmap, screen);
    EXPECT_EQ(screen, QtOnScreen(bitmap, screen.size()));
}

// All 65,536 words, each channel widened as Qt widens it.
TEST(ConvertForScreen, WidensEverySixteenBitWordAsQtDoes)
{
    TBitmap bitmap(256, 256, TPixelFormat::pf16bit);
    for (int y = 0; y < 256; ++y) {
        std::uint8_t* row = bitmap.ScanLine(y);
        for (int x = 0; x < 256; ++x) {
            row[2 * x] = static_cast<std::uint8_t>(x);
            row[2 * x + 1] = static_cast<std::uint8_t>(y);
        }
    }
    QImage screen(256, 256, QImage::Format_RGB32);
    ConvertForScreen(bitmap, screen);
    EXPECT_EQ(screen, QtOnScreen(bitmap, screen.size()));
}

// Under every setting of the benchmark switches the part shown is Qt's conversion and the rest
// of the screen keeps what it held, in both formats, the screen wider and taller than the part.
TEST(ConvertForScreen, GivesTheSamePixelsUnderEveryBenchmarkSwitch)
{
    struct Case {
        const char* name;
        ScreenConversionSwitches switches;
    };
    const Case cases[] = {
        {"TheProgramsOwn", {true, true}},
        {"WithoutRowPrefetch", {true, false}},
        {"QtsConversion", {false, true}},
    };
    constexpr QRgb kMarker = 0xFF123456u;
    const QSize part(123, 45);
    // The program's settings come back however the test ends.
    struct ProgramSwitchesAfter {
        ~ProgramSwitchesAfter() { SetScreenConversionSwitches(ScreenConversionSwitches{}); }
    } const programSwitchesAfter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetScreenConversionSwitches(c.switches);
        for (const TPixelFormat format : {TPixelFormat::pf24bit, TPixelFormat::pf16bit}) {
            SCOPED_TRACE(format == TPixelFormat::pf16bit ? "16 bits" : "24 bits");
            const TBitmap bitmap = RandomBitmap(301, 97, format, 11);
            QImage screen(200, 60, QImage::Format_RGB32);
            screen.fill(kMarker);
            ConvertForScreen(bitmap, screen, part);
            const QImage expected = QtOnScreen(bitmap, part);
            for (int y = 0; y < screen.height(); ++y) {
                for (int x = 0; x < screen.width(); ++x) {
                    const bool inside = x < part.width() && y < part.height();
                    ASSERT_EQ(screen.pixel(x, y), inside ? expected.pixel(x, y) : kMarker)
                        << "x " << x << ", y " << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace crossfade
