#include "house_style.h"

#include <QApplication>
#include <QByteArray>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (as the build does to register them) needs no window system, and
    // making none keeps the listing free of the libraries' start-up and exit work.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // The registered tests set this themselves; it is the default for a run by hand too.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // Qt's file dialog saves its state when it closes; tests keep that out of the user's
    // own settings.
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    // Every test draws in the look the program has.
    crossfade::ApplyHouseStyle(application);
    return RUN_ALL_TESTS();
}
