#include "application.h"

#include "application_title.h"
#include "platform_error.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMessageBox>
#include <QString>

#include <array>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace crossfade {
namespace {

TApplication* g_application = nullptr;

// Registered once, on first use, so it cannot collide with another library's event type.
QEvent::Type QuitRequestEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

struct QtOptionName {
    std::string_view name;  // without its dash
    QtOption form;
    bool joinedValue;  // "name=VALUE" is taken too
};

// The options Qt 6.4 takes out of argv. The X11 ones (-display, -geometry, -title, -icon,
// -name, -visual, -nograb, -dograb) are Qt's only when the xcb platform runs; they are taken
// whatever the platform, since which one runs is not known before QApplication is made.
constexpr std::array kQtOptions = {
    QtOptionName{"platform", QtOption::ValueFollowing, false},
    QtOptionName{"platformpluginpath", QtOption::ValueFollowing, false},
    QtOptionName{"platformtheme", QtOption::ValueFollowing, false},
    QtOptionName{"plugin", QtOption::ValueFollowing, false},
    QtOptionName{"qwindowgeometry", QtOption::ValueFollowing, false},
    QtOptionName{"qwindowtitle", QtOption::ValueFollowing, false},
    QtOptionName{"qwindowicon", QtOption::ValueFollowing, false},
    QtOptionName{"session", QtOption::ValueFollowing, false},
    QtOptionName{"style", QtOption::ValueFollowing, true},
    QtOptionName{"stylesheet", QtOption::ValueFollowing, true},
    QtOptionName{"qmljsdebugger", QtOption::ValueFollowing, true},
    QtOptionName{"reverse", QtOption::Whole, false},
    QtOptionName{"testability", QtOption::Whole, false},
    QtOptionName{"widgetcount", QtOption::Whole, false},
    QtOptionName{"display", QtOption::ValueFollowing, false},
    QtOptionName{"geometry", QtOption::ValueFollowing, false},
    QtOptionName{"title", QtOption::ValueFollowing, false},
    QtOptionName{"icon", QtOption::ValueFollowing, false},
    QtOptionName{"name", QtOption::ValueFollowing, false},
    QtOptionName{"visual", QtOption::ValueFollowing, false},
    QtOptionName{"nograb", QtOption::Whole, false},
    QtOptionName{"dograb", QtOption::Whole, false},
};

std::string MessageOf(const std::exception& error)
{
    if (const auto* platformError = dynamic_cast<const PlatformError*>(&error))
        return platformError->Message();
    // Memory that ran out in a library's code (Qt's, the standard library's) is the
    // platform's "Out of memory" too, not the library's name for it.
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return std::string(MessageText(ErrorKind::OutOfMemory));
    return error.what();
}

}  // namespace

QtOption ReadQtOption(std::string_view argument)
{
    if (!argument.starts_with('-'))
        return QtOption::None;
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    for (const QtOptionName& option : kQtOptions) {
        if (argument == option.name)
            return option.form;
        if (option.joinedValue && argument.starts_with(option.name) && argument.substr(option.name.size()).starts_with('='))
            return QtOption::Whole;
    }
    return QtOption::None;
}

QtArguments::QtArguments(std::vector<std::string> arguments)
    : m_arguments(std::move(arguments))
{
    for (std::string& argument : m_arguments)
        m_values.push_back(argument.data());
    m_values.push_back(nullptr);  // argv ends with a null pointer, as main's does
    m_count = static_cast<int>(m_arguments.size());
}

// The QApplication is asked for only so that this object cannot be made before it.
TApplication::TApplication(QApplication& /*application*/)
    : m_title(ApplicationTitleFor(QCoreApplication::applicationFilePath().toStdString()))
{
    if (g_application)
        throw std::logic_error("TApplication: there is one application object per program");
    g_application = this;
    // The loop ends only through the terminate flag. The main window never really closes
    // (it turns a close into a quit request), and a message box closing while no other
    // window is open must not end the program behind the handlers' backs.
    m_quitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

TApplication::~TApplication()
{
    QGuiApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
    g_application = nullptr;
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::Terminate()
{
    m_terminated = true;
    EndLoopIfIdle();
}

void TApplication::RequestQuit()
{
    QCoreApplication::postEvent(this, new QEvent(QuitRequestEventType()));
}

int TApplication::Run()
{
    if (m_terminated)
        return 0;
    m_running = true;
    const int result = QApplication::exec();
    m_running = false;
    return result;
}

void TApplication::ShowException(const std::exception& error)
{
    const std::string text = DisplayText(MessageOf(error));
    if (m_errorDisplay)
        m_errorDisplay(m_title, text);
    else
        ShowErrorBox(m_title, text);
}

void TApplication::SetErrorDisplay(ErrorDisplay display)
{
    m_errorDisplay = std::move(display);
}

void TApplication::ReportException(const std::exception& error) noexcept
{
    try {
        ShowException(error);
    } catch (...) {
        // The display itself failed (out of memory, a replaced display that throws): the
        // error output is the last place left to say what went wrong.
        std::fputs(error.what(), stderr);
        std::fputc('\n', stderr);
    }
}

bool TApplication::event(QEvent* event)
{
    if (event->type() == QuitRequestEventType()) {
        Terminate();
        return true;
    }
    return QObject::event(event);
}

void TApplication::EndLoopIfIdle()
{
    // exit, not quit: since Qt 6 quit first asks every window to close, and the main window
    // answers a close with another quit request. m_running keeps exit from marking a loop
    // that is not running, which would end the next modal box at once.
    if (m_terminated && m_handlerDepth == 0 && m_running)
        QCoreApplication::exit(0);
}

TApplication::HandlerScope::HandlerScope(TApplication& application) noexcept
    : m_application(application)
{
    ++m_application.m_handlerDepth;
}

TApplication::HandlerScope::~HandlerScope()
{
    --m_application.m_handlerDepth;
    m_application.EndLoopIfIdle();
}

TApplication& Application()
{
    if (!g_application)
        throw std::logic_error("Application(): no application object has been made");
    return *g_application;
}

void ShowErrorBox(const std::string& caption, const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace crossfade
