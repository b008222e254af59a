#include "app/AppWindows.h"
#include "app/CommandLine.h"
#include "app/QtTranslations.h"
#include "app/uMain.h"
#include "common/MessageBox.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Help, version and mistakes are answered on the console before any display is opened.
    CommandLine commandLine;
    if (const auto action
        = commandLine.parse(CommandLine::fromArgv(argc, argv), CommandLine::Unknown::LeaveUnknownToQt);
        action != CommandLine::Action::OpenWindow) {
        QCoreApplication console(argc, argv);
        return commandLine.answer(action);
    }

    QApplication app(argc, argv);
    setUpApplication();
    installQtTranslations(app);
    // QApplication has taken its own options out; whatever is left must be ours.
    if (const auto action = commandLine.parse(QApplication::arguments());
        action != CommandLine::Action::OpenWindow)
        return commandLine.answer(action);
    installMessageBoxSink();

    AppWindows windows;
    windows.frmMain->show();
    return app.exec();
}
