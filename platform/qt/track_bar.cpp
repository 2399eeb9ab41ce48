#include "track_bar.h"

#include <QKeyEvent>
#include <QPointer>

#include <utility>

namespace crossfade {

TTrackBar::TTrackBar(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setTickPosition(QSlider::NoTicks);
    setSingleStep(1);
    setPageStep(2);
    setRange(0, 10);  // until the window sets its own
    setTracking(true);  // every step of a drag is a move the handlers must see

    connect(this, &QAbstractSlider::actionTriggered, this, &TTrackBar::NoteAction);
    connect(this, &QAbstractSlider::sliderReleased, this, &TTrackBar::NoteRelease);
    connect(this, &QAbstractSlider::valueChanged, this, &TTrackBar::NoteValueChange);
}

bool TTrackBar::event(QEvent* event)
{
    // QSlider reports an action before it applies the new value, so the moves are held
    // until it has finished with the event. A handler that runs the message loop may bring a
    // nested event here; it announces its own moves and leaves the outer ones alone.
    const int outerPending = std::exchange(m_pendingUserMoves, 0);
    ++m_eventDepth;
    const bool handled = QSlider::event(event);
    --m_eventDepth;
    int moves = std::exchange(m_pendingUserMoves, outerPending);
    m_actionValuePending = false;
    moves += NoteKey(*event, moves);  // before any handler runs and can bring the release

    const QPointer<TTrackBar> alive(this);  // a handler may delete the track bar
    for (int move = 0; move < moves && alive; ++move) {
        emit UserMoved();
        if (alive)
            emit Changed();
    }
    return handled;
}

void TTrackBar::NoteAction()
{
    // Only input is the user's: an action the program triggers itself, outside any event,
    // is announced through valueChanged and Changed, and only when it moves the handle.
    if (m_eventDepth == 0)
        return;
    m_actionValuePending = true;
    ++m_pendingUserMoves;
}

int TTrackBar::NoteKey(const QEvent& event, int movesMade)
{
    switch (event.type()) {
    case QEvent::KeyPress:
        if (movesMade > 0)
            m_keyMoving = static_cast<const QKeyEvent&>(event).key();
        return 0;
    case QEvent::KeyRelease: {
        // A key held down repeats its press with a release before each repetition; those
        // releases belong to the move, only letting the key go ends it.
        const auto& key = static_cast<const QKeyEvent&>(event);
        if (m_keyMoving == 0 || key.key() != m_keyMoving || key.isAutoRepeat())
            return 0;
        m_keyMoving = 0;
        return 1;
    }
    case QEvent::FocusOut:
        m_keyMoving = 0;  // the release goes to another control
        return 0;
    default:
        return 0;
    }
}

void TTrackBar::NoteRelease()
{
    if (m_eventDepth > 0)
        ++m_pendingUserMoves;
}

void TTrackBar::NoteValueChange()
{
    if (std::exchange(m_actionValuePending, false))
        return;  // the user's move: announced when the event is handled
    emit Changed();
}

}  // namespace crossfade
