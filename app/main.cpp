#include "Unit1.h"
#include "application.h"
#include "house_style.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication qtApplication(argc, argv);
    crossfade::ApplyHouseStyle(qtApplication);
    crossfade::TApplication application(qtApplication);

    // The first window created is the main window; closing it ends the program.
    crossfade::TForm1 form;
    crossfade::Form1 = &form;
    form.show();
    return application.Run();
}
