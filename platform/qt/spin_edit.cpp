#include "spin_edit.h"

#include "spin_edit_text.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace crossfade {
namespace {

// Width of the column that holds the two arrow buttons.
constexpr int kButtonWidth = 15;

bool IsAcceptedCharacter(QChar character, const QString& decimalPoint)
{
    return (character >= QLatin1Char('0') && character <= QLatin1Char('9')) ||
           character == QLatin1Char('+') || character == QLatin1Char('-') ||
           QString(character) == decimalPoint;
}

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_upButton(new QToolButton(this))
    , m_downButton(new QToolButton(this))
{
    m_edit->setObjectName(QStringLiteral("Edit"));
    m_upButton->setObjectName(QStringLiteral("UpButton"));
    m_downButton->setObjectName(QStringLiteral("DownButton"));

    m_upButton->setArrowType(Qt::UpArrow);
    m_downButton->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {m_upButton, m_downButton}) {
        // The arrows leave the focus in the text, so using them is not a focus change that
        // corrects the text a second time.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
    }

    setFocusProxy(m_edit);
    setFocusPolicy(m_edit->focusPolicy());
    m_edit->installEventFilter(this);
    SetValue(m_minValue);

    connect(m_upButton, &QToolButton::clicked, this, &TSpinEdit::StepUp);
    connect(m_downButton, &QToolButton::clicked, this, &TSpinEdit::StepDown);
    connect(m_edit, &QLineEdit::textChanged, this, &TSpinEdit::Changed);
}

void TSpinEdit::SetMinValue(int minValue)
{
    m_minValue = minValue;
}

void TSpinEdit::SetMaxValue(int maxValue)
{
    m_maxValue = maxValue;
}

int TSpinEdit::Value() const
{
    return ParseSpinEditText(m_edit->text().toStdString());
}

void TSpinEdit::SetValue(int value)
{
    m_edit->setText(QString::number(value));
}

QString TSpinEdit::Text() const
{
    return m_edit->text();
}

void TSpinEdit::StepUp()
{
    Step(+1);
}

void TSpinEdit::StepDown()
{
    Step(-1);
}

void TSpinEdit::SetBeep(std::function<void()> beep)
{
    m_beep = std::move(beep);
}

QSize TSpinEdit::sizeHint() const
{
    const QSize editSize = m_edit->sizeHint();
    return {editSize.width() + kButtonWidth, editSize.height()};
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (FilterKey(*static_cast<QKeyEvent*>(event)))
                return true;
            break;
        case QEvent::FocusOut: {
            // Only a move to another control corrects: switching to another program's window
            // or opening the text's context menu leaves the focus where it is.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                CorrectIntoRange();
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TSpinEdit::resizeEvent(QResizeEvent* event)
{
    const int width = event->size().width();
    const int height = event->size().height();
    const int buttonLeft = std::max(0, width - kButtonWidth);
    const int upHeight = height / 2;
    m_edit->setGeometry(0, 0, buttonLeft, height);
    m_upButton->setGeometry(buttonLeft, 0, width - buttonLeft, upHeight);
    m_downButton->setGeometry(buttonLeft, upHeight, width - buttonLeft, height - upHeight);
    QWidget::resizeEvent(event);
}

bool TSpinEdit::FilterKey(const QKeyEvent& key)
{
    if (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down) {
        Step(key.key() == Qt::Key_Up ? +1 : -1);
        return true;
    }

    const QString text = key.text();
    if (text.isEmpty())
        return false;  // arrows, Home, End, function keys: the line edit's own business
    // Control characters are editing keys (Backspace, Delete, Tab, Escape), with one
    // exception: Return and Enter insert nothing here, so they beep like any other key
    // the field does not take.
    if (text.front().unicode() < 0x20 || text.front().unicode() == 0x7F) {
        if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter)
            return false;
        Beep();
        return true;
    }
    // With Ctrl (and not Alt) a key is a shortcut such as paste, and the line edit inserts
    // nothing for it; with Alt, or with no modifier, the character would be inserted.
    const Qt::KeyboardModifiers modifiers = key.modifiers();
    if ((modifiers & Qt::ControlModifier) && !(modifiers & Qt::AltModifier))
        return false;

    // Read at every key, so a change of the program's locale takes effect at once.
    const QString decimalPoint = QLocale().decimalPoint();
    const bool accepted = std::all_of(text.begin(), text.end(), [&](QChar character) {
        return IsAcceptedCharacter(character, decimalPoint);
    });
    if (accepted)
        return false;
    Beep();
    return true;
}

void TSpinEdit::Step(int direction)
{
    SetValue(Clamped(std::int64_t{Value()} + direction));
}

void TSpinEdit::CorrectIntoRange()
{
    const int value = Value();
    const int corrected = Clamped(value);
    if (corrected != value)
        SetValue(corrected);
}

int TSpinEdit::Clamped(std::int64_t value) const
{
    // When MaxValue is below MinValue the range shrinks to MinValue (std::clamp would be
    // undefined there).
    const std::int64_t lower = m_minValue;
    const std::int64_t upper = std::max(m_minValue, m_maxValue);
    return static_cast<int>(std::clamp(value, lower, upper));
}

void TSpinEdit::Beep() const
{
    if (m_beep)
        m_beep();
    else
        QApplication::beep();
}

}  // namespace crossfade
