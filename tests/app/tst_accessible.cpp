// SPDX-License-Identifier: GPL-3.0-or-later
// Every window and dialog of the program as a screen reader finds it, through Qt's
// accessibility interfaces (so the test runs wherever the tests run, under Wine too): no
// focusable object without a name, no label whose field does not read as it, none of the
// program's own widgets left a nameless filler.
#include "app/AppWindows.h"
#include "app/MainWindow.h"
#include "common/Messages.h"
#include "config/AccountsDialog.h"
#include "gallery/GalleryView.h"
#include "gallery/GalleryWindow.h"
#include "gallery/ThumbnailCache.h"
#include "info/AboutWindow.h"
#include "info/DescriptionWindow.h"
#include "log/CardFile.h"
#include "view/CardViewer.h"
#include "view/LogGrid.h"

#include "DemoData.h"
#include "FakeService.h"
#include "TestSupport.h"
#include "WindowParts.h"

#include <QAccessible>
#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Opens the program's windows against a fake service and collects what a screen reader would miss
// in them. initTestCase prepares an ini file with one account, a log of three contacts and one
// stored card. For each row everyWindowReadsWhole creates a fresh AppWindows, loads the log, shows
// the chosen window and checks it twice: walk follows the tree of accessible interfaces,
// checkWidgets goes through the QWidget children. Both append to one list, so a failure reports
// the faults of the whole window together. walk also counts focusable objects in g_focusables,
// which the test resets beforehand.
constexpr int WaitMs = 20000;

// Encodes a plain one-colour picture in memory; it gives the stored card real JPEG content, so
// that the viewer has something to decode.
QByteArray jpegBytes(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 90);
    return bytes;
}

// Names an object for a fault message: its class, then its own object name or, failing that, its
// parent's. An interface without a QObject behind it shows as "?".
QString describe(QAccessibleInterface *iface)
{
    QObject *o = iface->object();
    QString where = o ? QString::fromLatin1(o->metaObject()->className()) : u"?"_s;
    if (o && !o->objectName().isEmpty())
        where += u" \""_s + o->objectName() + u'"';
    else if (o && o->parent())
        where += u" in \""_s + o->parent()->objectName() + u'"';
    return u"%1 (role %2)"_s.arg(where).arg(int(iface->role()));
}

// What a screen reader would find wrong in the tree under `iface`.
int g_focusables = 0;

// Depth first. An invisible object ends its branch, so nothing below it is judged, and the depth
// limit of 40 stops the recursion should a tree refer back to itself.
void walk(QAccessibleInterface *iface, QStringList &faults, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 40)
        return;
    const QAccessible::State state = iface->state();
    if (state.invisible)
        return;
    g_focusables += state.focusable ? 1 : 0;
    if (state.focusable && iface->text(QAccessible::Name).trimmed().isEmpty())
        faults << u"focusable without a name: "_s + describe(iface);
    // The table's own name has been checked above by now. Headers are reached through the cells of
    // row 0, so an empty table has none checked; the test loads a log first for that reason. A
    // table of one column may leave its header nameless.
    if (QAccessibleTableInterface *table = iface->tableInterface()) {
        // A table is walked through its headers and its first row, not cell by cell.
        if (table->rowCount() > 0) {
            for (int c = 0; c < table->columnCount(); ++c) {
                QAccessibleInterface *cell = table->cellAt(0, c);
                if (!cell || !cell->tableCellInterface())
                    continue;
                for (QAccessibleInterface *header : cell->tableCellInterface()->columnHeaderCells())
                    if (header->text(QAccessible::Name).trimmed().isEmpty() && table->columnCount() > 1)
                        faults << u"column %1 of %2 without a header name"_s.arg(c).arg(describe(iface));
            }
        }
        // Without this return the loop below would visit every cell as a child.
        return;
    }
    for (int i = 0; i < iface->childCount(); ++i)
        walk(iface->child(i), faults, depth + 1);
}

// Covers what walk cannot tell from the interfaces alone: whether a label's text matches the name
// of its buddy, and whether a widget the program paints itself has an interface of its own.
void checkWidgets(QWidget *window, QStringList &faults)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        QWidget *field = label->buddy();
        if (!field || label->isHidden())
            continue;
        // A compound field passes the focus to an inner widget, and that one is what gets read
        // aloud.
        if (field->focusProxy())
            field = field->focusProxy();
        // The caption as read aloud: no mnemonic, no closing colon.
        QString caption = QString(label->text()).remove(u'&').trimmed();
        // With the mnemonic already removed, "&Call:" ends up as "Call".
        if (caption.endsWith(u':'))
            caption.chop(1);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(field);
        const QString name = iface->text(QAccessible::Name).trimmed();
        // Qt names a combo box by its item on Linux and lets the label relation name it there.
        bool related = false;
        // Looks for this very label among the objects that the field's interface reports as its
        // labels; finding it is accepted even when the name differs from the caption.
        for (const auto &[other, relation] : iface->relations(QAccessible::Label))
            related = related || other->object() == label;
        if (name != caption && !related)
            faults << u"the field of \"%1\" reads as \"%2\""_s.arg(caption, name);
    }
    // The program's own leaf widgets paint what they show: a filler says nothing of it.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        const QString cls = QString::fromLatin1(w->metaObject()->className());
        // className() gives the nearest class with Q_OBJECT, so a subclass without the macro goes
        // by its Qt base and is not counted as own. The object name cardPicture brings in one
        // widget whatever its class.
        const bool own = !cls.startsWith(u'Q') || w->objectName() == u"cardPicture"_s;
        // Widgets with child widgets are left out as containers. isVisibleTo asks whether the
        // widget would show along with the window.
        if (!own || !w->isVisibleTo(window) || !w->findChildren<QWidget *>().isEmpty())
            continue;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
        // Client is the role Qt's default interface gives a bare QWidget, so it means that no
        // specific interface was supplied.
        if (!iface || iface->role() == QAccessible::Client
            || iface->text(QAccessible::Name).trimmed().isEmpty())
            faults << u"own widget without an interface: "_s + cls + u' ' + w->objectName();
    }
}

} // namespace

