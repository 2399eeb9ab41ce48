#pragma once

#include <QSlider>

class QEvent;

namespace crossfade {

// A horizontal slider without tick marks. The arrow keys move it by 1 and Page Up / Page Down
// by 2, in Qt's directions.
//
// Two kinds of notification: UserMoved for every move the user makes (a key, a click on the
// groove, each step of a drag, the release of the handle, the wheel), also when the position
// is already at the end and does not change; and QSlider::valueChanged for every change of the
// position, whoever makes it. Changed combines the two without doubles: once per user move and
// once per change the program makes, which is what a handler that must see every move wants.
//
// A move by a key ends, like a drag, with a notification of its own: releasing the key that
// made it is one more user move, at the position the key left. So a key pressed and released
// notifies twice, and a key held down notifies once per repeated step and once when it is let
// go. A handler that applies something at every notification applies it twice for one key.
class TTrackBar : public QSlider {
    Q_OBJECT

public:
    explicit TTrackBar(QWidget* parent = nullptr);

    int Min() const { return minimum(); }
    int Max() const { return maximum(); }
    // The handle's position; it is already the new one when UserMoved and Changed arrive.
    int Position() const { return sliderPosition(); }
    void SetMin(int min) { setMinimum(min); }
    void SetMax(int max) { setMaximum(max); }
    // Notifies through valueChanged and Changed only when the position changes.
    void SetPosition(int position) { setValue(position); }

signals:
    void UserMoved();
    void Changed();

protected:
    bool event(QEvent* event) override;

private:
    void NoteAction();
    void NoteRelease();
    void NoteValueChange();
    // Follows the moves made by keys: a key press that made a move starts one, and the release
    // of that key ends it. Returns the user moves the event adds, 1 for the end of a move.
    int NoteKey(const QEvent& event, int movesMade);

    int m_eventDepth = 0;
    // The key whose press moved the handle, until it is released or the focus leaves;
    // 0 when there is none.
    int m_keyMoving = 0;

    // User moves seen while QSlider handles the current event; they are announced once the
    // event is handled, when the value and the handle agree.
    int m_pendingUserMoves = 0;
    // Set by a user action until the value change that follows it inside QSlider, so that
    // change is not announced a second time as the program's.
    bool m_actionValuePending = false;
};

}  // namespace crossfade
