#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

class QEvent;
class QKeyEvent;
class QLineEdit;
class QResizeEvent;
class QToolButton;

namespace crossfade {

// A one-line number field with two arrow buttons. Its value is its text, read afresh at every
// read (see ParseSpinEditText); the text is corrected into [MinValue, MaxValue] only when the
// focus moves to another control and when the arrows are used, never by a read.
//
// Children, by object name: "Edit" (the text), "UpButton", "DownButton".
class TSpinEdit : public QWidget {
    Q_OBJECT

public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    int MinValue() const noexcept { return m_minValue; }
    int MaxValue() const noexcept { return m_maxValue; }
    void SetMinValue(int minValue);
    void SetMaxValue(int maxValue);

    // The text's value as ParseSpinEditText reads it; 250 reads 250 even when MaxValue is 100.
    int Value() const;
    // Writes the number as decimal text, as it is: the range applies at the next correction.
    void SetValue(int value);

    QString Text() const;

    // Steps the value by one from what the text reads and clamps the result into the range,
    // as the arrow buttons and the Up and Down keys do.
    void StepUp();
    void StepDown();

    // What a rejected key calls; QApplication::beep unless replaced. An empty function puts
    // QApplication::beep back.
    void SetBeep(std::function<void()> beep);

    QSize sizeHint() const override;

signals:
    // The text changed, by typing, pasting, the arrows, a correction or SetValue.
    void Changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // True when the key was handled here and must not reach the line edit.
    bool FilterKey(const QKeyEvent& key);
    void Step(int direction);
    // Rewrites the text when what it reads lies outside [MinValue, MaxValue].
    void CorrectIntoRange();
    int Clamped(std::int64_t value) const;
    void Beep() const;

    QLineEdit* m_edit;
    QToolButton* m_upButton;
    QToolButton* m_downButton;
    int m_minValue = 1;
    int m_maxValue = 100;
    std::function<void()> m_beep;
};

}  // namespace crossfade
