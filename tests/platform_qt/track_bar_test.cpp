#include "track_bar.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <vector>

namespace crossfade {
namespace {

// Exposes where the style puts the handle, to drag it.
class ProbedTrackBar : public TTrackBar {
public:
    QRect HandleRect() const
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    }
};

// Records every notification with the position the handler would read.
class TrackBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        trackBar.resize(200, 30);
        trackBar.SetMin(0);
        trackBar.SetMax(10);
        trackBar.SetPosition(5);
        QObject::connect(&trackBar, &TTrackBar::UserMoved, [this] {
            userMoves.push_back(trackBar.Position());
            EXPECT_EQ(trackBar.value(), trackBar.Position());  // value and handle agree
        });
        QObject::connect(&trackBar, &TTrackBar::Changed,
                         [this] { changes.push_back(trackBar.Position()); });
        QObject::connect(&trackBar, &QSlider::valueChanged,
                         [this](int value) { valueChanges.push_back(value); });
    }

    void ClearRecords()
    {
        userMoves.clear();
        changes.clear();
        valueChanges.clear();
    }

    ProbedTrackBar trackBar;
    std::vector<int> userMoves;
    std::vector<int> changes;
    std::vector<int> valueChanges;
};

TEST_F(TrackBarTest, IsHorizontalWithoutTicks)
{
    EXPECT_EQ(trackBar.orientation(), Qt::Horizontal);
    EXPECT_EQ(trackBar.tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(trackBar.Min(), 0);
    EXPECT_EQ(trackBar.Max(), 10);
    EXPECT_EQ(trackBar.Position(), 5);
}

TEST_F(TrackBarTest, ArrowKeysStepByOneAndPageKeysByTwo)
{
    struct KeyCase {
        const char* name;
        Qt::Key key;
        int position;  // from 5
    };
    const KeyCase kKeys[] = {
        {"Right",    Qt::Key_Right,    6},
        {"Left",     Qt::Key_Left,     4},
        {"Up",       Qt::Key_Up,       6},
        {"Down",     Qt::Key_Down,     4},
        {"PageUp",   Qt::Key_PageUp,   7},
        {"PageDown", Qt::Key_PageDown, 3},
    };
    for (const KeyCase& row : kKeys) {
        SCOPED_TRACE(row.name);
        trackBar.SetPosition(5);
        ClearRecords();
        QTest::keyPress(&trackBar, row.key);
        EXPECT_EQ(trackBar.Position(), row.position);
        EXPECT_EQ(userMoves, std::vector<int>{row.position});
        EXPECT_EQ(changes, std::vector<int>{row.position});  // once, not once more as a change
        // Letting the key go ends the move: one more notification, which moves nothing.
        QTest::keyRelease(&trackBar, row.key);
        EXPECT_EQ(userMoves, (std::vector<int>{row.position, row.position}));
        EXPECT_EQ(changes, (std::vector<int>{row.position, row.position}));
        EXPECT_EQ(valueChanges, std::vector<int>{row.position});
    }
}

// Input as the window system delivers it: a key held down repeats both its press and its
// release, and a control that loses the focus gets no more keys.
struct Input {
    QEvent::Type type;  // KeyPress, KeyRelease or FocusOut
    Qt::Key key = Qt::Key_unknown;
    bool autoRepeat = false;
};

void Send(QWidget& widget, const Input& input)
{
    if (input.type == QEvent::FocusOut) {
        QFocusEvent event(input.type, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&widget, &event);
        return;
    }
    QKeyEvent event(input.type, input.key, Qt::NoModifier, QString(), input.autoRepeat);
    QCoreApplication::sendEvent(&widget, &event);
}

TEST_F(TrackBarTest, AHeldKeyNotifiesEachStepAndTheEndOnceWhenLetGo)
{
    ClearRecords();
    Send(trackBar, {QEvent::KeyPress, Qt::Key_Right});
    for (int repeat = 0; repeat < 2; ++repeat) {
        Send(trackBar, {QEvent::KeyRelease, Qt::Key_Right, true});
        Send(trackBar, {QEvent::KeyPress, Qt::Key_Right, true});
    }
    EXPECT_EQ(changes, (std::vector<int>{6, 7, 8}));
    Send(trackBar, {QEvent::KeyRelease, Qt::Key_Right});
    EXPECT_EQ(userMoves, (std::vector<int>{6, 7, 8, 8}));
    EXPECT_EQ(changes, (std::vector<int>{6, 7, 8, 8}));
    EXPECT_EQ(valueChanges, (std::vector<int>{6, 7, 8}));
}

TEST_F(TrackBarTest, OnlyLettingGoOfTheKeyThatMovedItEndsAMove)
{
    struct ReleaseCase {
        const char* name;
        std::vector<Input> inputs;  // from 5
        std::vector<int> changes;
    };
    const ReleaseCase kReleases[] = {
        {"KeyThatMovesNothing",
         {{QEvent::KeyPress, Qt::Key_A}, {QEvent::KeyRelease, Qt::Key_A}}, {}},
        {"ReleaseOfAnotherKey",
         {{QEvent::KeyPress, Qt::Key_Right}, {QEvent::KeyRelease, Qt::Key_Left}}, {6}},
        {"FocusLeftBeforeTheRelease",
         {{QEvent::KeyPress, Qt::Key_Right}, {QEvent::FocusOut}, {QEvent::KeyRelease, Qt::Key_Right}}, {6}},
        {"ReleasedTwice",
         {{QEvent::KeyPress, Qt::Key_Right}, {QEvent::KeyRelease, Qt::Key_Right},
          {QEvent::KeyRelease, Qt::Key_Right}}, {6, 6}},
    };
    for (const ReleaseCase& row : kReleases) {
        SCOPED_TRACE(row.name);
        trackBar.SetPosition(5);
        ClearRecords();
        for (const Input& input : row.inputs)
            Send(trackBar, input);
        EXPECT_EQ(changes, row.changes);
        EXPECT_EQ(userMoves, row.changes);
    }
}

TEST_F(TrackBarTest, NotifiesAUserMoveThatCannotMoveFurther)
{
    trackBar.SetPosition(10);
    ClearRecords();
    QTest::keyClick(&trackBar, Qt::Key_Right);
    QTest::keyClick(&trackBar, Qt::Key_PageUp);
    EXPECT_EQ(trackBar.Position(), 10);
    // Each key's step and the end of its move when it is let go.
    EXPECT_EQ(userMoves, (std::vector<int>{10, 10, 10, 10}));
    EXPECT_EQ(changes, (std::vector<int>{10, 10, 10, 10}));
    EXPECT_TRUE(valueChanges.empty());
}

TEST_F(TrackBarTest, NotifiesTheProgramsChangesOnlyWhenThePositionChanges)
{
    ClearRecords();
    trackBar.SetPosition(5);  // where it is
    EXPECT_TRUE(changes.empty());
    EXPECT_TRUE(valueChanges.empty());
    trackBar.SetPosition(8);
    trackBar.SetPosition(42);  // clamped to 10
    EXPECT_EQ(changes, (std::vector<int>{8, 10}));
    EXPECT_EQ(valueChanges, (std::vector<int>{8, 10}));
    EXPECT_TRUE(userMoves.empty());
}

TEST_F(TrackBarTest, NotifiesEveryStepOfADragAndTheRelease)
{
    const QPoint handle = trackBar.HandleRect().center();
    ClearRecords();
    QTest::mousePress(&trackBar, Qt::LeftButton, Qt::NoModifier, handle);
    QTest::mouseMove(&trackBar, QPoint(trackBar.width() - 1, handle.y()));
    QTest::mouseRelease(&trackBar, Qt::LeftButton, Qt::NoModifier,
                        QPoint(trackBar.width() - 1, handle.y()));

    EXPECT_EQ(trackBar.Position(), 10);
    EXPECT_EQ(valueChanges, std::vector<int>{10});
    // The move and the release at least (a style may report the press as well); the last one
    // reads where the handle ended, and no notification comes twice.
    ASSERT_GE(userMoves.size(), 2u);
    EXPECT_EQ(userMoves.back(), 10);
    EXPECT_EQ(changes, userMoves);
}

}  // namespace
}  // namespace crossfade
