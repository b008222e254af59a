// SPDX-License-Identifier: GPL-3.0-or-later
// The card gallery as the user reaches it: "Карточки → Галерея карточек" (Ctrl+G) over an
// imported log, the tiles in the grid's order and filter, Enter opening the viewer, a tile
// making its row current, and cards of a run showing up while the gallery is open.
#include "app/AppWindows.h"
#include "app/MainWindow.h"
#include "app/WindowMemory.h"
#include "cards/NewCards.h"
#include "common/DateText.h"
#include "common/Messages.h"
#include "gallery/GalleryModel.h"
#include "gallery/GalleryView.h"
#include "gallery/GalleryWindow.h"
#include "gallery/ThumbnailCache.h"
#include "log/CardFile.h"
#include "log/ConfirmationArchive.h"
#include "view/CardViewer.h"
#include "view/LogGrid.h"

#include "DemoData.h"
#include "FakeService.h"
#include "ModalAnswer.h"
#include "TestSupport.h"
#include "WindowParts.h"

#include <QAccessible>
#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using DemoData::Qso;

namespace {

constexpr int WaitMs = 20000;

QString ymd(const QDate &d)
{
    return d.toString(u"yyyyMMdd"_s);
}

// n confirmations of distinct call signs R1AB, R2AB, ..., an hour apart, bands by turn.
std::vector<Qso> distinctQsos(int n)
{
    static const QStringList bands { u"20M"_s, u"40M"_s, u"10M"_s, u"80M"_s };
    std::vector<Qso> out;
    const QDateTime base(QDate(2016, 5, 1), QTime(10, 0));
    for (int i = 0; i < n; ++i) {
        Qso q;
        q.call = u"R%1AB"_s.arg(i + 1);
        q.qso = base.addSecs(qint64(i) * 3600);
        q.band = bands[i % bands.size()];
        q.mode = u"SSB"_s;
        q.rst = u"59"_s;
        q.msg = u"TNX QSO %1"_s.arg(i + 1);
        out.push_back(q);
    }
    return out;
}

QByteArray jpegBytes(QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 90);
    return bytes;
}

QStringList tileCalls(const GalleryModel *g)
{
    QStringList out;
    for (int i = 0; i < g->rowCount(); ++i)
        out << g->data(g->index(i), GalleryModel::CallRole).toString();
    return out;
}

// One verified account R1ABC with its card folder, the windows built as start-up builds them.
class Harness
{
public:
    Harness()
    {
        const QDate today = QDate::currentDate();
        iniPath = dir.filePath(u"quorvane.ini"_s);
        folder = dir.filePath(u"cards/R1ABC"_s);
        QDir().mkpath(folder);
        testsupport::writeAll(iniPath,
            (u"[Common]\r\nStorage=%1\r\nRecommend=0\r\nAutonamed=1\r\nUnique=0\r\nHints=1\r\n"
             "Quality=75\r\nTimeout=100\r\n\r\n[R1ABC]\r\nPassword=pw\r\nFrom=%2\r\nUntil=%3\r\n"
             "Last=\r\nStorage=%4\r\n\r\n"_s)
                .arg(dir.path(), ymd(today.addYears(-1)), ymd(today.addYears(1)), folder)
                .toUtf8());
        setMessageSink([this](MessageKind, const QString &text) { messages.append(text); });
        windows = std::make_unique<AppWindows>(iniPath);
        main = windows->mainWindow.get();
    }
    ~Harness()
    {
        windows.reset();
        setMessageSink({});
    }

    QString cardOf(const Qso &q) const
    {
        return CardFile::filePath(folder, q.call, CardFile::qsoStamp(q.qso));
    }

    bool showAndImport()
    {
        main->show();
        if (!QTest::qWaitForWindowActive(main))
            return false;
        grid = main->accountTab(0).grid;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_A, Qt::AltModifier);
        return idle();
    }
    bool idle() const
    {
        return QTest::qWaitFor([&] { return main->operationOf(0) == nullptr; }, WaitMs);
    }

    // Ctrl+G from the grid; the gallery once its first screen is decoded. The command waits
    // for the folder's listing, which is made off the UI thread.
    GalleryWindow *openGallery()
    {
        auto *item = main->findChild<QAction *>(u"galleryAction"_s);
        if (!QTest::qWaitFor([item] { return item->isEnabled(); }, WaitMs))
            return nullptr;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_G, Qt::ControlModifier);
        GalleryWindow *g = main->gallery();
        if (!g || !QTest::qWaitForWindowExposed(g))
            return nullptr;
        g->view()->askNow();
        if (!QTest::qWaitFor([g] { return g->cache()->pendingCount() == 0; }, WaitMs))
            return nullptr;
        return g;
    }

    QTemporaryDir dir;
    QString iniPath, folder;
    std::unique_ptr<AppWindows> windows;
    MainWindow *main = nullptr;
    LogGrid *grid = nullptr;
    QStringList messages;
};

} // namespace

