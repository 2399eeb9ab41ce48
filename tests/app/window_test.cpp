/*
 * Checks a form's starting layout and its reaction to keys and mouse clicks, through the fixture's
 * `form`, the errors gathered in `shown` and the picture paths given to `SetPaths`. The tests read
 * the results from the widgets themselves: the window title stays "Form1" until a run finishes and
 * then reads "done". A failed run leaves one entry in `shown` and the title as it was, so the two
 * together tell a refused, a failed and a finished run apart.
 */
#include "form_fixture.h"
#include "gauge.h"
#include "image.h"
#include "open_picture_dialog.h"
#include "platform_error.h"
#include "spin_edit.h"
#include "track_bar.h"

#include <QCheckBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <cerrno>
#include <map>

namespace crossfade {
namespace {

using testing::FormTest;

// No input is sent before these checks, so they pin the values other tests take as proof that
// nothing happened: the title "Form1" and an empty Label2.
TEST_F(FormTest, StartsAsTheWindowIsDefined)
{
    EXPECT_EQ(form->windowTitle(), "Form1");
    EXPECT_EQ(form->size(), QSize(680, 441));
    EXPECT_EQ(form->Gauge1->Progress(), 0);
    EXPECT_TRUE(form->Label1->text().isEmpty());
    EXPECT_TRUE(form->Label2->text().isEmpty());
    EXPECT_FALSE(form->Image1->HasPicture());
    EXPECT_FALSE(form->Image2->HasPicture());
    EXPECT_FALSE(form->Image3->HasPicture());
    EXPECT_EQ(form->SpinEdit1->Value(), 10);
    EXPECT_FALSE(form->SpinEdit1->isEnabled());
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_FALSE(form->CheckBox2->isChecked());
    EXPECT_EQ(form->TrackBar1->Position(), 0);
    EXPECT_EQ(form->TrackBar2->Position(), 0);
    EXPECT_TRUE(form->OpenPictureDialog1->FileName().isEmpty());
    EXPECT_TRUE(form->Stage().isNull()) << "nothing drawn yet";
}

TEST_F(FormTest, PlacesEveryControlWithItsCaption)
{
    struct Control {
        const char* name;
        QRect geometry;  // an empty size: the label sizes itself
        QString caption;
        // QWidget::isVisible() is true only when the ancestors are shown too, so the `true` rows
        // hold only once the form itself is on screen.
        bool visible;
    };
    const Control controls[] = {
        {"Gauge1", {480, 120, 137, 25}, {}, true},
        {"Label1", {480, 40, 0, 0}, {}, true},
        {"Label2", {480, 96, 0, 0}, {}, true},
        {"Label3", {480, 152, 0, 0}, "Скорость:", true},
        {"Label4", {488, 368, 0, 0}, "Частота(в кадрах):", true},
        {"Label5", {632, 168, 0, 0}, "min", true},
        {"Label6", {456, 168, 0, 0}, "max", true},
        {"Image1", {608, 0, 41, 41}, {}, true},
        {"Image2", {608, 56, 41, 41}, {}, true},
        {"Image3", {248, 256, 105, 105}, {}, true},
        {"Button1", {496, 264, 105, 41}, "Исполнить", true},
        {"TrackBar1", {480, 168, 150, 45}, {}, true},
        {"Button2", {480, 8, 121, 25}, "Рис1 - Выбрать", true},
        {"Button3", {480, 64, 121, 25}, "Рис2 - Выбрать", true},
        {"CheckBox1", {504, 208, 97, 17}, "Эффект", true},
        {"CheckBox2", {488, 344, 153, 17}, "Сохранение раскадровки", true},
        {"SpinEdit1", {488, 384, 121, 22}, {}, true},
        {"Button4", {344, 368, 75, 25}, "Button4", false},
        {"TrackBar2", {240, 392, 150, 45}, {}, false},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // The lookup goes by object name, so renaming a control's object fails here even if its
        // member keeps its name. Hidden controls are found as well.
        auto* widget = form->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->pos(), c.geometry.topLeft());
        // QSize::isEmpty() is true as soon as one side is 0, so the 0 x 0 rows compare just the
        // position.
        if (!c.geometry.size().isEmpty()) {
            EXPECT_EQ(widget->size(), c.geometry.size());
        }
        EXPECT_EQ(widget->isVisible(), c.visible);
        // This cast matches push buttons and check boxes alike. A row that is neither a button nor
        // a label has its caption ignored.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), c.caption);
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), c.caption);
        }
    }
    EXPECT_EQ(form->TrackBar1->Min(), 0);
    EXPECT_EQ(form->TrackBar1->Max(), 200);
    EXPECT_EQ(form->TrackBar2->Min(), -100);
    EXPECT_EQ(form->TrackBar2->Max(), 100);
    EXPECT_EQ(form->SpinEdit1->MinValue(), 1);
    EXPECT_EQ(form->SpinEdit1->MaxValue(), 100);
}

