#include "app/AppWindows.h"

#include "app/uMain.h"
#include "common/uCommon.h"
#include "config/uConf.h"
#include "info/uAbout.h"
#include "info/uShowDoc.h"
#include "settings/SettingsLock.h"
#include "view/tMain.h"
#include "view/uShowJpg.h"
#include "version.h"

#include <QApplication>
#include <QIcon>

void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    // Lets the desktop match the window to the installed menu entry and its icon.
    QApplication::setDesktopFileName(QStringLiteral(QUORVANE_APP_ID));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/quorvane.png")));
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);
}

bool lockForWindow(SettingsLock &lock)
{
    if (lock.tryLock() || !lock.heldElsewhere())
        return true;
    ShowMsg(lock.refusalText());
    return false;
}

AppWindows::AppWindows(const QString &settingsPath)
{
    frmMain = std::make_unique<TfrmMain>(settingsPath);
    frmAbout = new TfrmAbout(frmMain.get());
    frmConf = new TfrmConf(frmMain->settings.common, frmMain.get());
    tplMain = std::make_unique<TtplMain>();
    frmShowJpg = new TfrmShowJpg(frmMain.get());
    frmShowDoc = new TfrmShowDoc(frmMain.get());
    frmMain->attachWindows(frmAbout, frmConf, tplMain.get(), frmShowJpg, frmShowDoc);
}

AppWindows::~AppWindows()
{
    frmMain.reset();  // takes its dialogs along; the template goes last
}
