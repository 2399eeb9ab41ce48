#pragma once

#include <QObject>

#include <concepts>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QApplication;
class QEvent;

namespace crossfade {

// The program's application object: one per program, made in main beside the QApplication it
// wraps and reached from anywhere through Application(). It keeps the terminate flag, runs the
// message loop, names the program, and shows the errors a handler lets through.
//
// Ending the program: closing the main window queues a quit request (RequestQuit). Taking the
// request from the queue sets the terminate flag, whether the idle message loop takes it or a
// running handler's ProcessMessages does. The message loop then ends as soon as no handler is
// running any more: a handler that is busy (a run of frames, a nested one inside it) finishes
// first, seeing Terminated() and stopping early, and the window stays visible until then.
class TApplication : public QObject {
    Q_OBJECT

public:
    // Shows an error: the caption (the title) and the text as the user reads it.
    using ErrorDisplay = std::function<void(const std::string& caption, const std::string& text)>;

    // Throws std::logic_error when another application object exists.
    explicit TApplication(QApplication& application);
    ~TApplication() override;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Dispatches what is waiting (posted events, timers that are due, input) in one pass of the
    // event dispatcher and returns; it never waits for more. Events posted during the pass wait
    // for the next call, so a handler that re-posts itself cannot keep it from returning.
    void ProcessMessages();

    // Sets the terminate flag now; the message loop ends once no handler is running.
    void Terminate();
    bool Terminated() const noexcept { return m_terminated; }
    // Queues a quit request: the flag is set when the request is taken from the queue.
    void RequestQuit();

    // The message loop: returns at once when the flag is already set, else when it is set and
    // the handlers have returned.
    int Run();

    // The executable's name as ApplicationTitleFor makes it.
    const std::string& Title() const noexcept { return m_title; }

    // Shows the error through the error display: caption Title(), text DisplayText of a
    // PlatformError's Message(), of "Out of memory" for a std::bad_alloc, or of another
    // exception's what().
    void ShowException(const std::exception& error);
    // Replaces the default display (a modal stop box, see ShowErrorBox); an empty function
    // puts the default back.
    void SetErrorDisplay(ErrorDisplay display);

    // Handlers running now, the outermost included; see Guarded.
    int HandlerDepth() const noexcept { return m_handlerDepth; }

    // Counts one running handler for as long as it lives; the last one to end finishes the
    // message loop when the terminate flag is set.
    class HandlerScope {
    public:
        explicit HandlerScope(TApplication& application) noexcept;
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        TApplication& m_application;
    };

    // ShowException for use inside a handler's catch: whatever goes wrong while showing
    // stays here, so nothing leaves the Qt slot.
    void ReportException(const std::exception& error) noexcept;

protected:
    bool event(QEvent* event) override;

private:
    void EndLoopIfIdle();

    std::string m_title;
    ErrorDisplay m_errorDisplay;
    bool m_terminated = false;
    bool m_running = false;
    int m_handlerDepth = 0;
    bool m_quitOnLastWindowClosed = true;
};

// How one argument of the command line reads as Qt's own option (QGuiApplication's,
// QApplication's, the X11 platform's), as Qt 6 takes its options out of argv: with one dash or
// two, a value in the next argument where Qt takes one ("-style NAME"), or joined by "=" where
// Qt accepts that form ("-style=NAME").
enum class QtOption {
    None,            // not one of Qt's options
    Whole,           // an option complete in itself ("-reverse", "-style=fusion")
    ValueFollowing,  // the next argument is its value ("-platform", "-style")
};
QtOption ReadQtOption(std::string_view argument);

// The argc and argv that QApplication is made with, kept for as long as it lives (it keeps
// references to both): the program's name, then the arguments given.
class QtArguments {
public:
    explicit QtArguments(std::vector<std::string> arguments);
    QtArguments(const QtArguments&) = delete;
    QtArguments& operator=(const QtArguments&) = delete;

    int& Count() noexcept { return m_count; }
    char** Values() noexcept { return m_values.data(); }

private:
    std::vector<std::string> m_arguments;
    std::vector<char*> m_values;
    int m_count = 0;
};

// The program's application object. Throws std::logic_error when there is none.
TApplication& Application();

// The default error display: a modal box with the stop icon, one OK button, the caption as
// its title and the text as plain text (a file name with "<" in it is not markup).
void ShowErrorBox(const std::string& caption, const std::string& text);

// Wraps a window's handler for connecting to a signal:
//   connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
// The returned callable counts itself as a running handler, lets a std::exception
// (PlatformError included) go no further than the error display, and then, if it was the
// outermost handler and the terminate flag is set, ends the message loop. It takes the
// leading signal arguments the handler accepts, so a handler may ignore them.
//
// Anything thrown that is not a std::exception has no message to show: it stops the program
// (the callable is noexcept), as it would if nothing had caught it.
template <class Handler>
auto Guarded(Handler handler)
{
    return [handler = std::move(handler)]<class... Args>(Args&&... args) mutable noexcept -> void
        requires std::invocable<Handler&, Args...>
    {
        TApplication& application = Application();
        const TApplication::HandlerScope scope(application);
        try {
            std::invoke(handler, std::forward<Args>(args)...);
        } catch (const std::exception& error) {
            application.ReportException(error);
        }
    };
}

}  // namespace crossfade
