// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/AppWindows.h"

#include "app/MainWindow.h"
#include "app/WindowHandover.h"
#include "common/Messages.h"
#include "settings/SettingsLock.h"
#include "version.h"
#include "view/LogGridFactory.h"

#include <QApplication>
#include <QIcon>

using namespace Qt::StringLiterals;

// Start-up in three steps: the application-wide properties, the hold on the settings file, then
// the main window and the grid factory it is given.
void setUpApplication()
{
    QApplication::setApplicationName(u"Quorvane"_s);
    // Lets the desktop match the window to the installed menu entry and its icon.
    QApplication::setDesktopFileName(QStringLiteral(QUORVANE_APP_ID));
    QApplication::setWindowIcon(QIcon(u":/images/quorvane.png"_s));
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
}

bool lockForWindow(SettingsLock &lock, bool *handedOver)
{
    // Cleared before the first return, so a caller's flag is true only after a successful
    // handover; null means the caller does not ask.
    if (handedOver)
        *handedOver = false;
    if (lock.tryLock() || !lock.heldElsewhere())
        return true;
    if (WindowHandover::askToComeForward(lock.settingsPath())) {
        if (handedOver)
            *handedOver = true;
        return false;
    }
    showMessage(lock.refusalText());
    return false;
}

AppWindows::AppWindows(const QString &settingsPath)
{
    mainWindow = std::make_unique<MainWindow>(settingsPath);
    gridFactory = std::make_unique<LogGridFactory>();
    mainWindow->attachWindows(gridFactory.get());
}

AppWindows::~AppWindows()
{
    // Members are destroyed in reverse order, which would free gridFactory first, although the
    // main window was given a raw pointer to it.
    mainWindow.reset(); // takes its dialogs along; the template goes last
}
