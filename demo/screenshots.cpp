// SPDX-License-Identifier: GPL-3.0-or-later
// Takes the pictures of every window for the README: the main window with a loaded log (and
// with a filter), the accounts dialog with its folder dialog, the card viewer, the card gallery,
// About and the description. It plays the service with the tests' fake service and works in a
// temporary folder.
//
//   quorvane-screenshots <folder>        (run under Xvfb: scripts/screenshots)
#include "DemoData.h"
#include "FakeService.h"

#include "app/AppWindows.h"
#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "cards/CardImage.h"
#include "common/DateText.h"
#include "common/Messages.h"
#include "config/FolderDialog.h"
#include "gallery/GalleryView.h"
#include "gallery/GalleryWindow.h"
#include "gallery/ThumbnailCache.h"
#include "log/CardFile.h"
#include "view/LogGrid.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {
void spinUntil(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void settle(int ms = 300)
{
    spinUntil([] { return false; }, ms);
}

bool save(QWidget *w, const QString &path)
{
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// Shows a modal window through `open`, takes its picture once it is painted, closes it.
void shootModal(const std::function<void()> &open, const QString &path,
    const std::function<void(QWidget *)> &prepare = {})
{
    QTimer::singleShot(600, [path, prepare] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            return;
        if (prepare)
            prepare(w);
        settle(300);
        save(w, path);
        if (auto *d = qobject_cast<QDialog *>(w))
            d->done(0);
    });
    open();
}
} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorvane-screenshots <folder>\n");
        return 2;
    }
    QApplication app(argc, argv);
    setUpApplication();
    installQtTranslations(app);
    QStandardPaths::setTestModeEnabled(true); // the password key stays out of the user's folder
    DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    setMessageSink([](MessageKind, const QString &text) { std::printf("message: %s\n", qPrintable(text)); });
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out);

    QTemporaryDir tmp;
    const QString storage = tmp.path() + u"/eQSL"_s;
    const QString folder = storage + u"/R2DL"_s;
    QDir().mkpath(folder);

    // The account's log, with every third card already on disk.
    std::vector<DemoData::Qso> qsos = DemoData::generate(80, 11, 0.15, 0.12);
    qsos[2].msg = u"Tnx \"FB\" QSO; 73!"_s;
    for (size_t i = 0; i < qsos.size(); i += 3) {
        const DemoData::Qso &q = qsos[i];
        const QString stamp = q.qso.toString(u"yyyyMMddHHmm"_s);
        storeCardImage(u"/x.JPG"_s, DemoData::cardJpeg(q), CardFile::filePath(folder, q.call, stamp), 75);
    }
    FakeService service;
    service.setAnswer(
        FakeRoute::prefix("/qslcard/DownloadInbox.cfm"), FakeAnswer::ok(DemoData::inboxPage(u"r2dl.adi"_s)));
    service.setAnswer(DemoData::inboxFilePath(u"r2dl.adi"_s), FakeAnswer::ok(DemoData::inboxAdif(qsos)));
    qputenv("QUORVANE_SERVICE_URL", service.baseUrl().toUtf8());

    const QString ini = tmp.path() + u"/quorvane.ini"_s;
    QFile f(ini);
    f.open(QIODevice::WriteOnly);
    f.write((u"[Common]\r\nStorage="_s + storage
        + u"\r\nRecommend=0\r\nAutonamed=1\r\nUnique=0\r\nHints=1\r\nQuality=75\r\nTimeout=250\r\n\r\n"
          u"[R2DL]\r\nPassword=secret\r\nFrom=20150101\r\nUntil=20301231\r\nLast=20260101\r\nStorage="_s
        + folder + u"\r\n\r\n[UA3A/P]\r\nPassword=x\r\nFrom=\r\nUntil=\r\nLast=\r\nStorage="_s + storage
        + u"/UA3A-P\r\n\r\n"_s)
                .toUtf8());
    f.close();

    AppWindows windows(ini);
    MainWindow &mainWindow = *windows.mainWindow;
    // The window's commands, as its menu runs them.
    const auto command = [&mainWindow](const char *action) {
        return [&mainWindow, action] {
            mainWindow.findChild<QAction *>(QString::fromLatin1(action))->trigger();
        };
    };
    mainWindow.move(40, 40);
    mainWindow.show();
    settle(500);

    // The accounts dialog first: closing it rebuilds the tabs.
    shootModal(command("accountsAction"), out + u"/conf.png"_s);

    // The folder dialog of the accounts dialog's storage field (Qt's own dialog, in Russian).
    shootModal([&] { FolderDialog::choose(&mainWindow, u"Основная папка хранилища..."_s, storage); },
        out + u"/folder.png"_s);

    command("downloadAllAction")();
    spinUntil([&] { return !mainWindow.operationOf(0); });
    settle(300);
    save(&mainWindow, out + u"/main.png"_s);

    LogGrid *grid = mainWindow.accountTab(0).grid;
    LogModel *model = grid->logModel();
    command("showUnmarkedAction")();
    settle(300);
    save(&mainWindow, out + u"/main-filter.png"_s);
    command("showAllAction")();

    // The viewer on the first stored row.
    for (int r = 0; r < model->shownCount(); ++r) {
        if (model->cell(model->idAt(r), LogCol::Mark) == u"N") {
            grid->setCurrentIndex(model->index(r, LogCol::Call));
            shootModal(command("showCardAction"), out + u"/viewer.png"_s);
            break;
        }
    }
    // The gallery of the account's stored cards, its first screen decoded.
    command("galleryAction")();
    if (GalleryWindow *gallery = mainWindow.gallery()) {
        gallery->move(80, 60);
        settle(300);
        gallery->view()->askNow();
        spinUntil([&] { return gallery->cache()->pendingCount() == 0; });
        settle(300);
        save(gallery, out + u"/gallery.png"_s);
        gallery->close();
    }
    shootModal(command("aboutAction"), out + u"/about.png"_s);
    shootModal(command("descriptionAction"), out + u"/description.png"_s, [](QWidget *w) {
        QEvent enter(QEvent::Enter);
        for (QWidget *child : w->findChildren<QWidget *>())
            QCoreApplication::sendEvent(child, &enter);
    });
    mainWindow.close();
    return 0;
}
