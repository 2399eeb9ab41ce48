/*
 * Drives a spin edit through its inner line edit and its two arrow buttons, found by object name,
 * and compares the text, the value read from it and the number of beeps. One fixture holds the
 * control alone and unshown; the other puts it in an active window, because correction into the
 * range hangs on the focus moving away. Together the tests pin down when text is corrected: not
 * while typing, pasting or reading, but on an arrow step and when Tab leaves the field. Most cases
 * run from tables on one control, so each row first sets the text it starts from.
 */
#include "spin_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace crossfade {
namespace {

// A spin edit that counts its beeps instead of making them.
class SpinEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lambda points back at the fixture, which is sound because spinEdit is a member and
        // lives no longer than it. GoogleTest builds a new fixture for each test, so the count
        // starts at 0.
        spinEdit.SetBeep([this] { ++beeps; });
    }

    // Dereferenced without a check: a text field no longer named "Edit" would crash the tests here
    // instead of failing them.
    QLineEdit& Edit() { return *spinEdit.findChild<QLineEdit*>(QStringLiteral("Edit")); }

    TSpinEdit spinEdit;
    int beeps = 0;
};

// Sets the program's locale for one test.
class ScopedLocale {
public:
    // m_saved is default-constructed before this body runs, so it holds the default locale that
    // was in force until now. Setting the new locale in an initializer ahead of it would lose the
    // old one.
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(m_saved); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    QLocale m_saved;
};

TEST_F(SpinEditTest, StartsAtOneToHundred)
{
    EXPECT_EQ(spinEdit.MinValue(), 1);
    EXPECT_EQ(spinEdit.MaxValue(), 100);
    EXPECT_EQ(spinEdit.Value(), 1);
    ASSERT_NE(spinEdit.findChild<QToolButton*>(QStringLiteral("UpButton")), nullptr);
    ASSERT_NE(spinEdit.findChild<QToolButton*>(QStringLiteral("DownButton")), nullptr);
}

// Reading neither clamps nor rewrites: 250 reads as 250 although the maximum is 100. Text that is
// no whole number, such as "12abc", reads as 1. SetValue does not clamp either.
TEST_F(SpinEditTest, ReadsTheTextWithoutCorrectingIt)
{
    struct ReadCase {
        const char* name;
        const char* text;
        int value;
    };
    const ReadCase kReads[] = {
        {"AboveMax",    "250",  250},
        {"Zero",        "0",    0},
        {"Negative",    "-5",   -5},
        {"Hex",         "$1F",  31},
        {"NotANumber",  "12abc", 1},
    };
    for (const ReadCase& row : kReads) {
        SCOPED_TRACE(row.name);
        // setText sends no key events, so it gets in characters that typing refuses, such as the
        // "$" of "$1F" (1 * 16 + 15 = 31).
        Edit().setText(QString::fromUtf8(row.text));
        EXPECT_EQ(spinEdit.Value(), row.value);
        EXPECT_EQ(spinEdit.Value(), row.value);  // a read changes nothing
        EXPECT_EQ(spinEdit.Text(), QString::fromUtf8(row.text));
    }
    spinEdit.SetValue(250);
    EXPECT_EQ(spinEdit.Text(), QStringLiteral("250"));
    EXPECT_EQ(spinEdit.Value(), 250);
}

struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* keyText;
    const char* textAfter;  // typed into "12" with the cursor at the end
    int beeps;
};

// Refused keys leave "12" alone and beep once. Editing and cursor keys pass silently, even
// Backspace, which carries the text "\b". The modifier matters too: "a" with Ctrl is a shortcut
// and passes, while "a" with Alt beeps like a plain letter.
TEST_F(SpinEditTest, TakesOnlyNumberKeysAndBeepsAtOthers)
{
    // Fixed so that the period is accepted and the comma refused whatever the machine's own locale
    // is.
    const ScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const KeyCase kKeys[] = {
        {"Digit",            Qt::Key_7,         Qt::NoModifier,      "7",  "127", 0},
        {"Plus",             Qt::Key_Plus,      Qt::ShiftModifier,   "+",  "12+", 0},
        {"Minus",            Qt::Key_Minus,     Qt::NoModifier,      "-",  "12-", 0},
        {"KeypadDigit",      Qt::Key_3,         Qt::KeypadModifier,  "3",  "123", 0},
        {"LocaleDecimal",    Qt::Key_Period,    Qt::NoModifier,      ".",  "12.", 0},
        {"OtherDecimal",     Qt::Key_Comma,     Qt::NoModifier,      ",",  "12",  1},
        {"Letter",           Qt::Key_A,         Qt::NoModifier,      "a",  "12",  1},
        {"HexPrefix",        Qt::Key_Dollar,    Qt::ShiftModifier,   "$",  "12",  1},
        {"Space",            Qt::Key_Space,     Qt::NoModifier,      " ",  "12",  1},
        {"AltLetter",        Qt::Key_A,         Qt::AltModifier,     "a",  "12",  1},
        {"Return",           Qt::Key_Return,    Qt::NoModifier,      "\r", "12",  1},
        {"Backspace",        Qt::Key_Backspace, Qt::NoModifier,      "\b", "1",   0},
        {"Home",             Qt::Key_Home,      Qt::NoModifier,      "",   "12",  0},
        {"LeftArrow",        Qt::Key_Left,      Qt::NoModifier,      "",   "12",  0},
        {"ShortcutSelectAll", Qt::Key_A,        Qt::ControlModifier, "a",  "12",  0},
    };
    for (const KeyCase& row : kKeys) {
        SCOPED_TRACE(row.name);
        spinEdit.SetValue(12);
        beeps = 0;
        // The key with the text a keyboard gives for it.
        QTest::sendKeyEvent(QTest::Click, &Edit(), row.key, QString::fromLatin1(row.keyText),
                            row.modifiers);
        EXPECT_EQ(Edit().text(), QString::fromLatin1(row.textAfter));
        EXPECT_EQ(beeps, row.beeps);
    }
}

