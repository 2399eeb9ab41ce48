#pragma once

#include "Unit1.h"
#include "application.h"
#include "open_picture_dialog.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace crossfade::testing {

// A fresh application object and main window for each test, with the error display
// replaced by a recorder and the clock by a fake one that moves 1 ms at every reading.
class FormTest : public ::testing::Test {
protected:
    struct Shown {
        std::string caption;
        std::string text;
    };

    FormTest()
        : m_application(std::make_unique<TApplication>(*qApp))
    {
        m_application->SetErrorDisplay([this](const std::string& caption, const std::string& text) {
            shown.push_back({caption, text});
        });
        // No test waits for a user: the picture dialog is cancelled unless a test answers it.
        TOpenPictureDialog::SetAnswer([](TOpenPictureDialog&, QString&) { return false; });
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->SetClock({[this] {
                            if (onTick)
                                onTick();
                            return ++clock;
                        },
                        [this](std::uint32_t ms) { clock += ms; }});
        form->show();
        QApplication::processEvents();
    }

    ~FormTest() override
    {
        form.reset();
        WorkingSlots = {};
        TOpenPictureDialog::SetAnswer(nullptr);
    }

    void SetPaths(const std::string& first, const std::string& second)
    {
        form->Label1->setText(QString::fromStdString(first));
        form->Label2->setText(QString::fromStdString(second));
    }

    std::unique_ptr<TApplication> m_application;
    std::unique_ptr<TForm1> form;
    std::vector<Shown> shown;
    std::uint32_t clock = 1000;
    // Runs at every reading of the clock: inside the pause, where the user's input lands.
    std::function<void()> onTick;
};

}  // namespace crossfade::testing
