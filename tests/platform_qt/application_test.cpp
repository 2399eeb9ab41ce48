#include "application.h"

#include "application_title.h"
#include "platform_error.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace crossfade {
namespace {

QApplication& QtApplication()
{
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// What a replaced error display was given.
struct ShownError {
    std::string caption;
    std::string text;
    bool operator==(const ShownError&) const = default;
};

// A fresh application object per test, its errors recorded instead of shown. The tests' timers
// take it as their context, so a timer a test leaves pending dies with it instead of firing
// into the next test's loop.
class ApplicationTest : public ::testing::Test {
protected:
    ApplicationTest()
    {
        application.SetErrorDisplay([this](const std::string& caption, const std::string& text) {
            shown.push_back({caption, text});
        });
    }

    // Runs the message loop, with a watchdog that ends a loop that would never end by itself
    // so that a fault fails the test instead of hanging it.
    int RunWithWatchdog()
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(kHung); });
        watchdog.start(30'000);
        return application.Run();
    }

    static constexpr int kHung = 99;

    TApplication application{QtApplication()};
    std::vector<ShownError> shown;
};

TEST_F(ApplicationTest, IsTheOneApplicationObject)
{
    EXPECT_EQ(&Application(), &application);
    EXPECT_THROW(TApplication{QtApplication()}, std::logic_error);
}

TEST_F(ApplicationTest, IsTitledAfterTheExecutable)
{
    EXPECT_EQ(application.Title(), "platform_qt_tests");
    EXPECT_EQ(application.Title(),
              ApplicationTitleFor(QCoreApplication::applicationFilePath().toStdString()));
}

TEST_F(ApplicationTest, SetsTheTerminateFlagWhenTheQuitRequestIsTaken)
{
    application.RequestQuit();
    EXPECT_FALSE(application.Terminated());  // queued, not yet taken
    application.ProcessMessages();
    EXPECT_TRUE(application.Terminated());
}

TEST_F(ApplicationTest, TerminateSetsTheFlagAtOnce)
{
    application.Terminate();
    EXPECT_TRUE(application.Terminated());
    bool loopRan = false;
    QTimer::singleShot(0, &application, [&] { loopRan = true; });
    EXPECT_EQ(RunWithWatchdog(), 0);
    EXPECT_FALSE(loopRan);  // already terminated: the loop does not start
}

TEST_F(ApplicationTest, ProcessMessagesDispatchesWhatIsWaiting)
{
    bool timerRan = false;
    QTimer::singleShot(0, &application, [&] { timerRan = true; });
    bool posted = false;
    QMetaObject::invokeMethod(&application, [&] { posted = true; }, Qt::QueuedConnection);
    application.ProcessMessages();
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(posted);
}

TEST_F(ApplicationTest, IdleLoopEndsOnAQuitRequest)
{
    QTimer::singleShot(0, &application, [this] { application.RequestQuit(); });
    EXPECT_EQ(RunWithWatchdog(), 0);
    EXPECT_TRUE(application.Terminated());
}

TEST_F(ApplicationTest, LoopOutlivesTheHandlerThatTakesTheQuitRequest)
{
    bool terminatedInHandler = false;
    int modalWaitResult = -2;
    bool handlerReturned = false;
    QTimer::singleShot(0, &application, Guarded([&] {
        application.RequestQuit();  // the window's close, while a run is busy
        application.ProcessMessages();
        terminatedInHandler = application.Terminated();
        // A modal wait (an error box, say) still works: the loop has not been ended under
        // the handler's feet.
        QEventLoop modalWait;
        QTimer::singleShot(0, &modalWait, [&] { modalWait.exit(7); });
        modalWaitResult = modalWait.exec();
        handlerReturned = true;
    }));
    EXPECT_EQ(RunWithWatchdog(), 0);
    EXPECT_TRUE(terminatedInHandler);
    EXPECT_EQ(modalWaitResult, 7);
    EXPECT_TRUE(handlerReturned);
}

