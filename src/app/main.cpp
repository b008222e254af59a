#include "app/AppWindows.h"
#include "app/QtTranslations.h"
#include "app/uMain.h"
#include "common/MessageBox.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    setUpApplication();
    installQtTranslations(app);
    installMessageBoxSink();

    AppWindows windows;
    windows.frmMain->show();
    return app.exec();
}