TEST_F(SpinEditTest, TakesTheDecimalSeparatorOfTheLocale)
{
    const ScopedLocale locale(QLocale(QLocale::German, QLocale::Germany));
    spinEdit.SetValue(1);
    // Puts the cursor behind the "1" with nothing selected, so the comma is appended: "1" becomes
    // "1,", and the period after it is refused with the one beep.
    Edit().end(false);
    QTest::keyClicks(&Edit(), QStringLiteral(",."));
    EXPECT_EQ(Edit().text(), QStringLiteral("1,"));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(spinEdit.Value(), 1);  // a decimal separator is never a number
}

// The key filter does not apply to pasted text: letters that would each beep when typed arrive
// whole and silently.
TEST_F(SpinEditTest, PastesAnythingAndThenReadsOne)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("twelve"));
    Edit().clear();
    QTest::keyClick(&Edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(Edit().text(), QStringLiteral("twelve"));
    EXPECT_EQ(spinEdit.Value(), 1);
}

struct ArrowCase {
    const char* name;
    const char* textBefore;
    const char* arrow;  // "UpButton", "DownButton", "UpKey" or "DownKey"
    const char* textAfter;
};

// A step reads the text, adds or subtracts 1 and then clamps to 1..100. From 250, down gives 249
// and so 100, not 249; from -5, down gives -6 and so 1.
TEST_F(SpinEditTest, ArrowsStepByOneAndClampIntoTheRange)
{
    const ArrowCase kArrows[] = {
        {"UpInRange",         "50",         "UpButton",   "51"},
        {"DownInRange",       "50",         "DownButton", "49"},
        {"UpKeyInRange",      "50",         "UpKey",      "51"},
        {"DownKeyInRange",    "50",         "DownKey",    "49"},
        {"UpAtMax",           "100",        "UpButton",   "100"},
        {"DownAtMin",         "1",          "DownKey",    "1"},
        {"UpFromAboveMax",    "250",        "UpKey",      "100"},
        {"DownFromAboveMax",  "250",        "DownButton", "100"},
        {"UpFromZero",        "0",          "UpButton",   "1"},
        {"DownFromBelowMin",  "-5",         "DownKey",    "1"},
        {"UpFromHex",         "$10",        "UpKey",      "17"},
        {"UpFromNotANumber",  "abc",        "UpButton",   "2"},  // steps from the 1 it reads
        {"UpFromInt32Max",    "2147483647", "UpKey",      "100"},  // no overflow on the way
        {"DownFromInt32Min",  "-2147483648", "DownKey",   "1"},
    };
    // mouseClick without a position aims at the middle of the button, so the control gets a
    // definite size first.
    spinEdit.resize(80, 22);
    auto* upButton = spinEdit.findChild<QToolButton*>(QStringLiteral("UpButton"));
    auto* downButton = spinEdit.findChild<QToolButton*>(QStringLiteral("DownButton"));
    for (const ArrowCase& row : kArrows) {
        SCOPED_TRACE(row.name);
        Edit().setText(QString::fromLatin1(row.textBefore));
        // A std::string, so that == compares the characters; on the const char* it would compare
        // addresses.
        const std::string arrow = row.arrow;
        if (arrow == "UpButton")
            QTest::mouseClick(upButton, Qt::LeftButton);
        else if (arrow == "DownButton")
            QTest::mouseClick(downButton, Qt::LeftButton);
        else
            QTest::keyClick(&Edit(), arrow == "UpKey" ? Qt::Key_Up : Qt::Key_Down);
        EXPECT_EQ(Edit().text(), QString::fromLatin1(row.textAfter));
    }
    // Checked once for all rows: the arrow keys are not refused keys, and a step stopped by a
    // limit is silent too.
    EXPECT_EQ(beeps, 0);
}

