// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppWindows.h"
#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "app/WindowHandover.h"
#include "common/ConsoleOutput.h"
#include "common/MessageBox.h"
#include "settings/SettingsLock.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    // Qt's pattern matcher frees a worker thread's compiled-code stack as the thread ends, which
    // crashes in this build (the unattended run met it on the service's first error line). The
    // program's patterns are small: matched without compiling, they cost nothing noticeable.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
    // Card times follow the system's zone, as Explorer shows them. A POSIX TZ left in the
    // environment (by Cygwin, MSYS or Wine) would make the C runtime move every card's time.
    qunsetenv("TZ");
#endif
    // Help, version and mistakes are answered on the console before any display is opened.
    CommandLine commandLine;
    const QStringList arguments = commandLineArguments(argc, argv);
    if (commandLine.parse(arguments, CommandLine::Unknown::LeaveQtOptionsToQt)
        != CommandLine::Action::OpenWindow) {
        attachToParentConsole();
        QCoreApplication console(argc, argv);
        // The same name as the window's: the user's config folder (key, settings) is found by it.
        QCoreApplication::setApplicationName(u"Quorvane"_s);
        installQtTranslations(console);
        // Read again now that Qt's own texts (the usage line, its parse errors) are Russian.
        return commandLine.answer(commandLine.parse(arguments, CommandLine::Unknown::LeaveQtOptionsToQt));
    }

    QApplication app(argc, argv);
    setUpApplication();
    installQtTranslations(app);
    // QApplication has taken its own options out; whatever is left must be ours.
    if (const auto action = commandLine.parse(QApplication::arguments());
        action != CommandLine::Action::OpenWindow)
        return commandLine.answer(action);
    installMessageBoxSink();

    // One process at a time on the settings file: the window, or "--update-all".
    // A second start on the same settings brings the running window forward instead.
    SettingsLock lock(Settings::defaultPath());
    bool handedOver = false;
    if (!lockForWindow(lock, &handedOver))
        return handedOver ? 0 : 1;

    // The name is taken at once, so a start right after this one finds it; a request that
    // comes meanwhile is answered once the windows exist and the event loop runs.
    WindowHandover handover(Settings::defaultPath());
    if (lock.isLocked())
        handover.listen();
    AppWindows windows;
    QObject::connect(
        &handover, &WindowHandover::comeForwardRequested, windows.mainWindow.get(), &MainWindow::comeForward);
    windows.mainWindow->show();
    return app.exec();
}
