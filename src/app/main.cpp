#include "app/AppWindows.h"
#include "app/CommandLine.h"
#include "app/uMain.h"
#include "common/MessageBox.h"
#include "common/uCommon.h"
#include "settings/SettingsLock.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // A run without a window needs no display: it never creates a QApplication.
    if (wantsCommandLineRun(argc, argv))
        return runCommandLine(argc, argv);

    QApplication app(argc, argv);
    setUpApplication();
    installMessageBoxSink();

    // One process at a time on the settings file: the window, or "--update-all".
    SettingsLock lock(Settings::defaultPath());
    if (!lock.tryLock() && lock.heldElsewhere()) {
        ShowMsg(lock.refusalText());
        return 1;
    }

    AppWindows windows;
    windows.frmMain->show();
    return app.exec();
}