// The limits are read at each step, and negative ones work: -3 steps down to -4, while 10 and -10
// stay put.
TEST_F(SpinEditTest, ArrowsFollowAChangedRange)
{
    spinEdit.SetMinValue(-10);
    spinEdit.SetMaxValue(10);
    spinEdit.SetValue(10);
    spinEdit.StepUp();
    EXPECT_EQ(spinEdit.Value(), 10);
    spinEdit.SetValue(-3);
    spinEdit.StepDown();
    EXPECT_EQ(spinEdit.Value(), -4);
    spinEdit.SetValue(-10);
    spinEdit.StepDown();
    EXPECT_EQ(spinEdit.Value(), -10);
}

// A spin edit beside another control in a shown, active window, so the focus can move.
class SpinEditFocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The layout hands both controls to the window as children, so the window deletes them and
        // the fixture must not.
        auto* layout = new QVBoxLayout(&window);
        spinEdit = new TSpinEdit;
        other = new QLineEdit;
        other->setObjectName(QStringLiteral("Other"));
        layout->addWidget(spinEdit);
        layout->addWidget(other);
        window.show();
        // Keyboard focus is only given within an active window. A failed assertion in SetUp also
        // keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QLineEdit& Edit() { return *spinEdit->findChild<QLineEdit*>(QStringLiteral("Edit")); }

    QWidget window;
    TSpinEdit* spinEdit = nullptr;
    QLineEdit* other = nullptr;
};

struct FocusCase {
    const char* name;
    const char* typed;
    const char* textAfter;
};

// Only text whose value lies outside 1..100 is replaced. "+50" reads as 50 and so is not rewritten
// as "50".
TEST_F(SpinEditFocusTest, CorrectsIntoTheRangeWhenTheFocusLeaves)
{
    // The field takes only the locale's decimal separator, and "1.5" must get in.
    const ScopedLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const FocusCase kFocusCases[] = {
        {"AboveMax",          "250",  "100"},
        {"Zero",              "0",    "1"},
        {"Negative",          "-5",   "1"},
        {"InRangeUntouched",  "50",   "50"},
        {"PlusSignUntouched", "+50",  "+50"},  // in range: the text stays as typed
        {"NotANumber",        "1.5",  "1.5"},  // reads 1, which is in range
    };
    for (const FocusCase& row : kFocusCases) {
        SCOPED_TRACE(row.name);
        spinEdit->setFocus(Qt::TabFocusReason);
        // Focus set on the control has to arrive in its line edit, or the keys typed below would
        // not reach it.
        ASSERT_TRUE(Edit().hasFocus());
        Edit().clear();
        QTest::keyClicks(&Edit(), QString::fromLatin1(row.typed));
        EXPECT_EQ(Edit().text(), QString::fromLatin1(row.typed));  // typing corrects nothing
        QTest::keyClick(&Edit(), Qt::Key_Tab);
        // A single Tab must land here, so the arrow buttons may not be stops on the way.
        ASSERT_TRUE(other->hasFocus());
        EXPECT_EQ(Edit().text(), QString::fromLatin1(row.textAfter));
    }
}

// Losing the focus because the whole window is deactivated is no end of editing: 250 stays, where
// leaving by Tab would make it 100. The event is sent directly, so the window itself stays active.
TEST_F(SpinEditFocusTest, LeavesTheTextWhenTheWindowIsDeactivated)
{
    spinEdit->setFocus(Qt::TabFocusReason);
    Edit().setText(QStringLiteral("250"));
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&Edit(), &focusOut);
    EXPECT_EQ(Edit().text(), QStringLiteral("250"));
}

TEST_F(SpinEditFocusTest, DisablesTextAndArrowsTogether)
{
    spinEdit->setEnabled(false);
    EXPECT_FALSE(Edit().isEnabled());
    EXPECT_FALSE(spinEdit->findChild<QToolButton*>(QStringLiteral("UpButton"))->isEnabled());
    EXPECT_FALSE(spinEdit->findChild<QToolButton*>(QStringLiteral("DownButton"))->isEnabled());
    // The program can still set the value of a disabled control; only the user's click has no
    // effect, or the value would be 6.
    spinEdit->SetValue(5);
    QTest::mouseClick(spinEdit->findChild<QToolButton*>(QStringLiteral("UpButton")),
                      Qt::LeftButton);
    EXPECT_EQ(spinEdit->Value(), 5);
}

}  // namespace
}  // namespace crossfade
