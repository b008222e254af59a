#include "app/uMain.h"
#include "common/MessageBox.h"
#include "config/uConf.h"
#include "info/uAbout.h"
#include "info/uShowDoc.h"
#include "view/tMain.h"
#include "view/uShowJpg.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    installMessageBoxSink();
    // The windows are laid out for an 8-point interface font.
    QFont font = QApplication::font();
    font.setPointSize(8);
    QApplication::setFont(font);

    // The windows, in this order; every one lives for the whole run.
    TfrmMain frmMain;
    TfrmAbout frmAbout(&frmMain);
    TfrmConf frmConf(frmMain.settings.common, &frmMain);
    TtplMain tplMain;
    TfrmShowJpg frmShowJpg(&frmMain);
    TfrmShowDoc frmShowDoc(&frmMain);
    frmMain.attachWindows(&frmAbout, &frmConf, &tplMain, &frmShowJpg, &frmShowDoc);

    frmMain.show();
    return app.exec();
}