TEST_F(FormTest, CaptionsFitTheirControls)
{
    // The font was chosen for these widths; a wider one cuts "Сохранение раскадровки".
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        if (button->text().isEmpty())
            continue;
        SCOPED_TRACE(button->objectName().toStdString());
        QStyleOptionButton option;
        // initFrom() copies the state, rectangle and font metrics every widget has, but not a
        // button's text, which has to be set separately.
        option.initFrom(button);
        option.text = button->text();
        const bool checkBox = qobject_cast<QCheckBox*>(button) != nullptr;
        // The style takes off the frame, or the check box's indicator and its gap. Comparing with
        // the full widget width would let a caption pass that is cut on screen.
        const QRect contents = button->style()->subElementRect(
            checkBox ? QStyle::SE_CheckBoxContents : QStyle::SE_PushButtonContents, &option, button);
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), contents.width());
    }
    // This label sizes itself to its text, so nothing can be cut; its width shows instead whether
    // a wider font was picked.
    EXPECT_LE(form->Label4->width(), 100) << "\"Частота(в кадрах):\" is about 95 pixels wide";
}

TEST_F(FormTest, RunButtonHasTheFocusAndTabFollowsTheControlOrder)
{
    // QApplication::focusWidget() is null while no window of the program is active, and the loop
    // below dereferences it.
    QApplication::setActiveWindow(form.get());
    EXPECT_EQ(QApplication::focusWidget(), form->Button1);
    std::vector<QString> order;
    // Six steps make one full round: five other controls, then Button1 again, which shows that the
    // order closes.
    for (int i = 0; i < 6; ++i) {
        QWidget* next = QApplication::focusWidget()->nextInFocusChain();
        // The focus chain is circular and holds labels and hidden widgets too, so the walk skips
        // what Tab would skip. It ends at the latest on the widget it started from.
        while (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible() || !next->isEnabled())
            next = next->nextInFocusChain();
        next->setFocus(Qt::TabFocusReason);
        order.push_back(next->objectName());
    }
    // The interval is disabled, the hidden button and slider never get the focus.
    EXPECT_EQ(order, (std::vector<QString>{"TrackBar1", "Button2", "Button3", "CheckBox1", "CheckBox2", "Button1"}));
}

TEST_F(FormTest, SpaceOrEnterPressesTheFocusedButtonButNoButtonIsTheDefault)
{
    // An entry appears on a button's first click, so comparing whole maps also proves that no
    // other button was pressed.
    std::map<QString, int> presses;
    for (QPushButton* button : form->findChildren<QPushButton*>())
        QObject::connect(button, &QPushButton::clicked, [&presses, button] { ++presses[button->objectName()]; });
    form->Button3->setFocus();
    QTest::keyClick(form->Button3, Qt::Key_Space);
    QTest::keyClick(form->Button3, Qt::Key_Return);
    EXPECT_EQ(presses, (std::map<QString, int>{{"Button3", 2}}));
    // The dialog the button opened was cancelled: nothing changed.
    EXPECT_TRUE(form->Label2->text().isEmpty());

    // Enter elsewhere presses nothing: there is no default button.
    form->CheckBox1->setFocus();
    QTest::keyClick(form->CheckBox1, Qt::Key_Return);
    EXPECT_EQ(presses, (std::map<QString, int>{{"Button3", 2}}));
}

TEST_F(FormTest, ExportSwitchEnablesTheInterval)
{
    QTest::mouseClick(form->CheckBox2, Qt::LeftButton);
    EXPECT_TRUE(form->CheckBox2->isChecked());
    EXPECT_TRUE(form->SpinEdit1->isEnabled());
    // The second click shows that the link works both ways: clearing the box disables the interval
    // again.
    QTest::mouseClick(form->CheckBox2, Qt::LeftButton);
    EXPECT_FALSE(form->SpinEdit1->isEnabled());
}

TEST_F(FormTest, HandlerErrorsReachTheErrorDisplayAndTheProgramGoesOn)
{
    SetPaths("/nonexistent/a.bmp", CROSSFADE_SAMPLES_DIR "/picture2.bmp");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    // Stops the test here if nothing was reported, because the next lines read shown[0].
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, m_application->Title());
    EXPECT_EQ(shown[0].text, "Cannot open file \"/nonexistent/a.bmp\". " + SystemErrorText(ENOENT) + ".");
    EXPECT_EQ(form->windowTitle(), "Form1") << "title and gauge keep their values";

    SetPaths(CROSSFADE_SAMPLES_DIR "/picture1.bmp", CROSSFADE_SAMPLES_DIR "/picture2.bmp");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->windowTitle(), "done");
    // Still the one entry from the failed run: the second run on the same form added none.
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(FormTest, RunButtonWithAPathMissingDoesNothing)
{
    SetPaths(CROSSFADE_SAMPLES_DIR "/picture1.bmp", "");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->windowTitle(), "Form1");
    // With the unchanged title, a null BlendBitmap shows that the click ended before a run began;
    // the empty `shown` adds that an absent path is not reported as an error.
    EXPECT_EQ(BlendBitmap, nullptr);
    EXPECT_TRUE(shown.empty());
}

}  // namespace
}  // namespace crossfade
