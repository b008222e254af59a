// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppWindows.h"
#include "app/CommandLine.h"
#include "app/FirstFrame.h"
#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "app/WindowHandover.h"
#include "common/ConsoleOutput.h"
#include "common/MessageBox.h"
#include "common/Messages.h"
#include "service/ServiceClient.h"
#include "settings/SettingsLock.h"

#include <QApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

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
    const bool listening = lock.isLocked() && handover.listen();
    AppWindows windows;
    QObject::connect(
        &handover, &WindowHandover::comeForwardRequested, windows.mainWindow.get(), &MainWindow::comeForward);
    FirstFrame firstFrame(windows.mainWindow.get());
    // For measuring the start-up (bench/): with QUORVANE_EXIT_AT_FIRST_PAINT set, the process
    // prints the moment of its first frame (nanoseconds of the system clock) and ends. The
    // benchmark counts from the moment it started the process to that one: the end of the
    // process (its threads and libraries let go) is not part of the start. Nothing is written on
    // the way out but the settings lock, which is let go as at every end, so that the next start
    // finds none left over.
    if (qEnvironmentVariableIsSet("QUORVANE_EXIT_AT_FIRST_PAINT"))
        firstFrame.then([&lock] {
            FirstFrame::printMoment();
            lock.unlock();
            std::_Exit(0);
        });
    // Qt's raster painter hands each large fill to the global pool in pieces, and the pool
    // starts a thread for every piece it cannot give to an idle one: the first frame would start
    // ten threads, each costing more to start than its piece costs to fill. Two serve until the
    // frame is drawn; then the pool may grow as before.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int poolSize = pool->maxThreadCount();
    pool->setMaxThreadCount(std::min(poolSize, 2));
    firstFrame.then([pool, poolSize] { pool->setMaxThreadCount(poolSize); });
    firstFrame.then([pool] { pool->start([] { ServiceClient::prepareLibrary(); }); });
    windows.mainWindow->show();
    // The window works without the name; the user learns why a second start cannot reach it.
    if (lock.isLocked() && !listening)
        QTimer::singleShot(0, windows.mainWindow.get(), [&handover] { showMessage(handover.failureText()); });
    return app.exec();
}