TEST_F(ApplicationTest, NestedHandlersEndTheLoopOnlyWhenTheOutermostReturns)
{
    std::vector<int> depths;
    int modalWaitResult = -2;
    auto inner = Guarded([&] {
        depths.push_back(application.HandlerDepth());
        application.Terminate();
    });
    QTimer::singleShot(0, &application, Guarded([&] {
        depths.push_back(application.HandlerDepth());
        inner();
        depths.push_back(application.HandlerDepth());
        QEventLoop modalWait;
        QTimer::singleShot(0, &modalWait, [&] { modalWait.exit(7); });
        modalWaitResult = modalWait.exec();
    }));
    EXPECT_EQ(RunWithWatchdog(), 0);
    EXPECT_EQ(depths, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(modalWaitResult, 7);
    EXPECT_EQ(application.HandlerDepth(), 0);
}

TEST_F(ApplicationTest, ShowsWhatAHandlerThrowsAndGoesOn)
{
    struct ThrowCase {
        const char* name;
        std::function<void()> handler;
        std::string text;
    };
    const ThrowCase kThrows[] = {
        {"PlatformErrorGetsPeriod",
         [] { throw PlatformError::Of(ErrorKind::StreamRead); },
         "Stream read error."},
        {"PlatformErrorEndingInParenthesis",
         [] { throw PlatformError::UnknownExtension("xyz"); },
         "Unknown picture file extension (.xyz)"},
        {"FileOpenWithSystemText",
         [] { throw PlatformError::FileOpen("/tmp/a.bmp", ENOENT); },
         "Cannot open file \"/tmp/a.bmp\". " + SystemErrorText(ENOENT) + "."},
        {"OtherStdException",
         [] { throw std::runtime_error("vector too long"); },
         "vector too long."},
        // Memory running out inside a library is the platform's message, not "std::bad_alloc".
        {"LibraryOutOfMemory",
         [] { throw std::bad_alloc(); },
         "Out of memory."},
        {"LibraryOutOfMemoryForAnArray",
         [] { throw std::bad_array_new_length(); },
         "Out of memory."},
    };
    for (const ThrowCase& row : kThrows) {
        SCOPED_TRACE(row.name);
        shown.clear();
        QPushButton thrower;
        QPushButton other;
        bool otherRan = false;
        QObject::connect(&thrower, &QPushButton::clicked, &thrower, Guarded(row.handler));
        QObject::connect(&other, &QPushButton::clicked, &other, Guarded([&] { otherRan = true; }));

        QTest::mouseClick(&thrower, Qt::LeftButton);
        EXPECT_EQ(shown, (std::vector<ShownError>{{application.Title(), row.text}}));
        EXPECT_EQ(application.HandlerDepth(), 0);
        QTest::mouseClick(&other, Qt::LeftButton);
        EXPECT_TRUE(otherRan);
    }
}

TEST_F(ApplicationTest, SurvivesAnErrorDisplayThatThrows)
{
    application.SetErrorDisplay([](const std::string&, const std::string&) {
        throw std::runtime_error("the display failed");
    });
    auto handler = Guarded([] { throw PlatformError::Of(ErrorKind::OutOfMemory); });
    handler();  // noexcept: reaching the next line is the test
    EXPECT_EQ(application.HandlerDepth(), 0);
}

TEST_F(ApplicationTest, PassesTheSignalArgumentsTheHandlerTakes)
{
    QSlider slider;
    slider.setRange(0, 10);
    std::vector<int> values;
    int calls = 0;
    QObject::connect(&slider, &QSlider::valueChanged, &slider,
                     Guarded([&](int value) { values.push_back(value); }));
    QObject::connect(&slider, &QSlider::valueChanged, &slider, Guarded([&] { ++calls; }));
    slider.setValue(3);
    EXPECT_EQ(values, std::vector<int>{3});
    EXPECT_EQ(calls, 1);
}

TEST_F(ApplicationTest, DefaultDisplayIsAStopBoxWithOneOkButton)
{
    application.SetErrorDisplay({});  // back to the default

    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
    bool found = false;
    // Runs inside the box's own modal loop once it is shown, then closes it with OK. Any
    // other window that turns up modal is closed too, so a fault fails instead of hanging.
    QTimer::singleShot(0, &application, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            if (modal)
                modal->close();
            return;
        }
        found = true;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        format = box->textFormat();
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    });
    application.ShowException(PlatformError::Of(ErrorKind::InvalidBitmap));

    ASSERT_TRUE(found);
    EXPECT_EQ(title.toStdString(), application.Title());
    EXPECT_EQ(text, QStringLiteral("Bitmap image is not valid."));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(format, Qt::PlainText);
}

}  // namespace
}  // namespace crossfade