// Takes the addresses the program hands to the desktop (QDesktopServices::openUrl).
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl &url) { urls << url; }
};

class TestGalleryWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        qputenv("QUORVANE_SERVICE_URL", m_fake.baseUrl().toLatin1());
    }

    void init()
    {
        m_fake.clearAnswers();
        m_fake.clearRecord();
    }

    void commandNeedsAStoredCardOfTheShownRows()
    {
        const std::vector<Qso> log = distinctQsos(3);
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"),
            FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_s)));
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(DemoData::inboxAdif(log)));
        Harness h;
        auto *item = h.main->findChild<QAction *>(u"galleryAction"_s);
        QVERIFY(item);
        QCOMPARE(item->text(), u"Галерея карточек"_s);
        QCOMPARE(item->shortcut(), QKeySequence(u"Ctrl+G"_s));
        QVERIFY(part<QMenu>(*h.main, "cardsMenu")->actions().contains(item));

        QVERIFY(h.showAndImport());
        QVERIFY(!item->isEnabled()); // nothing stored yet
        QTest::keyClick(h.grid, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(!h.main->gallery());

        QVERIFY(testsupport::writeAll(h.cardOf(log[1]), jpegBytes(QSize(40, 30), Qt::red)));
        QVERIFY(h.showAndImport());
        QTRY_VERIFY(item->isEnabled()); // the folder is listed again off the UI thread
        part<QAction>(*h.main, "showMarkedAction")->trigger(); // the stored row is not among those shown
        QVERIFY(!item->isEnabled());
        part<QAction>(*h.main, "showAllAction")->trigger();
        QVERIFY(item->isEnabled());
    }

    // Six rows: cards of R1, R3, R6 on disk, R4's unreadable, R2 and R5 missing.
    void tilesFollowTheGridAndOpenTheViewer()
    {
        const std::vector<Qso> log = distinctQsos(6);
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"),
            FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_s)));
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(DemoData::inboxAdif(log)));
        Harness h;
        QVERIFY(testsupport::writeAll(h.cardOf(log[0]), jpegBytes(QSize(528, 336), Qt::red)));
        QVERIFY(testsupport::writeAll(h.cardOf(log[2]), jpegBytes(QSize(40, 30), Qt::green)));
        QVERIFY(testsupport::writeAll(h.cardOf(log[3]), "no picture"));
        QVERIFY(testsupport::writeAll(h.cardOf(log[5]), jpegBytes(QSize(528, 336), Qt::blue)));
        QVERIFY(h.showAndImport());
        LogModel *m = h.grid->logModel();
        // R1 is ticked for a new fetch and the grid shows only unticked rows, sorted by call sign.
        m->setChecked(0, true);
        part<QAction>(*h.main, "showUnmarkedAction")->trigger();
        QVERIFY(m->clickSort(LogCol::Call)); // descending

        GalleryWindow *g = h.openGallery();
        QVERIFY(g);
        QCOMPARE(g->windowTitle(), u"Галерея карточек - R1ABC"_s);
        QCOMPARE(QAccessible::queryAccessibleInterface(g)->role(), QAccessible::Window);
        QCOMPARE(tileCalls(g->model()), (QStringList { u"R6AB"_s, u"R4AB"_s, u"R3AB"_s }));
        QCOMPARE(g->findChild<QLabel *>(u"countLabel"_s)->text(), u"Карточек: 3"_s);
        QCOMPARE(g->view()->shownTiles(), (QList<int> { 0, 1, 2 }));
        ThumbnailCache *cache = g->cache();
        QCOMPARE(cache->state(h.cardOf(log[5])), ThumbnailCache::State::Ready);
        QCOMPARE(cache->image(h.cardOf(log[5])).size(), QSize(200, 127));
        QCOMPARE(cache->state(h.cardOf(log[3])), ThumbnailCache::State::Failed);
        QCOMPARE(cache->state(h.cardOf(log[2])), ThumbnailCache::State::Ready);
        QCOMPARE(g->model()->data(g->model()->index(0), Qt::ToolTipRole).toString(), u"TNX QSO 6"_s);

        // The grid's order changes: the tiles follow.
        QVERIFY(m->clickSort(LogCol::Call)); // ascending
        QCOMPARE(tileCalls(g->model()), (QStringList { u"R3AB"_s, u"R4AB"_s, u"R6AB"_s }));

        // Moving between tiles makes the row current in the grid.
        g->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(g));
        g->view()->setFocus();
        QTest::keyClick(g->view(), Qt::Key_Home);
        QCOMPARE(h.grid->currentId(), RowId(2));
        QTest::keyClick(g->view(), Qt::Key_End);
        QCOMPARE(h.grid->currentId(), RowId(5));
        QTest::keyClick(g->view(), Qt::Key_Left);
        QCOMPARE(h.grid->currentId(), RowId(3));
        QTest::keyClick(g->view(), Qt::Key_Left);
        QCOMPARE(g->view()->currentIndex().row(), 0);
        {
            // The current tile, as a screen reader finds it: an item of a named list.
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(g->view());
            QCOMPARE(list->text(QAccessible::Name), u"Карточки"_s);
            QAccessibleInterface *tile
                = list->tableInterface() ? list->tableInterface()->cellAt(0, 0) : nullptr;
            QVERIFY(tile);
            QVERIFY(tile->text(QAccessible::Name).startsWith(u"R3AB, 01.05.2016 12:00"_s));
            QVERIFY(!h.grid->hasFocus()); // the grid followed without taking the focus
        }

        // Enter opens the viewer on that card, with the grid's caption.
        QString caption;
        QImage shown;
        {
            ModalAnswer close([&](QDialog *d) {
                caption = d->windowTitle();
                shown = h.main->cardViewer()->picture();
                d->reject();
            });
            QTest::keyClick(g->view(), Qt::Key_Return);
            QCOMPARE(close.seen, static_cast<QWidget *>(h.main->cardViewer()));
        }
        QCOMPARE(caption, u"R3AB (01.05.2016 12:00)"_s);
        QCOMPARE(shown.size(), QSize(40, 30));

        // The larger size: thumbnails are made again for it.
        g->sizeBox()->setCurrentIndex(1);
        QCOMPARE(g->view()->pictureWidth(), int(GalleryView::LargeWidth));
        g->view()->askNow();
        QTRY_COMPARE(cache->state(h.cardOf(log[5])), ThumbnailCache::State::Ready);
        QCOMPARE(cache->image(h.cardOf(log[5])).size(), QSize(400, 255));
        QVERIFY(h.messages.isEmpty());
    }

    // <-/-> in the viewer go through the stored cards of the shown rows in the grid's order,
    // from the grid as from the gallery; the grid (and the gallery) end on the card last shown.
    // Opened from the gallery, the viewer is the gallery's for the while and returns there.
    void viewerStepsThroughTheStoredCardsOfTheGrid()
    {
        const std::vector<Qso> log = distinctQsos(6);
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"),
            FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_s)));
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(DemoData::inboxAdif(log)));
        Harness h;
        for (int k : { 0, 2, 3, 5 })
            QVERIFY(testsupport::writeAll(h.cardOf(log[size_t(k)]), jpegBytes(QSize(40 + k, 30), Qt::red)));
        QVERIFY(h.showAndImport());
        LogModel *m = h.grid->logModel();
        // R1 is ticked and hidden by the filter; sorted by call sign, descending: R6 R5 R4 R3 R2,
        // of which R6, R4 and R3 have their cards.
        m->setChecked(0, true);
        part<QAction>(*h.main, "showUnmarkedAction")->trigger();
        QVERIFY(m->clickSort(LogCol::Call));
        h.grid->setCurrentId(3); // R4
        h.grid->setFocus();

        const auto walk = [&](QWidget *from, const QList<Qt::Key> &keys, QWidget **parent) {
            QStringList captions;
            ModalAnswer answer([&](QDialog *d) {
                *parent = d->parentWidget();
                captions << d->windowTitle();
                for (Qt::Key key : keys) {
                    QTest::keyClick(d, key);
                    captions << d->windowTitle() + u' '
                            + QString::number(h.main->cardViewer()->picture().width());
                }
                d->reject();
            });
            QTest::keyClick(from, Qt::Key_Return);
            return captions;
        };
        QWidget *parent = nullptr;
        QCOMPARE(walk(h.grid, { Qt::Key_Right, Qt::Key_PageDown, Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Left },
                     &parent),
            (QStringList { u"R4AB (01.05.2016 13:00)"_s, u"R3AB (01.05.2016 12:00) 42"_s,
                u"R3AB (01.05.2016 12:00) 42"_s, u"R4AB (01.05.2016 13:00) 43"_s,
                u"R6AB (01.05.2016 15:00) 45"_s, u"R6AB (01.05.2016 15:00) 45"_s }));
        QCOMPARE(parent, static_cast<QWidget *>(h.main));
        QCOMPARE(h.grid->currentId(), RowId(5)); // R6

        h.main->activateWindow(); // the test platform does not give it back by itself
        QVERIFY(QTest::qWaitForWindowActive(h.main));
        GalleryWindow *g = h.openGallery();
        QVERIFY(g);
        QCOMPARE(g->view()->currentIndex().row(), 0); // R6, the grid's current row
        g->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(g));
        g->view()->setFocus();
        QCOMPARE(walk(g->view(), { Qt::Key_Right }, &parent),
            (QStringList { u"R6AB (01.05.2016 15:00)"_s, u"R4AB (01.05.2016 13:00) 43"_s }));
        QCOMPARE(parent, static_cast<QWidget *>(g));
        QVERIFY(QTest::qWaitForWindowActive(g));
        QCOMPARE(g->view()->currentIndex().row(), 1);
        QCOMPARE(h.grid->currentId(), RowId(3));
        QCOMPARE(h.main->cardViewer()->parentWidget(), static_cast<QWidget *>(h.main));
        QVERIFY(h.messages.isEmpty());
    }

    // Closing writes the windows' state beside the settings file; the next start puts the main
    // window, the gallery, its tile size, the column order and the sort back as they were.
    void windowsComeBackAfterARestart()
    {
        const std::vector<Qso> log = distinctQsos(3);
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"),
            FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_s)));
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(DemoData::inboxAdif(log)));
        Harness h;
        QVERIFY(testsupport::writeAll(h.cardOf(log[0]), jpegBytes(QSize(40, 30), Qt::red)));
        // Both within the test platform's screen (800 × 600): a larger size is cut to it.
        const QRect mainPlace(130, 70, 620, 500), galleryPlace(100, 50, 640, 520);
        h.main->setGeometry(mainPlace);
        QVERIFY(h.showAndImport());
        h.grid->horizontalHeader()->moveSection(2, 0); // "Дата и время" first
        h.grid->sortBy(LogCol::DateTime, Qt::AscendingOrder);
        GalleryWindow *g = h.openGallery();
        QVERIFY(g);
        g->sizeBox()->setCurrentIndex(1);
        g->setGeometry(galleryPlace);
        QVERIFY(h.main->close());
        const QString statePath = h.dir.filePath(u"quorvane.state"_s);
        QVERIFY(QFileInfo::exists(statePath));
        QVERIFY(!testsupport::readAll(h.iniPath).contains("MainWindow"));

        h.windows = std::make_unique<AppWindows>(h.iniPath);
        h.main = h.windows->mainWindow.get();
        QCOMPARE(h.main->geometry(), mainPlace);
        QVERIFY(h.showAndImport());
        const QHeaderView *header = h.grid->horizontalHeader();
        QCOMPARE(header->logicalIndex(0), int(LogCol::DateTime));
        QCOMPARE(header->logicalIndex(1), int(LogCol::Call));
        QCOMPARE(h.grid->logModel()->sortColumn(), int(LogCol::DateTime));
        QCOMPARE(h.grid->logModel()->sortOrder(), Qt::AscendingOrder);
        QCOMPARE(header->sortIndicatorSection(), int(LogCol::DateTime));
        g = h.openGallery();
        QVERIFY(g);
        QCOMPARE(g->geometry(), galleryPlace);
        QCOMPARE(g->sizeBox()->currentIndex(), 1);

        // A damaged file: the windows open as designed.
        g->close();
        h.windows.reset();
        QVERIFY(testsupport::writeAll(
            statePath, QByteArray("[MainWindow]\nx=\x01\x02\n[Grid]\ncolumnOrder=5, 5\n")));
        h.windows = std::make_unique<AppWindows>(h.iniPath);
        h.main = h.windows->mainWindow.get();
        QCOMPARE(h.main->size(), QSize(692, 454 + h.main->menuWidget()->sizeHint().height()));
        QVERIFY(h.showAndImport());
        QCOMPARE(h.grid->horizontalHeader()->logicalIndex(0), 0);
        QCOMPARE(h.grid->logModel()->sortColumn(), -1);
        QVERIFY(h.messages.isEmpty());

        // A file that asks for windows of 99,999 pixels: each comes up no larger than its screen.
        h.windows.reset();
        QVERIFY(testsupport::writeAll(statePath,
            QByteArray("[MainWindow]\nx=10\ny=20\nwidth=99999\nheight=99999\nmaximized=false\n"
                       "[Gallery]\nx=0\ny=0\nwidth=99999\nheight=600\nmaximized=true\n")));
        h.windows = std::make_unique<AppWindows>(h.iniPath);
        h.main = h.windows->mainWindow.get();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(h.main->geometry(), QRect(screen.x(), screen.y(), screen.width(), screen.height()));
        QVERIFY(h.showAndImport());
        g = h.openGallery();
        QVERIFY(g);
        QCOMPARE(g->normalGeometry().width(), screen.width());
        QVERIFY(g->width() <= screen.width() && g->height() <= screen.height());
    }

    void cardsOfARunAppearInTheOpenGallery()
    {
        const std::vector<Qso> log = distinctQsos(3);
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"),
            FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_s)));
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(DemoData::inboxAdif(log)));
        for (int k : { 1, 2 }) {
            const QByteArray path = "/CFEDIT/cards/r" + QByteArray::number(k) + ".jpg";
            m_fake.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm")
                                 .withQuery("CallsignFrom=" + log[size_t(k)].call.toLatin1() + '&'),
                FakeAnswer::ok(DemoData::cardPage(QString::fromLatin1(path))));
            m_fake.setAnswer(
                path, FakeAnswer::ok(jpegBytes(QSize(528, 336), k == 1 ? Qt::yellow : Qt::cyan)));
        }
        Harness h;
        QVERIFY(testsupport::writeAll(h.cardOf(log[0]), jpegBytes(QSize(528, 336), Qt::red)));
        QVERIFY(h.showAndImport());
        GalleryWindow *g = h.openGallery();
        QVERIFY(g);
        QCOMPARE(tileCalls(g->model()), QStringList { u"R1AB"_s });

        // "Получить изображения" while the gallery stays open and active.
        part<QAction>(*h.main, "fetchCardsAction")->trigger();
        QVERIFY(h.main->operationOf(0));
        QVERIFY(h.idle());
        QCOMPARE(h.messages.size(), 1); // the run's closing message
        QCOMPARE(tileCalls(g->model()), (QStringList { u"R1AB"_s, u"R2AB"_s, u"R3AB"_s }));
        g->view()->askNow();
        QTRY_COMPARE(g->cache()->state(h.cardOf(log[2])), ThumbnailCache::State::Ready);
        QCOMPARE(g->findChild<QLabel *>(u"countLabel"_s)->text(), u"Карточек: 3"_s);

        // Esc closes it; the next Ctrl+G opens a fresh one.
        QPointer<GalleryWindow> closing = g;
        QTest::keyClick(g->view(), Qt::Key_Escape);
        QTRY_VERIFY(closing.isNull());
    }

    // No import yet: the cards of the folder, newest first, named from the archive an earlier
    // import left (R1, R2) or from the file name (R3); their menu; the cards of this run alone.
    void beforeImport_tilesFromFolderAndArchive()
    {
        const std::vector<Qso> log = distinctQsos(3);
        Harness h;
        QVERIFY(testsupport::writeAll(h.cardOf(log[0]), jpegBytes(QSize(40, 30), Qt::red)));
        QVERIFY(testsupport::writeAll(h.cardOf(log[2]), jpegBytes(QSize(40, 30), Qt::green)));
        ConfirmationArchive archive;
        const QList<QByteArray> lines = DemoData::inboxAdif({ log[0], log[1] }).split('\n');
        for (const QByteArray &line : lines.mid(6)) // after the six header lines
            archive.addInboxLine(QByteArrayView(line.trimmed()), QDate(2026, 12, 1));
        QCOMPARE(archive.size(), 2);
        archive.write(archivePathFor(h.folder), u"R1ABC"_s);

        auto *item = h.main->findChild<QAction *>(u"galleryAction"_s);
        h.main->show();
        QVERIFY(QTest::qWaitForWindowActive(h.main));
        h.grid = h.main->accountTab(0).grid;
        QTRY_VERIFY(item->isEnabled());
        GalleryWindow *g = h.openGallery();
        QVERIFY(g);
        QTRY_VERIFY(!g->loadingShelf());
        GalleryModel *m = g->model();
        QCOMPARE(tileCalls(m), (QStringList { u"R3AB"_s, u"R1AB"_s }));
        QCOMPARE(m->data(m->index(1), GalleryModel::BandModeRole).toString(), u"20M  SSB"_s);
        QCOMPARE(m->data(m->index(1), Qt::ToolTipRole).toString(), u"TNX QSO 1"_s);
        QCOMPARE(m->data(m->index(0), GalleryModel::BandModeRole).toString(), QString());
        QCOMPARE(m->data(m->index(0), GalleryModel::WhenRole).toString(), u"01.05.2016 12:00"_s);
        QCOMPARE(g->findChild<QLabel *>(u"countLabel"_s)->text(), u"Карточек: 2"_s);
        g->view()->askNow();
        QTRY_COMPARE(g->cache()->state(h.cardOf(log[2])), ThumbnailCache::State::Ready);

        // The viewer on the first tile steps to the second and stops there.
        {
            g->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(g));
            g->view()->setCurrentIndex(m->index(0));
            g->view()->setFocus();
            QStringList captions;
            ModalAnswer answer([&](QDialog *d) {
                captions << d->windowTitle();
                for (Qt::Key key : { Qt::Key_Right, Qt::Key_Right, Qt::Key_Left }) {
                    QTest::keyClick(d, key);
                    captions << d->windowTitle();
                }
                d->reject();
            });
            QTest::keyClick(g->view(), Qt::Key_Return);
            QCOMPARE(captions,
                (QStringList { u"R3AB (01.05.2016 12:00)"_s, u"R1AB (01.05.2016 10:00)"_s,
                    u"R1AB (01.05.2016 10:00)"_s, u"R3AB (01.05.2016 12:00)"_s }));
        }

        // The tile's menu: the system's viewer, the folder, the call sign.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
        QMenu *menu = g->tileMenu(1);
        part<QAction>(*menu, "openExternallyAction")->trigger();
        part<QAction>(*menu, "openFolderAction")->trigger();
        part<QAction>(*menu, "copyCallAction")->trigger();
        delete menu;
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QCOMPARE(catcher.urls,
            (QList<QUrl> { QUrl::fromLocalFile(h.cardOf(log[0])), QUrl::fromLocalFile(h.folder) }));
        QCOMPARE(QGuiApplication::clipboard()->text(), u"R1AB"_s);

        // Only the cards this run of the program stored.
        h.main->newCards().note(h.cardOf(log[2]));
        QVERIFY(m->data(m->index(0), GalleryModel::NewRole).toBool());
        QVERIFY(!m->data(m->index(1), GalleryModel::NewRole).toBool());
        g->onlyNewBox()->setChecked(true);
        QCOMPARE(tileCalls(m), QStringList { u"R3AB"_s });
        QCOMPARE(g->findChild<QLabel *>(u"countLabel"_s)->text(), u"Карточек: 1"_s);
        QVERIFY(h.messages.isEmpty());
    }

    // Cards copied in by hand with odd names are tiles as any other, also one whose name holds
    // a line break (not on Windows, whose names cannot hold one).
    void beforeImport_oddNamesAreTiles()
    {
        Harness h;
        QStringList names { u"R1 AB_201605011000.jpg"_s, u"R2AB_201605011100.jpg"_s };
#ifndef Q_OS_WIN
        names << u"R3\nAB_201605011200.jpg"_s << u"R4AB\n_201605011300.jpg"_s;
#endif
        for (const QString &name : names)
            QVERIFY(testsupport::writeAll(
                h.folder + QDir::separator() + name, jpegBytes(QSize(40, 30), Qt::red)));
        h.main->show();
        QVERIFY(QTest::qWaitForWindowActive(h.main));
        h.grid = h.main->accountTab(0).grid;
        GalleryWindow *g = h.openGallery();
        QVERIFY(g);
        QTRY_VERIFY(!g->loadingShelf());
        QTRY_COMPARE(g->model()->rowCount(), int(names.size()));
        QCOMPARE(g->findChild<QLabel *>(u"countLabel"_s)->text(), u"Карточек: %1"_s.arg(names.size()));
        g->view()->askNow();
        for (int tile = 0; tile < g->model()->rowCount(); ++tile)
            QTRY_COMPARE(g->cache()->state(g->model()->pathAt(tile)), ThumbnailCache::State::Ready);
        QVERIFY(h.messages.isEmpty());
    }

    // A card that cannot be read shows so; mended in the folder (a good copy put in its place),
    // its tile shows the card, seen by the folder's watch or when the user comes back to the
    // gallery.
    void aMendedCardIsShownAgain_data()
    {
        QTest::addColumn<bool>("byWatch");
        QTest::newRow("the folder's watch") << true;
        QTest::newRow("back in the gallery") << false;
    }
    void aMendedCardIsShownAgain()
    {
        QFETCH(bool, byWatch);
        Harness h;
        const QString card = h.folder + QDir::separator() + u"R1AB_201605011000.jpg"_s;
        QVERIFY(testsupport::writeAll(card, "not a picture"));
        h.main->show();
        QVERIFY(QTest::qWaitForWindowActive(h.main));
        h.grid = h.main->accountTab(0).grid;
        GalleryWindow *g = h.openGallery();
        QVERIFY(g);
        QTRY_COMPARE(g->model()->rowCount(), 1);
        g->view()->askNow();
        QTRY_COMPARE(g->cache()->state(card), ThumbnailCache::State::Failed);

        if (byWatch) {
            const QString copy = h.folder + QDir::separator() + u"copy.tmp"_s;
            QVERIFY(testsupport::writeAll(copy, jpegBytes(QSize(40, 30), Qt::red)));
            QVERIFY(QFile::remove(card));
            QVERIFY(QFile::rename(copy, card));
        } else {
            QVERIFY(testsupport::writeAll(card, jpegBytes(QSize(40, 30), Qt::red)));
            h.main->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(h.main));
            g->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(g));
        }
        QTRY_VERIFY((g->view()->askNow(), g->cache()->state(card) == ThumbnailCache::State::Ready));
        QVERIFY(h.messages.isEmpty());
    }

    // A right click on a row gives the same menu as a tile.
    void rowMenuCopiesTheCallSign()
    {
        const std::vector<Qso> log = distinctQsos(2);
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"),
            FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_s)));
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(DemoData::inboxAdif(log)));
        Harness h;
        QVERIFY(h.showAndImport());
        const QRect second = h.grid->visualRect(h.grid->logModel()->index(1, LogCol::Band));
        Q_EMIT h.grid->customContextMenuRequested(second.center());
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = h.main->findChild<QMenu *>(u"cardMenu"_s)));
        QVERIFY(!part<QAction>(*menu, "openCardAction")->isEnabled()); // no card fetched yet
        part<QAction>(*menu, "copyCallAction")->trigger();
        menu->close();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"R2AB"_s);
        QCOMPARE(h.grid->currentId(), RowId(1));
    }

    void galleryClosesWithItsGrid()
    {
        const std::vector<Qso> log = distinctQsos(1);
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"),
            FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_s)));
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(DemoData::inboxAdif(log)));
        Harness h;
        QVERIFY(testsupport::writeAll(h.cardOf(log[0]), jpegBytes(QSize(40, 30), Qt::red)));
        QVERIFY(h.showAndImport());
        QPointer<GalleryWindow> g = h.openGallery();
        QVERIFY(g);
        // The accounts dialog rebuilds every tab; the gallery's grid goes with them.
        ModalAnswer cancel([](QDialog *d) { d->reject(); });
        part<QAction>(*h.main, "accountsAction")->trigger();
        QTRY_VERIFY(g.isNull());
    }

private:
    FakeService m_fake;
};

QTEST_MAIN(TestGalleryWindow)
#include "tst_gallerywindow.moc"