class TestAccessible : public QObject
{
    Q_OBJECT

    FakeService m_fake;
    // Holds the ini file and the card folder, and removes them when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_ini, m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any row creates its AppWindows, so that the address of the fake is in place
        // from the start.
        qputenv("QUORVANE_SERVICE_URL", m_fake.baseUrl().toLatin1());
        setMessageSink([](MessageKind, const QString &) {});
        QVERIFY(m_dir.isValid());
        m_ini = m_dir.filePath(u"quorvane.ini"_s);
        m_folder = m_dir.filePath(u"cards/R1ABC"_s);
        QDir().mkpath(m_folder);
        const QDate today = QDate::currentDate();
        const auto ymd = [](const QDate &d) { return d.toString(u"yyyyMMdd"_s); };
        // The four values go in through one arg() call, which replaces them in a single pass: a
        // "%1" inside a path would not be expanded again.
        testsupport::writeAll(m_ini,
            (u"[Common]\r\nStorage=%1\r\nRecommend=0\r\nAutonamed=1\r\nUnique=0\r\nHints=1\r\n"
             "Quality=75\r\nTimeout=100\r\n\r\n[R1ABC]\r\nPassword=pw\r\nFrom=%2\r\nUntil=%3\r\n"
             "Last=\r\nStorage=%4\r\n\r\n"_s)
                .arg(m_dir.path(), ymd(today.addYears(-1)), ymd(today.addYears(1)), m_folder)
                .toUtf8());
        // Gives R1AB, R2AB and R3AB at 10:00, 11:00 and 12:00 on the same day.
        std::vector<DemoData::Qso> log;
        for (int i = 0; i < 3; ++i) {
            DemoData::Qso q;
            q.call = u"R%1AB"_s.arg(i + 1);
            q.qso = QDateTime(QDate(2016, 5, 1), QTime(10 + i, 0));
            q.band = u"20M"_s;
            q.mode = u"SSB"_s;
            q.rst = u"59"_s;
            log.push_back(q);
        }
        // Loading takes two answers: the inbox page that names log.adi, then the file itself.
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"),
            FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_s)));
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(DemoData::inboxAdif(log)));
        // Only the first contact gets a card. Its path comes from CardFile, so it follows the
        // program's own naming; the viewer row counts on exactly one .jpg here.
        QVERIFY(
            testsupport::writeAll(CardFile::filePath(m_folder, log[0].call, CardFile::qsoStamp(log[0].qso)),
                jpegBytes(QSize(120, 80))));
    }
    void cleanupTestCase() { setMessageSink({}); }

    void everyWindowReadsWhole_data()
    {
        QTest::addColumn<QString>("window");
        for (const char *w : { "main", "accounts", "about", "description", "viewer", "gallery" })
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void everyWindowReadsWhole()
    {
        QFETCH(QString, window);
        AppWindows windows(m_ini);
        MainWindow *main = windows.mainWindow.get();
        main->show();
        QVERIFY(QTest::qWaitForWindowActive(main));
        LogGrid *grid = main->accountTab(0).grid;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_A, Qt::AltModifier); // the log, so the grid has rows
        // A null operation means that the job of the first account has ended. It would also be
        // null had the key started nothing, which the check for shown rows catches.
        QVERIFY(QTest::qWaitFor([&] { return main->operationOf(0) == nullptr; }, WaitMs));
        QVERIFY(grid->logModel()->shownCount() > 0);

        // The "main" row matches no branch below and keeps this value.
        QWidget *shown = main;
        if (window == u"accounts"_s) {
            main->accountsDialog()->setAccounts(Settings {});
            shown = main->accountsDialog();
        } else if (window == u"about"_s) {
            shown = main->aboutWindow();
        } else if (window == u"description"_s) {
            shown = main->descriptionWindow();
        } else if (window == u"viewer"_s) {
            const QStringList cards = QDir(m_folder).entryList({ u"*.jpg"_s }, QDir::Files);
            // Stops the row here, since first() must not be called on an empty list.
            QCOMPARE(cards.size(), 1);
            main->cardViewer()->setCardPath(QDir(m_folder).filePath(cards.first()));
            main->cardViewer()->setWindowTitle(u"R1AB (01.05.2016 10:00)"_s);
            shown = main->cardViewer();
        } else if (window == u"gallery"_s) {
            auto *item = main->findChild<QAction *>(u"galleryAction"_s);
            // trigger() does nothing on a disabled action, so wait until it can be used.
            QVERIFY(QTest::qWaitFor([item] { return item->isEnabled(); }, WaitMs));
            item->trigger();
            shown = main->gallery();
            QVERIFY(shown);
        }
        if (shown != main) {
            shown->show();
            QVERIFY(QTest::qWaitForWindowExposed(shown));
        }

        QStringList faults;
        // Queried once the window is on screen: an unshown one reports itself invisible, and walk
        // would return at once without a fault.
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(shown);
        QVERIFY(root);
        QVERIFY(!root->text(QAccessible::Name).isEmpty());
        // The counter is global and would otherwise still hold the previous row's count.
        g_focusables = 0;
        walk(root, faults);
        QVERIFY(g_focusables > 0); // the walk reached the controls
        checkWidgets(shown, faults);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
        if (shown != main)
            shown->close();
    }
};

QTEST_MAIN(TestAccessible)
#include "tst_accessible.moc"
