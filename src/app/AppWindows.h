// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's windows, living as long as this object: the main window first (it reads the
// settings), then the grid factory its tabs are copied from. About, the accounts dialog, the
// card viewer and the description exist once for the run too, but the main window makes each
// when it is first needed, so that none of them stands between the start and the first frame.
#include "settings/Settings.h"

#include <memory>

class SettingsLock;
class MainWindow;
class LogGridFactory;

// Application title and the 8-point interface font the windows are laid out for.
void setUpApplication();

// The window's hold on its settings file, taken before any window exists: false while another
// copy of the program works on the file. When that copy's window answers, it comes forward and
// *handedOver is set; otherwise the message says why. A lock that cannot be made at all (a
// folder the user cannot write) keeps no window from opening.
bool lockForWindow(SettingsLock &lock, bool *handedOver = nullptr);

struct AppWindows
{
    explicit AppWindows(const QString &settingsPath = Settings::defaultPath());
    ~AppWindows();

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<LogGridFactory> gridFactory;
};
