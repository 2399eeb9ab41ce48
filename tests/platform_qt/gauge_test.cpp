#include "gauge.h"

#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRect>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <climits>

namespace crossfade {
namespace {

constexpr int kWidth = 202;  // an inner width of 200: each percent is two pixels
constexpr int kHeight = 40;  // tall enough that the first inner row has no text in it

QImage Render(TGauge& gauge)
{
    return gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The text is drawn smoothed, and at 11 pixels few of its pixels reach the full colour, so a
// text pixel is one nearer the text's colour than the background's.
bool IsDark(QRgb pixel)
{
    return qGray(pixel) < 128;
}

bool IsLight(QRgb pixel)
{
    return qGray(pixel) >= 128;
}

template <class Test>
int CountPixels(const QImage& image, const QRect& area, Test test)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    return count;
}

struct ProgressCase {
    const char* name;
    int progress;
    int filledWidth;  // of the 200 inner pixels
};

const ProgressCase kProgressCases[] = {
    {"Empty",       0,   0},
    {"OnePercent",  1,   2},
    {"Quarter",     25,  50},
    {"ThirtySeven", 37,  74},
    {"Half",        50,  100},
    {"Full",        100, 200},
};

TEST(TGauge, FillsInProportionInsideABlackBorder)
{
    TGauge gauge;
    gauge.resize(kWidth, kHeight);
    for (const ProgressCase& row : kProgressCases) {
        SCOPED_TRACE(row.name);
        gauge.SetProgress(row.progress);
        const QImage image = Render(gauge);
        ASSERT_EQ(image.size(), QSize(kWidth, kHeight));

        const QRect border(0, 0, kWidth, kHeight);
        for (int x = 0; x < kWidth; ++x) {
            EXPECT_EQ(image.pixel(x, border.top()), qRgb(0, 0, 0)) << "top, x " << x;
            EXPECT_EQ(image.pixel(x, border.bottom()), qRgb(0, 0, 0)) << "bottom, x " << x;
        }
        for (int y = 0; y < kHeight; ++y) {
            EXPECT_EQ(image.pixel(border.left(), y), qRgb(0, 0, 0)) << "left, y " << y;
            EXPECT_EQ(image.pixel(border.right(), y), qRgb(0, 0, 0)) << "right, y " << y;
        }

        // The first inner row lies above the text: bar black, then white to the border.
        for (int x = 1; x < kWidth - 1; ++x) {
            const QRgb expected = x < 1 + row.filledWidth ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            ASSERT_EQ(image.pixel(x, 1), expected) << "x " << x;
        }
    }
}

TEST(TGauge, ClampsProgressIntoItsRange)
{
    struct ClampCase {
        const char* name;
        int set;
        int read;
    };
    const ClampCase kClampCases[] = {
        {"InRange",      55,      55},
        {"OneBelow",     -1,      0},
        {"OneAbove",     101,     100},
        {"Int32Min",     INT_MIN, 0},
        {"Int32Max",     INT_MAX, 100},
    };
    TGauge gauge;
    EXPECT_EQ(gauge.MinValue(), 0);
    EXPECT_EQ(gauge.MaxValue(), 100);
    EXPECT_EQ(gauge.Progress(), 0);
    for (const ClampCase& row : kClampCases) {
        SCOPED_TRACE(row.name);
        gauge.SetProgress(row.set);
        EXPECT_EQ(gauge.Progress(), row.read);
    }
}

TEST(TGauge, WritesThePercentageInverseToWhatLiesUnderIt)
{
    TGauge gauge;
    gauge.resize(kWidth, kHeight);
    // At 50% the bar ends in the middle of the text "50%", so both parts hold some of it.
    gauge.SetProgress(50);
    const QImage image = Render(gauge);
    const QRect bar(1, 1, 100, kHeight - 2);
    const QRect emptyPart(101, 1, 100, kHeight - 2);
    // Nothing but text can be white on the bar or black on the empty part.
    EXPECT_GT(CountPixels(image, bar, IsLight), 10);
    EXPECT_GT(CountPixels(image, emptyPart, IsDark), 10);
}

TEST(TGauge, CentresThePercentage)
{
    TGauge gauge;
    gauge.resize(kWidth, kHeight);
    gauge.SetProgress(1);  // "1%" on an empty gauge but for two pixels at the left
    const QImage image = Render(gauge);

    QRect text;
    for (int y = 1; y < kHeight - 1; ++y)
        for (int x = 3; x < kWidth - 1; ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                text |= QRect(x, y, 1, 1);
    ASSERT_FALSE(text.isEmpty());
    // Glyphs sit on a baseline and have side bearings, so allow a few pixels.
    EXPECT_NEAR(text.center().x(), kWidth / 2, 3);
    EXPECT_NEAR(text.center().y(), kHeight / 2, 4);
}

// Counts the paints a gauge receives, to see when it repaints.
class CountingGauge : public TGauge {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        ++paints;
        TGauge::paintEvent(event);
    }
};

TEST(TGauge, RepaintsAtOnceWhenProgressChanges)
{
    CountingGauge gauge;
    gauge.resize(kWidth, kHeight);
    gauge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    QCoreApplication::processEvents();  // paints that showing it queued

    // No event processing between a change and the count: the paint happens inside
    // SetProgress, as it must for a loop that never returns to the event loop.
    gauge.paints = 0;
    gauge.SetProgress(40);
    EXPECT_EQ(gauge.paints, 1);
    gauge.SetProgress(40);  // no change, no paint
    EXPECT_EQ(gauge.paints, 1);
    gauge.SetProgress(500);  // clamped to 100: a change
    EXPECT_EQ(gauge.paints, 2);
    gauge.SetProgress(100);
    EXPECT_EQ(gauge.paints, 2);
}

}  // namespace
}  // namespace crossfade
