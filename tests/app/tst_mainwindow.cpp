// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the user drives it: settings file in, tabs and menu, commands through their
// shortcuts (the focus in a grid), the import and the card run against the fake service,
// settings file out.
#include "app/AppWindows.h"
#include "app/MainWindow.h"
#include "app/WindowHandover.h"
#include "cards/CardRun.h"
#include "cards/NewCards.h"
#include "common/DateText.h"
#include "common/Job.h"
#include "common/Messages.h"
#include "config/AccountsDialog.h"
#include "info/AboutWindow.h"
#include "info/DescriptionWindow.h"
#include "log/CardFile.h"
#include "log/ImportOperation.h"
#include "view/CardViewer.h"
#include "view/LogGrid.h"
#include "view/LogGridFactory.h"
#include "view/StatusWidgets.h"

#include "DemoData.h"
#include "FakeService.h"
#include "ModalAnswer.h"
#include "TestSupport.h"
#include "WindowParts.h"
#include "version.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <functional>
#include <future>
#include <memory>

using namespace Qt::StringLiterals;

using DemoData::Qso;

// Presses real keys and clicks in a MainWindow and checks what the user would see or find on disk:
// labels, marks, messages, requests and files. A test first gives the shared m_fake its answers,
// then builds a Harness, which writes a settings file, creates the card folders, catches the
// messages and makes the windows from that file. Next it shows the window, presses the keys and
// waits for the background work to end before it compares. The order matters: card files that
// should count as stored must exist before the import, because the import decides the marks from
// them. The helpers reduce a grid to a short text or list, such as "NYY", so that one comparison
// covers its rows.
Q_DECLARE_METATYPE(FakeAnswer)

namespace {

// Upper limit in milliseconds for waiting on background work. The waits return as soon as their
// condition holds, so a large value costs time only when a test is about to fail.
constexpr int WaitMs = 20000;

// An account as the settings file of a test holds it.
struct IniAccount
{
    // Serves three more purposes in Harness: it is the section name in the settings file, the name
    // of the card folder and, by default, the tail of the password. Two accounts of one harness
    // therefore need different logins.
    QString login;
    QString from; // "yyyymmdd" or empty
    // Same form as `from`. Both left empty stand for an account without a validity period, for
    // which "Получить (все)" is disabled.
    QString until;
    // Date of the last card download, in the same form. "Получить (новые)" asks for what came
    // since this date, and a card run that reaches its end replaces it with today's.
    QString last;
    // The default lets the tests write an account as four values. Since empty means "pw-<login>",
    // a stored password that is really empty cannot be expressed here.
    QString password = {}; // as stored; empty: "pw-<login>"
};

// Gives the date form of the settings file and of ADIF: 1 May 2016 becomes "20160501". An invalid
// date gives an empty string.
QString ymd(const QDate &d)
{
    return d.toString(u"yyyyMMdd"_s);
}

// A verified account: its validity period runs from a year ago to a year ahead.
IniAccount verified(const QString &login, const QString &last = {})
{
    // Counted from today and not written as fixed dates, so that today lies inside the period on
    // whatever day the tests run.
    const QDate today = QDate::currentDate();
    return { login, ymd(today.addYears(-1)), ymd(today.addYears(1)), last };
}

// Only the call, the time and the mode differ between tests. The fixed band, report and grid show
// up again in the expected line of csvExportBesideCardFolder (20M, 59, KO85), so a change here has
// to be made there too.
Qso qso(
    const QString &call, const QDateTime &when, const QString &mode = u"SSB"_s, const QString &submode = {})
{
    Qso q;
    q.call = call;
    q.qso = when;
    q.band = u"20M"_s;
    q.mode = mode;
    q.submode = submode;
    q.rst = u"59"_s;
    q.grid = u"KO85"_s;
    return q;
}

// n confirmations of distinct call signs, an hour apart.
std::vector<Qso> distinctQsos(int n)
{
    std::vector<Qso> out;
    const QDateTime base(QDate(2016, 5, 1), QTime(10, 0));
    // The numbers in the calls start at 1: i = 0 gives R1AB at 10:00 on 1 May 2016, i = 2 gives
    // R3AB at 12:00, and i = 14 is the first to fall on 2 May. Tests spell out these calls and
    // times, and importError also counts on the second record still having the date 20160501.
    for (int i = 0; i < n; ++i)
        out.push_back(qso(u"R%1AB"_s.arg(i + 1), base.addSecs(qint64(i) * 3600)));
    return out;
}

// Makes a picture of one colour, encoded in memory. The size of 40 by 30 is what the tests look
// for in the viewer and in the stored file.
QByteArray jpegBytes(QColor colour)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    // The buffer writes straight into `bytes`, so the array is complete once save() returns and
    // must live at least as long as the buffer.
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 90);
    return bytes;
}

QByteArray pngBytes()
{
    QImage img(40, 30, QImage::Format_ARGB32);
    // Alpha 128 makes the picture half transparent, which a JPEG cannot hold. The card run that
    // stores this picture as a JPEG therefore has a real conversion to do.
    img.fill(QColor(0, 128, 0, 128));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes;
}

// The inbox page and the inbox file, whoever asks.
void serveLog(FakeService &fake, const QByteArray &adif, int fileDelayMs = 0)
{
    // An import makes two requests: first for this page, then for the file that the page links to.
    // Tests that count requests expect 2 for one complete import.
    fake.setAnswer(
        FakeRoute::prefix("/qslcard/DownloadInbox.cfm"), FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_s)));
    // Only the file is held back, not the page. A delay of 300 ms, say, keeps an import running
    // long enough for a test to press further keys meanwhile.
    fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(adif).delayed(fileDelayMs));
}

// The card page of one call sign points at `imagePath`, which serves `image`.
void serveCard(FakeService &fake, const QString &call, const QString &imagePath, const QByteArray &image)
{
    // The closing '&' ends the value: without it the text for R1AB would also be the beginning of
    // the one for R1ABC, and one card could answer for another. The call goes in as it is, without
    // escaping, so it should consist of letters and digits.
    fake.setAnswer(
        FakeRoute::prefix("/qslcard/GeteQSL.cfm").withQuery("CallsignFrom=" + call.toLatin1() + '&'),
        FakeAnswer::ok(DemoData::cardPage(imagePath)));
    fake.setAnswer(imagePath.toLatin1(), FakeAnswer::ok(image));
}

// Compares the path without the query, so requests for the cards of different call signs are
// counted together. The count starts afresh with each test, because init() clears the record.
int requestsTo(const FakeService &fake, const QByteArray &path)
{
    int n = 0;
    for (const FakeRequest &r : fake.requests())
        n += r.path == path ? 1 : 0;
    return n;
}

// The mark texts of the shown rows, top to bottom.
QString marks(const LogGrid *grid)
{
    // One character per row: "Y" is marked for download, "N" is not marked, "?" is a row whose
    // card the run could not get or store. The text follows the current filter and sorting. The
    // blank row of an empty grid has an empty mark and adds nothing, so an empty text alone does
    // not tell an empty grid from a filter that hides everything.
    QString out;
    const LogModel *m = grid->logModel();
    for (int r = 0; r < m->shownCount(); ++r)
        out += m->cell(m->idAt(r), LogCol::Mark);
    return out;
}

QStringList calls(const LogGrid *grid)
{
    // Here the two cases differ: a grid without a log gives a list holding one empty string, for
    // its blank row, while a filter that lets nothing through gives an empty list.
    QStringList out;
    const LogModel *m = grid->logModel();
    for (int r = 0; r < m->shownCount(); ++r)
        out << m->cell(m->idAt(r), LogCol::Call);
    return out;
}

// The main window and the five others, built from a settings file as start-up builds them.
class Harness
{
public:
    // `iniFolder`: where the settings file lies, when not in the harness's own folder.
    explicit Harness(const QList<IniAccount> &accounts, int timeout = 100, bool unique = true,
        const QString &iniName = u"quorvane.ini"_s, const QString &iniFolder = {})
    {
        // The folder of the cards stays `dir` in both cases; only the settings file can be placed
        // elsewhere, for example on a small disk that a test fills up.
        iniPath = iniFolder.isEmpty() ? dir.filePath(iniName) : iniFolder + u'/' + iniName;
        // The values come back in the tests through the window: Unique=1 as a checked "Уникальные
        // позывные", Hints=0 as hints switched off, Timeout=100 as a cardTimeoutMs of 100.
        QString ini = u"[Common]\r\nStorage=%1\r\nRecommend=0\r\nAutonamed=1\r\nUnique=%2\r\nHints=0\r\n"
                      "Quality=75\r\nTimeout=%3\r\n\r\n"_s.arg(dir.path())
                          .arg(unique ? 1 : 0)
                          .arg(timeout);
        for (const IniAccount &a : accounts) {
            // The six values are passed in one call, which fills the places in a single pass, so a
            // "%2" inside a password or a path would not be replaced in turn. The places follow
            // the order of the arguments and not of the text: the password is the sixth argument
            // and stands second in the section.
            ini += u"[%1]\r\nPassword=%6\r\nFrom=%2\r\nUntil=%3\r\nLast=%4\r\nStorage=%5\r\n\r\n"_s.arg(
                a.login, a.from, a.until, a.last, cardFolder(a.login),
                a.password.isEmpty() ? u"pw-"_s + a.login : a.password);
            // Made here so that a test can put card files into the folder before its first import,
            // which then gives those rows "N".
            QDir().mkpath(cardFolder(a.login));
        }
        // The result is not checked on purpose: settingsFileKeptAsItIs puts a folder at this path,
        // the write fails, and the constructor still has to go on and build the windows.
        testsupport::writeAll(iniPath, ini.toUtf8());

        // Set before the windows are made, so that what start-up has to say is caught as well. The
        // function keeps `this`, so the harness must stay where it is and must take the sink out
        // again at its end.
        setMessageSink([this](MessageKind kind, const QString &text) { messages.append({ kind, text }); });
        windows = std::make_unique<AppWindows>(iniPath);
        // Only borrowed: `windows` owns the main window, and this pointer is not to be used after
        // windows.reset().
        main = windows->mainWindow.get();
    }

    ~Harness()
    {
        // The windows go first, while the sink and `messages` still exist, so a message sent
        // during their end has somewhere to land. Only then is the sink removed, because it points
        // into this object.
        windows.reset();
        setMessageSink({});
    }

    // Shows the window (the first showing builds the tabs) and makes it the active one.
    bool show()
    {
        main->show();
        // Shortcuts work only in the active window, so a key sent before this wait is over could
        // be lost. False means that the window did not become active in time, and the caller's
        // QVERIFY ends the test there.
        return QTest::qWaitForWindowActive(main);
    }

    // Back to the main window after a modal one (the test platform does not return by itself).
    bool activate()
    {
        main->activateWindow();
        return QTest::qWaitForWindowActive(main);
    }

    // The program puts two files beside this folder, not into it: the archive "<folder>.adi" and
    // the export "<folder>.csv". For R1ABC these are cards/R1ABC.adi and cards/R1ABC.csv, which is
    // how the tests find them.
    QString cardFolder(const QString &login) const { return dir.filePath(u"cards/"_s + login); }

    // Asks the window each time. The accounts dialog, even a cancelled one, makes the tabs be
    // built again, so a pointer kept from before it no longer belongs to the grid on show.
    LogGrid *grid(int i) const { return main->accountTab(i).grid; }

    // Focus into grid i (its tab made current): the shortcuts must work from there.
    LogGrid *focusGrid(int i)
    {
        // The tab comes first: a grid on a hidden page does not get the focus at once, and the key
        // would go to another widget.
        part<QTabWidget>(*main, "tabs")->setCurrentIndex(i);
        LogGrid *g = grid(i);
        g->setFocus();
        return g;
    }

    bool idle(int i) const
    {
        // The wait lets events run, and that is what delivers the results of the background work
        // to the window. It is true at once when nothing is running, so it shows that the account
        // is free, not that a command was carried out or succeeded.
        return QTest::qWaitFor([&] { return main->operationOf(i) == nullptr; }, WaitMs);
    }

    // "Получить (все)" (Alt+A) on account i, to its end.
    bool import(int i)
    {
        // Leaves tab i current. The result is true for an import that failed or was refused as
        // well, because it only says that the account is idle again; callers look at the rows, the
        // counters and the messages to learn how it went.
        QTest::keyClick(focusGrid(i), Qt::Key_A, Qt::AltModifier);
        return idle(i);
    }

    // Keeps the order in which the messages came. Comparing the list with an empty one proves that
    // no message of this kind was given, whatever others there were.
    QStringList texts(MessageKind kind) const
    {
        QStringList out;
        for (const auto &m : messages)
            if (m.first == kind)
                out << m.second;
        return out;
    }

    // Declared first and therefore destroyed last: the folder goes only after the windows that
    // work with the files in it.
    QTemporaryDir dir;
    QString iniPath;
    std::unique_ptr<AppWindows> windows;
    MainWindow *main = nullptr;
    // What the user would have read in message boxes, oldest first. Tests with two phases clear it
    // in between, so that the second phase can be compared by itself.
    QList<QPair<MessageKind, QString>> messages;
};

} // namespace

// QTest runs the private slots in the order of their declaration. A slot whose name ends in _data
// fills a table, and the slot of the same name without that ending runs once for each row. Every
// run builds its own Harness; only m_fake is shared.
class TestMainWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once, before the first test. The standard folders are switched to Qt's test locations
    // so that the user's own files are left alone, and the locale is fixed because expected texts
    // such as "01.05.2016 10:00" would otherwise depend on the machine.
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // Has to be set before the first harness makes its windows, so that their requests go to
        // m_fake. The fake service is a member and so exists already at this point.
        qputenv("QUORVANE_SERVICE_URL", m_fake.baseUrl().toLatin1());
    }

    // Runs before each test and before each row of a data table. Without it an answer set by one
    // test could serve the next, and request counts would include those of earlier tests.
    void init()
    {
        m_fake.clearAnswers();
        m_fake.clearRecord();
    }

    void startUpBuildsOneTabPerAccount()
    {
        // The middle account has no dates, which shows that an account gets its tab whether or not
        // it has a validity period.
        Harness h({ verified(u"R1ABC"_s), { u"UA9XYZ"_s, {}, {}, {} }, verified(u"K1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;

        QCOMPARE(w.windowTitle(),
            u"Quorvane "_s + QStringLiteral(QUORVANE_PRODUCT_VERSION)
                + u" - Пакетная загрузка изображений eQSL-карточек"_s);
        QCOMPARE(part<QTabWidget>(w, "tabs")->count(), 3);
        const QStringList logins { u"R1ABC"_s, u"UA9XYZ"_s, u"K1ABC"_s };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(part<QTabWidget>(w, "tabs")->tabText(i), logins[i]);
            QCOMPARE(part<QTabWidget>(w, "tabs")->widget(i)->objectName(), u"accountTab%1"_s.arg(i));
            QCOMPARE(h.grid(i)->objectName(), u"Grid%1"_s.arg(i));
            QCOMPARE(calls(h.grid(i)), QStringList { QString() }); // one empty row
        }
        QCOMPARE(part<QTabWidget>(w, "tabs")->currentIndex(), 0);
        // tabField gathers one field from each tab into a list, so a single comparison covers the
        // three accounts. Zero records and rows go with an empty counter pane below and not with
        // "0 / 0".
        QCOMPARE(tabField(w, &AccountTab::recordsRead), std::vector<int>(3, 0));
        QCOMPARE(tabField(w, &AccountTab::rowsMade), std::vector<int>(3, 0));
        QCOMPARE(tabField(w, &AccountTab::filterText), std::vector<QString>(3));
        QCOMPARE(part<QLabel>(w, "countPane")->text(), QString());
        QCOMPARE(part<QLabel>(w, "filterPane")->text(), QString());
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), 0);
        QCOMPARE(part<QProgressBar>(w, "progressBar")->value(), 0);
        QVERIFY(!part<QAction>(w, "fetchCardsAction")->isEnabled());
        QVERIFY(h.messages.isEmpty());
    }

    void menuItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::newRow("downloadAllAction")
            << u"downloadAllAction"_s << u"Журнал"_s << u"Получить (все)"_s << QKeySequence(u"Alt+A"_s);
        QTest::newRow("downloadNewAction")
            << u"downloadNewAction"_s << u"Журнал"_s << u"Получить (новые)"_s << QKeySequence(u"Alt+N"_s);
        // The menu named here is the submenu "Показывать в таблице". The test compares the title
        // of the menu that directly holds the item, so the name of the menu above it would not
        // match.
        QTest::newRow("showFailedAction") << u"showFailedAction"_s << u"Показывать в таблице"_s
                                          << u"Ошибочные"_s << QKeySequence(u"Ctrl+E"_s);
        // An empty key sequence is an expectation too: the export items must have no shortcut.
        QTest::newRow("saveCsvAction")
            << u"saveCsvAction"_s << u"Журнал"_s << u"Сохранить в формате CSV"_s << QKeySequence();
        QTest::newRow("saveAdifAction")
            << u"saveAdifAction"_s << u"Журнал"_s << u"Сохранить в формате ADIF"_s << QKeySequence();
        QTest::newRow("exitAction") << u"exitAction"_s << u"Журнал"_s << u"Выход"_s
                                    << QKeySequence(u"Alt+X"_s);
        QTest::newRow("fetchCardsAction") << u"fetchCardsAction"_s << u"Карточки"_s
                                          << u"Получить изображения"_s << QKeySequence(u"Alt+I"_s);
        QTest::newRow("unmarkAllAction")
            << u"unmarkAllAction"_s << u"Карточки"_s << u"Снять все отметки"_s << QKeySequence(u"Ctrl+Del"_s);
        QTest::newRow("showCardAction")
            << u"showCardAction"_s << u"Карточки"_s << u"Отобразить текущую"_s << QKeySequence(Qt::Key_Enter);
        QTest::newRow("accountsAction") << u"accountsAction"_s << u"Настройки"_s
                                        << u"Подключения к eQSL.cc..."_s << QKeySequence(u"Shift+K"_s);
        QTest::newRow("uniqueCallsAction") << u"uniqueCallsAction"_s << u"Настройки"_s
                                           << u"Уникальные позывные"_s << QKeySequence(u"Shift+C"_s);
        QTest::newRow("aboutAction") << u"aboutAction"_s << u"Справка"_s << u"О программе..."_s
                                     << QKeySequence(u"Alt+F1"_s);
        QTest::newRow("descriptionAction")
            << u"descriptionAction"_s << u"Справка"_s << u"Описание..."_s << QKeySequence(u"Ctrl+F1"_s);
    }

    void menuItems()
    {
        QFETCH(QString, name);
        QFETCH(QString, menu);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, shortcut);
        // No account is needed, because the menu is the same without one.
        Harness h({});
        QVERIFY(h.show());
        auto *item = h.main->findChild<QAction *>(name);
        QVERIFY(item);
        QCOMPARE(item->text(), caption);
        QCOMPARE(item->shortcut(), shortcut);
        // The menu is found by asking each one whether it contains the item. If an item stood in
        // two menus, the last one found would be compared.
        QMenu *owner = nullptr;
        for (QMenu *m : h.main->findChildren<QMenu *>())
            if (m->actions().contains(item))
                owner = m;
        QVERIFY(owner);
        QCOMPARE(owner->title(), menu);
    }

    void showItemReadsEnterAndTakesBothKeys()
    {
        Harness h({});
        QVERIFY(h.show());
        // shortcut() gives the first of an action's keys, and that is the one written beside the
        // menu item. Qt has separate codes for the main Return key and the keypad Enter, so both
        // must be listed; the keypad code comes first because it reads "Enter".
        QCOMPARE(part<QAction>(*h.main, "showCardAction")->shortcut().toString(QKeySequence::NativeText),
            u"Enter"_s);
        const QList<QKeySequence> keys = part<QAction>(*h.main, "showCardAction")->shortcuts();
        QVERIFY(keys.contains(QKeySequence(Qt::Key_Return)));
        QVERIFY(keys.contains(QKeySequence(Qt::Key_Enter)));
    }

    void menuBarAndHiddenStop()
    {
        Harness h({});
        QVERIFY(h.show());
        QStringList titles;
        for (QAction *a : h.main->menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList { u"Журнал"_s, u"Карточки"_s, u"Настройки"_s, u"Справка"_s }));
        // The stop command is an action of the window with a key but stands in no menu, which the
        // loop below checks menu by menu. Ctrl+C has to work although nothing in the menus shows
        // it.
        QCOMPARE(part<QAction>(*h.main, "stopAction")->text(), u"Прервать загрузку"_s);
        QCOMPARE(part<QAction>(*h.main, "stopAction")->shortcut(), QKeySequence(u"Ctrl+C"_s));
        for (QMenu *m : h.main->findChildren<QMenu *>())
            QVERIFY2(!m->actions().contains(part<QAction>(*h.main, "stopAction")), qPrintable(m->title()));
        // The check marks reflect the settings file that the harness wrote, with Unique=1 and
        // Hints=0.
        QVERIFY(part<QAction>(*h.main, "uniqueCallsAction")->isCheckable()
            && part<QAction>(*h.main, "uniqueCallsAction")->isChecked());
        QVERIFY(part<QAction>(*h.main, "hintsAction")->isCheckable()
            && !part<QAction>(*h.main, "hintsAction")->isChecked());
    }

    void loadAllFollowsAccountVerified()
    {
        Harness h({ verified(u"R1ABC"_s), { u"UA9XYZ"_s, {}, {}, {} }, verified(u"K1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        // The tabs are visited in the order 0, 1, 2, 1. The return to the account without dates
        // shows that the item is switched off again after it was on, and not only at the first
        // visit.
        const QList<bool> expected { true, false, true, false };
        const QList<int> tabs { 0, 1, 2, 1 };
        for (int k = 0; k < tabs.size(); ++k) {
            part<QTabWidget>(w, "tabs")->setCurrentIndex(tabs[k]);
            QCOMPARE(part<QAction>(w, "downloadAllAction")->isEnabled(), expected[k]);
            QVERIFY(part<QAction>(w, "downloadNewAction")->isEnabled());
        }
    }

    void countersAfterImport()
    {
        // 95 call signs, then 25 repeats of them in small letters: 120 records, 95 rows.
        std::vector<Qso> log = distinctQsos(95);
        // The repeats differ in the case of the letters and lie 30 days later, so a row is saved
        // only if calls are compared without regard to case and to the date of the contact.
        for (int i = 0; i < 25; ++i) {
            Qso again = log[size_t(i)];
            again.call = again.call.toLower();
            again.qso = again.qso.addDays(30);
            log.push_back(again);
        }
        serveLog(m_fake, DemoData::inboxAdif(log));
        Harness h({ verified(u"R1ABC"_s), verified(u"K1ABC"_s) });
        // A file at the place of R2AB's card, written before the import. The content does not
        // matter, since its existence alone turns the mark to "N"; hence "YN" and then 93 times
        // "Y", 95 marks in all.
        QVERIFY(testsupport::writeAll(
            CardFile::filePath(h.cardFolder(u"R1ABC"_s), log[1].call, CardFile::qsoStamp(log[1].qso)), "x"));
        QVERIFY(h.show());
        MainWindow &w = *h.main;

        QVERIFY(h.import(0));
        // Rows made, then records read: 95 / 120.
        QCOMPARE(part<QLabel>(w, "countPane")->text(), u"95 / 120"_s);
        QVERIFY(part<QAction>(w, "fetchCardsAction")->isEnabled());
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), 1);
        QCOMPARE(part<QProgressBar>(w, "progressBar")->value(), 0);
        QCOMPARE(h.grid(0)->logModel()->shownCount(), 95);
        // The first of several records of a station gives the row its text: R1AB stays in capitals
        // although r1ab followed it in the log.
        QCOMPARE(calls(h.grid(0)).mid(0, 2), (QStringList { u"R1AB"_s, u"R2AB"_s }));
        QCOMPARE(marks(h.grid(0)), u"YN"_s + QString(93, u'Y'));
        QVERIFY(h.messages.isEmpty());

        // The counters, the meter and the menu belong to the tab shown. The second account has no
        // log yet, so they are empty there and come back with the first tab.
        part<QTabWidget>(w, "tabs")->setCurrentIndex(1);
        QCOMPARE(part<QLabel>(w, "countPane")->text(), QString());
        QVERIFY(!part<QAction>(w, "fetchCardsAction")->isEnabled());
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), 0);
        part<QTabWidget>(w, "tabs")->setCurrentIndex(0);
        QCOMPARE(part<QLabel>(w, "countPane")->text(), u"95 / 120"_s);

        // "Уникальные позывные" off: the next import makes a row of every record.
        QTest::keyClick(h.focusGrid(0), Qt::Key_C, Qt::ShiftModifier);
        QVERIFY(!w.settings().common.uniqueCalls);
        // The switch does not change the grid by itself; it takes effect with this import, where
        // each of the 120 records gets a row.
        QVERIFY(h.import(0));
        QCOMPARE(part<QLabel>(w, "countPane")->text(), u"120 / 120"_s);
    }

    // The keys act on the log shown: after the start, after an import and after a change of
    // tab the grid has the focus, so Ctrl+End reaches the last row at once.
    void keysReachTheGridShown()
    {
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(60)));
        Harness h({ verified(u"R1ABC"_s), verified(u"K1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QCOMPARE(QApplication::focusWidget(), h.grid(0));
        QVERIFY(h.import(0));
        QCOMPARE(QApplication::focusWidget(), h.grid(0));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End, Qt::ControlModifier);
        // Sixty rows are counted from 0, so the last one is 59.
        QCOMPARE(h.grid(0)->currentIndex().row(), 59);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier); // the next tab
        QCOMPARE(part<QTabWidget>(w, "tabs")->currentIndex(), 1);
        QCOMPARE(QApplication::focusWidget(), h.grid(1));
        // The tab bar takes no focus, so changing the tab by mouse or key cannot leave the keys
        // with the bar in place of the grid.
        QCOMPARE(part<QTabWidget>(w, "tabs")->tabBar()->focusPolicy(), Qt::NoFocus);
    }

    // "00000 / 20000" at 200,000 rows: the pane grows for counters that do not fit.
    void counterPaneShowsSixDigitCounts()
    {
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        // The counters are written directly into the tab, which saves an import of 200,000
        // records. refreshForCurrentTab() is what brings changed fields to the panes, so it has to
        // follow each change.
        w.accountTab(0).recordsRead = 200000;
        w.accountTab(0).rowsMade = 199999;
        w.refreshForCurrentTab();
        QCOMPARE(part<QLabel>(w, "countPane")->text(), u"199999 / 200000"_s);
        // The text must be narrower than the inside of the pane, frame excluded, or the last
        // digits would be cut off.
        QVERIFY(part<QLabel>(w, "countPane")->contentsRect().width()
            > part<QLabel>(w, "countPane")
                  ->fontMetrics()
                  .horizontalAdvance(part<QLabel>(w, "countPane")->text()));
        w.accountTab(0).recordsRead = 120;
        w.accountTab(0).rowsMade = 95;
        w.refreshForCurrentTab();
        QCOMPARE(part<QLabel>(w, "countPane")->text(), u"95 / 120"_s);
        // Back to short counters, the pane returns to its usual 85 pixels: it does not keep the
        // greater width once it has grown.
        QCOMPARE(part<QLabel>(w, "countPane")->width(), 85);
    }

    void menuStateFollowsCurrentRow()
    {
        const std::vector<Qso> log = distinctQsos(3);
        serveLog(m_fake, DemoData::inboxAdif(log));
        Harness h({ verified(u"R1ABC"_s) });
        // Only the first card is on disk, so the import gives "NYY": one row that can be shown and
        // two that can be fetched.
        QVERIFY(testsupport::writeAll(
            CardFile::filePath(h.cardFolder(u"R1ABC"_s), log[0].call, CardFile::qsoStamp(log[0].qso)), "x"));
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0));
        LogGrid *grid = h.focusGrid(0);
        QCOMPARE(marks(grid), u"NYY"_s);

        // Row 1 is current after the import: a stored card.
        QCOMPARE(grid->currentIndex().row(), 0);
        QVERIFY(part<QAction>(w, "showCardAction")->isEnabled());
        QVERIFY(part<QAction>(w, "markAction")->isEnabled());
        QVERIFY(!part<QAction>(w, "unmarkAction")->isEnabled());

        // The arrow key moves the current row and the menu has to follow. On a marked row there is
        // no card to show and nothing left to mark, so only "unmark" is enabled.
        QTest::keyClick(grid, Qt::Key_Down); // a marked row
        QCOMPARE(grid->currentIndex().row(), 1);
        QVERIFY(!part<QAction>(w, "showCardAction")->isEnabled());
        QVERIFY(!part<QAction>(w, "markAction")->isEnabled());
        QVERIFY(part<QAction>(w, "unmarkAction")->isEnabled());

        QTest::keyClick(grid, Qt::Key_Up);
        QVERIFY(part<QAction>(w, "showCardAction")->isEnabled());
        QVERIFY(part<QAction>(w, "markAction")->isEnabled());
        QVERIFY(!part<QAction>(w, "unmarkAction")->isEnabled());

        // On the marked second row, a click on the check box of the marked third row: it reads
        // "N", becomes the current row, and the menu describes it.
        QTest::keyClick(grid, Qt::Key_Down);
        QVERIFY(part<QAction>(w, "unmarkAction")->isEnabled());
        // The centre of the cell in the Mark column, in the coordinates of the viewport, which is
        // why the click goes to the viewport and not to the grid.
        const QPoint box = grid->visualRect(grid->model()->index(2, LogCol::Mark)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, box);
        QCOMPARE(marks(grid), u"NYN"_s);
        QCOMPARE(grid->currentIndex().row(), 2);
        QVERIFY(part<QAction>(w, "markAction")->isEnabled());
        QVERIFY(!part<QAction>(w, "unmarkAction")->isEnabled());
        // The command is enabled by the mark "N" and not by a look at the disk: this row was
        // unmarked by hand and has no card file. Enter then finds that out and says so.
        QVERIFY(part<QAction>(w, "showCardAction")->isEnabled());
        // The call-sign cell is current, so Enter does what the enabled command promises: the
        // card is not on disk, which it says.
        QCOMPARE(grid->currentIndex().column(), int(LogCol::Call));
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(h.messages.size(), 1);
        QVERIFY(h.messages[0].second.startsWith(u"Изображение карточки отсутствует"_s));
    }

    // A real double click on a check box: press, release, press, double click, release.
    void doubleClickOnMark_keepsTheMark_data()
    {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<bool>("filtered");
        // The four rows combine sorting and filter because both change which row lies under a
        // given position. A click that worked with positions in place of row ids could pass "as
        // loaded" and fail in the others.
        QTest::newRow("as loaded") << false << false;
        QTest::newRow("sorted by call, descending") << true << false;
        QTest::newRow("filter: not marked") << false << true;
        QTest::newRow("sorted and filtered") << true << true;
    }
    void doubleClickOnMark_keepsTheMark()
    {
        QFETCH(bool, sorted);
        QFETCH(bool, filtered);
        const std::vector<Qso> log = distinctQsos(4);
        serveLog(m_fake, DemoData::inboxAdif(log));
        Harness h({ verified(u"R1ABC"_s) });
        // Cards for R1AB and R3AB, so the import marks the rows "NYNY". The files are real
        // pictures, so a card opened by mistake could really be shown.
        for (int k : { 0, 2 })
            QVERIFY(testsupport::writeAll(CardFile::filePath(h.cardFolder(u"R1ABC"_s), log[size_t(k)].call,
                                              CardFile::qsoStamp(log[size_t(k)].qso)),
                jpegBytes(Qt::red)));
        QVERIFY(h.show());
        QVERIFY(h.import(0));
        LogGrid *grid = h.focusGrid(0);
        LogModel *m = grid->logModel();
        if (sorted)
            m->clickSort(LogCol::Call);
        if (filtered)
            QTest::keyClick(grid, Qt::Key_U, Qt::ControlModifier);

        // Both kinds of row are tried, because the two clicks must cancel each other from either
        // side: "N" to "Y" and back, and "Y" to "N" and back.
        for (const QString &call : { u"R3AB"_s, u"R2AB"_s }) { // a stored row ("N"), then a marked one
            // The row is looked up by its call sign, since sorting and the filter move it. From
            // here on the test keeps the id, which stays the same while positions change; -1 means
            // that the row is not shown.
            RowId id = -1;
            for (int r = 0; r < m->shownCount(); ++r)
                if (m->cell(m->idAt(r), LogCol::Call) == call)
                    id = m->idAt(r);
            if (id < 0) {
                QVERIFY(filtered); // the marked row is not shown under the filter
                continue;
            }
            const QString before = m->cell(id, LogCol::Mark);
            const QPoint box = grid->visualRect(m->index(m->shownRowOf(id), LogCol::Mark)).center();
            QWidget *vp = grid->viewport();
            // Nothing should open here. If a dialog did, it would be closed at once so that the
            // test does not hang, and `seen` would then fail the comparison below.
            ModalAnswer none([](QDialog *d) { d->reject(); });
            // Each event is built and delivered at once by sendEvent, so the sequence is exactly
            // the one listed, with no pause in between. The last argument is the state of the
            // buttons after the event, which is why a release passes none.
            auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
                QMouseEvent e(type, box, vp->mapToGlobal(box), Qt::LeftButton, buttons, Qt::NoModifier);
                QApplication::sendEvent(vp, &e);
            };
            send(QEvent::MouseButtonPress, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
            send(QEvent::MouseButtonPress, Qt::LeftButton);
            send(QEvent::MouseButtonDblClick, Qt::LeftButton);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
            // Two clicks are two changes and leave the mark as it was. If the double-click event
            // counted as one more change, the mark would be turned; if it opened the card,
            // `none.seen` would be set.
            QCOMPARE(m->cell(id, LogCol::Mark), before);
            QCOMPARE(grid->currentId(), id);
            // The call-sign cell becomes the current one, not the check box, so that Enter then
            // acts on the row.
            QCOMPARE(grid->currentIndex().column(), int(LogCol::Call));
            QCOMPARE(none.seen, nullptr);
            QVERIFY(h.messages.isEmpty());
        }
    }

    // An import that fails after some rows reached the grid: the counters and the menu describe
    // those rows.
    void importFailingLate_describesTheRowsShown()
    {
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(3)));
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        // Runs the real import, which delivers its three rows, and throws only afterwards. The
        // text of the exception is what the user gets as the error message.
        w.setImportRunner([](ServiceClient &client, const ImportParams &params,
                              const ImportEvents &events) -> ImportOutcome {
            runImport(client, params, events);
            throw std::runtime_error("Нет места на диске");
        });
        QVERIFY(h.import(0));
        QCOMPARE(h.grid(0)->logModel()->shownCount(), 3);
        // Rows that arrived before the failure stay, so the counters say "3 / 3" and fetching
        // cards is allowed, as after an import that went well.
        QCOMPARE(part<QLabel>(w, "countPane")->text(), u"3 / 3"_s);
        QVERIFY(part<QAction>(w, "fetchCardsAction")->isEnabled());
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), 1);
        QCOMPARE(h.texts(MessageKind::Error), QStringList { u"Нет места на диске"_s });
    }

    void helpCommandsFromInsideGrid_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("window");
        QTest::newRow("Alt+F1") << int(Qt::Key_F1) << int(Qt::AltModifier) << u"AboutWindow"_s;
        QTest::newRow("Ctrl+F1") << int(Qt::Key_F1) << int(Qt::ControlModifier) << u"DescriptionWindow"_s;
    }

    void helpCommandsFromInsideGrid()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, window);
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        // Has to exist before the key is sent: the command opens a modal dialog, and keyClick does
        // not return until that dialog has been closed. `seen` stays null if no dialog appeared.
        ModalAnswer close([](QDialog *d) { d->reject(); });
        QTest::keyClick(h.focusGrid(0), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(close.seen);
        QCOMPARE(QString::fromLatin1(close.seen->metaObject()->className()), window);

        // Shift+F1 switches the hints.
        QVERIFY(h.activate());
        // The setting in memory changes together with the check mark; both start switched off
        // because the harness writes Hints=0.
        QTest::keyClick(h.grid(0), Qt::Key_F1, Qt::ShiftModifier);
        QVERIFY(part<QAction>(*h.main, "hintsAction")->isChecked());
        QVERIFY(h.main->settings().common.showHints);
    }

    // The dialogs nobody sees at start-up are made when first opened, never before the first
    // frame, and then kept: a second opening shows the same window, so it keeps its state.
    void dialogsMadeWhenFirstOpenedThenKept_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("window");
        QTest::newRow("about") << int(Qt::Key_F1) << int(Qt::AltModifier) << u"AboutWindow"_s;
        QTest::newRow("description") << int(Qt::Key_F1) << int(Qt::ControlModifier) << u"DescriptionWindow"_s;
        QTest::newRow("accounts") << int(Qt::Key_K) << int(Qt::ShiftModifier) << u"AccountsDialog"_s;
    }
    void dialogsMadeWhenFirstOpenedThenKept()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, window);
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        // Counts the dialogs of the wanted class among the children of the main window. The names
        // are compared exactly, and a dialog without the main window as an ancestor would not be
        // counted.
        const auto made = [&] {
            int n = 0;
            for (const QDialog *d : h.main->findChildren<QDialog *>())
                n += QString::fromLatin1(d->metaObject()->className()) == window;
            return n;
        };
        QCOMPARE(made(), 0);
        QList<QWidget *> seen;
        // The same key twice. The same pointer both times, together with a count of 1 at the end,
        // rules out a second dialog made beside the first as well as one made anew for each
        // showing.
        for (int showing = 0; showing < 2; ++showing) {
            QVERIFY(h.activate());
            ModalAnswer close([](QDialog *d) { d->reject(); });
            QTest::keyClick(h.focusGrid(0), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            QVERIFY(close.seen);
            QCOMPARE(QString::fromLatin1(close.seen->metaObject()->className()), window);
            QCOMPARE(close.seen->parentWidget(), static_cast<QWidget *>(h.main));
            seen << close.seen;
        }
        QCOMPARE(seen[1], seen[0]);
        QCOMPARE(made(), 1);
    }

    // A first start, with no account: where the tabs would be, the hint names the menu item (and
    // its key) that adds one; a cancelled dialog leaves it, an account added makes it go.
    void firstStart_hintUntilAnAccountExists()
    {
        Harness h({});
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        auto *hint = part<QLabel>(w, "accountHint");
        auto *tabs = part<QTabWidget>(w, "tabs");
        QVERIFY(hint->isVisible());
        QVERIFY(!tabs->isVisible());
        // The text names the menu, the item and its key, so it has to change together with any of
        // them.
        QCOMPARE(hint->text(), u"Добавьте учетную запись: Настройки → Подключения к eQSL.cc... (Shift+K)"_s);
        {
            // The block ends this answerer before the next one is made, so that each dialog is
            // answered by only one of them.
            ModalAnswer cancel([](QDialog *d) { d->reject(); });
            // Without an account there is no grid to hold the focus, so the key goes to the window
            // itself.
            QTest::keyClick(&w, Qt::Key_K, Qt::ShiftModifier);
            QCOMPARE(cancel.seen, static_cast<QWidget *>(w.accountsDialog()));
        }
        QVERIFY(hint->isVisible());
        QCOMPARE(tabs->count(), 0);
        {
            // Fills in the fields and then presses two buttons: the first puts the account into
            // the dialog's list, the second saves and closes. The tab appears only after the
            // dialog is closed.
            ModalAnswer add([](QDialog *d) {
                part<QLineEdit>(*d, "loginEdit")->setText(u"R1ABC"_s);
                part<QLineEdit>(*d, "passwordEdit")->setText(u"secret"_s);
                part<QPushButton>(*d, "addButton")->click();
                part<QPushButton>(*d, "saveButton")->click();
            });
            QVERIFY(h.activate());
            QTest::keyClick(&w, Qt::Key_K, Qt::ShiftModifier);
            QVERIFY(add.seen);
        }
        QCOMPARE(tabs->count(), 1);
        QVERIFY(tabs->isVisible());
        QVERIFY(!hint->isVisible());
    }

    void cancelledAccountsDialogEmptiesEveryGrid()
    {
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(4)));
        Harness h({ verified(u"R1ABC"_s), verified(u"K1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0));
        QVERIFY(h.import(1));
        // Leaves the second tab current and filtered, so that the checks below can tell a reset
        // from a state that was empty all along.
        QTest::keyClick(h.focusGrid(1), Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(part<QLabel>(w, "filterPane")->text(), u"Фильтр: отмеченные"_s);

        ModalAnswer cancel([](QDialog *d) { d->reject(); });
        QTest::keyClick(h.grid(1), Qt::Key_K, Qt::ShiftModifier);
        QCOMPARE(cancel.seen, static_cast<QWidget *>(w.accountsDialog()));

        QCOMPARE(part<QTabWidget>(w, "tabs")->count(), 2);
        QCOMPARE(part<QTabWidget>(w, "tabs")->tabText(1), u"K1ABC"_s);
        // The dialog was opened from tab 1 and the window is back on tab 0: even after a cancel
        // the tabs are built again, which loses the logs, the counters and the filters of both
        // accounts.
        QCOMPARE(part<QTabWidget>(w, "tabs")->currentIndex(), 0);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(calls(h.grid(i)), QStringList { QString() });
        QCOMPARE(tabField(w, &AccountTab::recordsRead), std::vector<int>(2, 0));
        QCOMPARE(tabField(w, &AccountTab::rowsMade), std::vector<int>(2, 0));
        QCOMPARE(tabField(w, &AccountTab::filterText), std::vector<QString>(2));
        QCOMPARE(part<QLabel>(w, "countPane")->text(), QString());
        QCOMPARE(part<QLabel>(w, "filterPane")->text(), QString());
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), 0);
        QVERIFY(!part<QAction>(w, "fetchCardsAction")->isEnabled());
        part<QTabWidget>(w, "tabs")->setCurrentIndex(1);
        // The new grid itself stands on "all", not just the text in the pane. Otherwise a filter
        // nobody can see would hide rows of the next import.
        QCOMPARE(h.grid(1)->logModel()->filter(), MarkFilter::All);
    }

    // Every command key reaches the window while a grid has the focus.
    void shortcutsFromInsideGrid_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("row"); // current row before the key
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("shownMarks");
        QTest::addColumn<QString>("filterText");
        // The log stands at "NYY" before each key. Ctrl+M hides the first row and leaves "YY",
        // Ctrl+U leaves only "N", and Ctrl+E leaves nothing, since no row has failed.
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << 0 << u"showAllAction"_s << u"NYY"_s << QString();
        QTest::newRow("Ctrl+M") << int(Qt::Key_M) << ctrl << 0 << u"showMarkedAction"_s << u"YY"_s
                                << u"Фильтр: отмеченные"_s;
        QTest::newRow("Ctrl+U") << int(Qt::Key_U) << ctrl << 0 << u"showUnmarkedAction"_s << u"N"_s
                                << u"Фильтр: не отмеченные"_s;
        QTest::newRow("Ctrl+E") << int(Qt::Key_E) << ctrl << 0 << u"showFailedAction"_s << QString()
                                << u"Фильтр: ошибочные"_s;
        // Ins is tried on row 0, the only unmarked one, because the command is disabled on a
        // marked row and would not be triggered there. For the same reason Del is tried on a
        // marked row, the last one.
        QTest::newRow("Ins") << int(Qt::Key_Insert) << none << 0 << u"markAction"_s << u"YYY"_s << QString();
        QTest::newRow("Del") << int(Qt::Key_Delete) << none << 2 << u"unmarkAction"_s << u"NYN"_s
                             << QString();
        QTest::newRow("Ctrl+Ins") << int(Qt::Key_Insert) << ctrl << 0 << u"markAllAction"_s << u"YYY"_s
                                  << QString();
        QTest::newRow("Ctrl+Del") << int(Qt::Key_Delete) << ctrl << 0 << u"unmarkAllAction"_s << u"NNN"_s
                                  << QString();
        // No job is running, so the command is triggered but changes nothing and gives no message.
        QTest::newRow("Ctrl+C") << int(Qt::Key_C) << ctrl << 1 << u"stopAction"_s << u"NYY"_s << QString();
    }

    void shortcutsFromInsideGrid()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, row);
        QFETCH(QString, action);
        QFETCH(QString, shownMarks);
        QFETCH(QString, filterText);
        const std::vector<Qso> log = distinctQsos(3);
        serveLog(m_fake, DemoData::inboxAdif(log));
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(testsupport::writeAll(
            CardFile::filePath(h.cardFolder(u"R1ABC"_s), log[0].call, CardFile::qsoStamp(log[0].qso)), "x"));
        QVERIFY(h.show());
        QVERIFY(h.import(0));
        LogGrid *grid = h.focusGrid(0);
        grid->setCurrentIndex(grid->model()->index(row, 0));
        QVERIFY(grid->hasFocus());

        auto *item = h.main->findChild<QAction *>(action);
        QVERIFY(item);
        // Exactly one trigger is expected. Zero would mean that the grid kept the key for itself,
        // as an item view does with some keys, or that two actions share it, in which case Qt
        // triggers neither.
        QSignalSpy triggered(item, &QAction::triggered);
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(marks(grid), shownMarks);
        QCOMPARE(part<QLabel>(*h.main, "filterPane")->text(), filterText);
        QVERIFY(h.messages.isEmpty());
    }

    // A second start on the same settings file: the running window comes forward, even from
    // the taskbar, and the second start learns that it did. One on other settings reaches no
    // window (and then says why, as before). The name itself holds no path.
    void secondStartBringsTheWindowForward()
    {
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        WindowHandover handover(h.iniPath);
        QVERIFY(handover.listen());
        // The connection is what turns a request from another start into a window coming forward;
        // the handover by itself only passes the request on.
        connect(&handover, &WindowHandover::comeForwardRequested, h.main, &MainWindow::comeForward);
        h.main->showMinimized();
        QTRY_VERIFY(h.main->isMinimized());

        // The second start is a process of its own that waits for the answer: a thread here.
        const auto secondStart = [](const QString &settingsPath) {
            // The caller waits for an answer that the event loop of this thread has to give.
            // Called directly here, it would block that very loop and could not be answered.
            return std::async(std::launch::async,
                [settingsPath] { return WindowHandover::askToComeForward(settingsPath); });
        };
        // Looks without waiting whether the thread has finished. QTRY_VERIFY runs events between
        // two looks, and the request is answered in that time.
        const auto done = [](std::future<bool> &f) {
            return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        // Asks for settings that no window holds. The answer is false and the window stays
        // minimized, so a request reaches only the window of the same settings file.
        std::future<bool> other = secondStart(h.dir.filePath(u"other.ini"_s));
        QTRY_VERIFY(done(other));
        QVERIFY(!other.get());
        QVERIFY(h.main->isMinimized());

        QVERIFY(QDir().mkpath(h.dir.filePath(u"sub"_s)));
        // Another spelling of the same file. The folder "sub" is created first, because the way
        // through "sub/.." leads somewhere only if it exists. Both spellings must give one name,
        // or a second window could open on the same settings.
        const QString samePath = h.dir.filePath(u"sub/../quorvane.ini"_s);
        QCOMPARE(WindowHandover::serverName(samePath), WindowHandover::serverName(h.iniPath));
        QVERIFY(!QFileInfo(WindowHandover::serverName(samePath)).fileName().contains(u"quorvane.ini"_s));
        std::future<bool> same = secondStart(samePath);
        QTRY_VERIFY(done(same));
        QVERIFY(same.get());
        QVERIFY(!h.main->isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(h.main));

#ifdef Q_OS_UNIX
        // A window that ended without closing its name (a crash) left the socket's file behind:
        // the next window (which holds the settings lock) takes the name over.
        const QString otherPath = h.dir.filePath(u"other.ini"_s);
        const QString stale = WindowHandover::serverName(otherPath);
        const QString staleFolder = QFileInfo(stale).path();
        if (!QFileInfo(staleFolder).isDir()) { // not the runtime folder: the user's own beside the lock
            QVERIFY(QDir().mkdir(staleFolder));
            // Only the owner may enter the folder, since whoever reaches the socket could talk to
            // the window.
            QVERIFY(QFile::setPermissions(
                staleFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
        // A plain empty file stands in for the socket file left behind. listen() must still
        // succeed with the name already taken on disk.
        QVERIFY(testsupport::writeAll(stale, ""));
        WindowHandover next(otherPath);
        QVERIFY2(next.listen(), qPrintable(next.failureText()));
#endif
        QVERIFY(h.messages.isEmpty());
    }

    // A column dragged in one tab moves in every tab; the tabs that the accounts dialog builds
    // again keep the order, and dragging it back brings every tab back.
    void columnOrderIsOneForAllTabs()
    {
        Harness h({ verified(u"R1ABC"_s), verified(u"K1ABC"_s) });
        QVERIFY(h.show());
        const auto first = [&h](int tab) { return h.grid(tab)->horizontalHeader()->logicalIndex(0); };
        // moveSection counts visual positions. LogCol::Mode can serve as one here because the
        // columns still stand in their own order.
        h.grid(0)->horizontalHeader()->moveSection(LogCol::Mode, 0);
        QCOMPARE(first(0), int(LogCol::Mode));
        QCOMPARE(first(1), int(LogCol::Mode));

        {
            ModalAnswer cancel([](QDialog *d) { d->reject(); });
            // Cancelled, but the tabs are built again all the same, so the order must come from
            // somewhere other than the old headers.
            part<QAction>(*h.main, "accountsAction")->trigger();
            QVERIFY(cancel.seen);
        }
        QCOMPARE(first(0), int(LogCol::Mode));
        QCOMPARE(first(1), int(LogCol::Mode));

        // Moves in the other tab this time: the Mode column goes from position 0 back to its own,
        // which puts Call first again in both tabs.
        h.grid(1)->horizontalHeader()->moveSection(0, LogCol::Mode);
        QCOMPARE(first(0), int(LogCol::Call));
        QCOMPARE(h.grid(0)->horizontalHeader()->logicalIndex(LogCol::Mode), int(LogCol::Mode));
    }

    void enterShowsStoredCard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter (keypad)") << int(Qt::Key_Enter);
    }
    void enterShowsStoredCard()
    {
        QFETCH(int, key);
        const std::vector<Qso> log = distinctQsos(2);
        serveLog(m_fake, DemoData::inboxAdif(log));
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(testsupport::writeAll(
            CardFile::filePath(h.cardFolder(u"R1ABC"_s), log[0].call, CardFile::qsoStamp(log[0].qso)),
            jpegBytes(Qt::red)));
        QVERIFY(h.show());
        QVERIFY(h.import(0));
        LogGrid *grid = h.focusGrid(0);

        QString caption;
        QImage shown;
        {
            // The caption and the picture are read while the dialog is still open, since they are
            // wanted as the user sees them.
            ModalAnswer close([&](QDialog *d) {
                caption = d->windowTitle();
                shown = h.main->cardViewer()->picture();
                d->reject();
            });
            // The keypad key also carries the keypad modifier, as the real key does. A shortcut
            // that matched only without it would pass a simpler test and fail for the user.
            QTest::keyClick(grid, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            QCOMPARE(close.seen, static_cast<QWidget *>(h.main->cardViewer()));
        }
        QCOMPARE(caption, u"R1AB (01.05.2016 10:00)"_s);
        QCOMPARE(shown.size(), QSize(40, 30));

        // A marked row: the command is disabled and nothing opens.
        QVERIFY(h.activate());
        QVERIFY(grid->hasFocus());
        QTest::keyClick(grid, Qt::Key_Down);
        QVERIFY(!part<QAction>(*h.main, "showCardAction")->isEnabled());
        // Enter on the marked row must do nothing at all: no viewer, which this object would
        // record, and no message.
        ModalAnswer none([](QDialog *d) { d->reject(); });
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(none.seen, nullptr);
        QVERIFY(h.messages.isEmpty());
    }

    void filtersStayWithTheirTab()
    {
        const std::vector<Qso> log = distinctQsos(3);
        serveLog(m_fake, DemoData::inboxAdif(log));
        Harness h({ verified(u"R1ABC"_s), verified(u"K1ABC"_s) });
        QVERIFY(testsupport::writeAll(
            CardFile::filePath(h.cardFolder(u"R1ABC"_s), log[0].call, CardFile::qsoStamp(log[0].qso)), "x"));
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0));
        QVERIFY(h.import(1));

        QTest::keyClick(h.focusGrid(0), Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(marks(h.grid(0)), u"YY"_s);
        part<QTabWidget>(w, "tabs")->setCurrentIndex(1);
        QCOMPARE(part<QLabel>(w, "filterPane")->text(), QString());
        QCOMPARE(marks(h.grid(1)), u"YYY"_s);
        QTest::keyClick(h.focusGrid(1), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(part<QLabel>(w, "filterPane")->text(), u"Фильтр: ошибочные"_s);
        QCOMPARE(h.grid(1)->logModel()->shownCount(), 0); // no failure marks: only the header

        part<QTabWidget>(w, "tabs")->setCurrentIndex(0);
        QCOMPARE(part<QLabel>(w, "filterPane")->text(), u"Фильтр: отмеченные"_s);
        QCOMPARE(marks(h.grid(0)), u"YY"_s);

        // Unmarking under "Отмеченные" keeps the row in view until the next filter command.
        LogGrid *grid = h.focusGrid(0);
        // The current row under the filter is the first marked one, R2AB, which turns to "N" and
        // stays visible. If it vanished at once, a slip could not be put right with the menu.
        // Ctrl+M applied again drops it and leaves "Y"; Ctrl+A then shows "NNY".
        QTest::keyClick(grid, Qt::Key_Delete);
        QCOMPARE(marks(grid), u"NY"_s);
        QVERIFY(part<QAction>(w, "markAction")->isEnabled());
        QVERIFY(!part<QAction>(w, "unmarkAction")->isEnabled());
        QTest::keyClick(grid, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(marks(grid), u"Y"_s);
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(marks(grid), u"NNY"_s);

        // A new import under a filter shows only the rows the filter lets through.
        QTest::keyClick(grid, Qt::Key_U, Qt::ControlModifier);
        QVERIFY(h.import(0));
        // The import makes the marks anew from the files on disk, "NYY", so unmarking R2AB by hand
        // is forgotten and the filter lets one row through.
        QCOMPARE(marks(h.grid(0)), u"N"_s);
        QCOMPARE(part<QLabel>(w, "filterPane")->text(), u"Фильтр: не отмеченные"_s);
        // The pane counts the rows made, not the rows shown, so the filter has no effect on it.
        QCOMPARE(part<QLabel>(w, "countPane")->text(), u"3 / 3"_s);
    }

    void importWithoutAnswer_data()
    {
        QTest::addColumn<FakeAnswer>("inbox");
        QTest::addColumn<FakeAnswer>("file");
        // In each row of the table one of the two answers is spoilt and the other is good, so it
        // is clear which request failed. The last row copies the good file and breaks off in the
        // middle of its body.
        const FakeAnswer page = FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_s));
        const FakeAnswer file = FakeAnswer::ok(DemoData::inboxAdif(distinctQsos(3)));
        QTest::newRow("no answer to the inbox request") << FakeAnswer::drop() << file;
        QTest::newRow("inbox page without link") << FakeAnswer::ok(DemoData::noLogEntriesPage()) << file;
        QTest::newRow("no answer to the file request") << page << FakeAnswer::drop();
        QTest::newRow("file dropped in its body")
            << page << FakeAnswer(file).failing(FakeAnswer::Fault::DropInBody);
    }

    void importWithoutAnswer()
    {
        QFETCH(FakeAnswer, inbox);
        QFETCH(FakeAnswer, file);
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(3)));
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0)); // a log in the grid before
        QCOMPARE(part<QLabel>(w, "countPane")->text(), u"3 / 3"_s);

        m_fake.clearAnswers();
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"), inbox);
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), file);
        // The import is idle again, which is all this says. The checks below show that the three
        // rows of the earlier log are gone and that, in these cases, nothing is said to the user.
        QVERIFY(h.import(0));
        QCOMPARE(calls(h.grid(0)), QStringList { QString() });
        QCOMPARE(marks(h.grid(0)), QString());
        QCOMPARE(w.accountTab(0).recordsRead, 0);
        QCOMPARE(w.accountTab(0).rowsMade, 0);
        QCOMPARE(part<QLabel>(w, "countPane")->text(), QString());
        QVERIFY(!part<QAction>(w, "fetchCardsAction")->isEnabled());
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), 0);
        QCOMPARE(part<QProgressBar>(w, "progressBar")->value(), 0);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(h.messages.isEmpty());
    }

    // An answer without the log that is not "nothing new" is said in a message; the grid is left
    // as after an import that got no answer.
    void importAnswerWithoutLog_isSaid_data()
    {
        QTest::addColumn<FakeAnswer>("inbox");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password")
            << FakeAnswer::ok(DemoData::refusedPage())
            << u"Журнал не загружен: сервер ответил \"Error: No such Username/Password found\"."_s;
        // The error page contains a link that looks like the one to a log file. The status has to
        // be looked at first, or the program would follow that link and report something else.
        QTest::newRow("inbox request: 500 with HTML")
            << FakeAnswer::withStatus(500, "Internal Server Error",
                   "<html><head><title>500</title></head><body><h1>Internal Server Error</h1>"
                   "<a href=\"downloadedfiles\">try again</a></body></html>")
            << u"Журнал не загружен: сервер ответил на запрос журнала ошибкой HTTP 500 (внутренняя ошибка сервера)."_s;
        // The message quotes the start of the answer with the tags taken out, which gives the user
        // a hint of what the server meant.
        QTest::newRow("a page without the link")
            << FakeAnswer::ok("<HTML><BODY>\r\n<H1>Scheduled maintenance</H1>\r\n</BODY></HTML>")
            << u"Ответ сервера не удалось разобрать: в нем нет ссылки на файл журнала. "
               u"Начало ответа: \"Scheduled maintenance\"."_s;
    }
    void importAnswerWithoutLog_isSaid()
    {
        QFETCH(FakeAnswer, inbox);
        QFETCH(QString, message);
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"), inbox);
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0));
        // Exactly one message: an answer without the log is reported once, in one place.
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.messages[0].first, MessageKind::Error);
        QCOMPARE(h.messages[0].second, message);
        QCOMPARE(calls(h.grid(0)), QStringList { QString() });
        QCOMPARE(part<QLabel>(w, "countPane")->text(), QString());
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), 0);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }

    void importError_data()
    {
        QTest::addColumn<bool>("newOnly");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("counters");
        QTest::addColumn<QString>("message");
        // The second of three records is bad. The first row is already in the grid and stays
        // there, and the bad record counts as read, hence one row and "1 / 2". The third is not
        // reached.
        QTest::newRow("record with a bad date")
            << false << ymd(QDate::currentDate().addYears(-1)) << QStringList { u"R1AB"_s } << u"1 / 2"_s
            << u"Неверные дата или время QSO в записи журнала (позывной R2AB): QSO_DATE \"2016AB01\""_s;
        // With neither a last date nor a start of validity there is no date to ask from. The
        // command ends before it sends anything, so the expected number of requests is 0.
        QTest::newRow("new only without validity start")
            << true << QString() << QStringList { QString() } << QString() << u"\"\" — неверная дата"_s;
    }

    void importError()
    {
        QFETCH(bool, newOnly);
        QFETCH(QString, from);
        QFETCH(QStringList, rows);
        QFETCH(QString, counters);
        QFETCH(QString, message);
        // Six header lines take the indexes 0 to 5 and the first record takes 6, so index 7 is the
        // second record. "2016AB01" has eight characters like the date it replaces, so the length
        // given in the tag stays right and only the date itself is wrong.
        QList<QByteArray> lines = DemoData::inboxAdif(distinctQsos(3)).split('\n');
        lines[7].replace(
            "<QSO_DATE:8:D>20160501", "<QSO_DATE:8:D>2016AB01"); // the second record, after six header lines
        serveLog(m_fake, lines.join('\n'));
        Harness h({ { u"R1ABC"_s, from, ymd(QDate::currentDate().addYears(1)), {} } });
        QVERIFY(h.show());
        MainWindow &w = *h.main;

        QTest::keyClick(h.focusGrid(0), newOnly ? Qt::Key_N : Qt::Key_A, Qt::AltModifier);
        QVERIFY(h.idle(0));
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.messages[0].first, MessageKind::Error);
        QVERIFY2(h.messages[0].second.contains(message), qPrintable(h.messages[0].second));
        // Two requests, for the page and for the file, when the fault lies in the log; none when
        // the date to ask from is not there.
        QCOMPARE(m_fake.requestCount(), newOnly ? 0 : 2);
        QCOMPARE(calls(h.grid(0)), rows);
        QCOMPARE(part<QLabel>(w, "countPane")->text(), counters);
        // Idle again: normal cursor, empty progress, the meter as the grid stands.
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(part<QProgressBar>(w, "progressBar")->value(), 0);
        // The meter follows the content of the grid and not the outcome: it is 1 with the one row
        // in place and 0 with an empty grid.
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), counters.isEmpty() ? 0 : 1);
        QCOMPARE(part<QTabWidget>(w, "tabs")->currentIndex(), 0);
    }

    void newOnlyAsksSince_data()
    {
        QTest::addColumn<QString>("last");
        QTest::addColumn<QByteArray>("since");
        // Without a last date the request starts from the beginning of the validity period, 1
        // March 2015; with one, the last date wins although the other is set too.
        QTest::newRow("blank last date: validity start") << QString() << QByteArray("&RcvdSince=20150301");
        QTest::newRow("last date") << u"20170415"_s << QByteArray("&RcvdSince=20170415");
    }

    void newOnlyAsksSince()
    {
        QFETCH(QString, last);
        QFETCH(QByteArray, since);
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(2)));
        Harness h({ { u"R1ABC"_s, u"20150301"_s, ymd(QDate::currentDate().addYears(1)), last } });
        QVERIFY(h.show());
        QTest::keyClick(h.focusGrid(0), Qt::Key_N, Qt::AltModifier);
        QVERIFY(h.idle(0));
        // The whole target is compared, so extra or reordered parameters would be noticed as well.
        // Index 0 is the request for the page; the one for the file comes after it.
        QCOMPARE(m_fake.requests().at(0).target,
            "/qslcard/DownloadInbox.cfm?Username=R1ABC&Password=pw-R1ABC" + since);
        QCOMPARE(part<QLabel>(*h.main, "countPane")->text(), u"2 / 2"_s);
        QVERIFY(h.messages.isEmpty());
    }

    // A sealed password that cannot be opened: the commands that need it say so and send
    // nothing; closing writes the sealed text back unchanged.
    void unreadablePassword_toldAndKeptAsStored()
    {
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(2)));
        // Has the form of a sealed password, a prefix and base64 text, but the 60 bytes were not
        // produced by sealing, so it cannot be opened.
        const QString sealed = u"qv1:"_s + QString::fromLatin1(QByteArray(60, 'x').toBase64());
        IniAccount a = verified(u"R1ABC"_s);
        a.password = sealed;
        Harness h({ a });
        QVERIFY(h.show());
        QTest::keyClick(h.focusGrid(0), Qt::Key_A, Qt::AltModifier);
        QVERIFY(h.idle(0));
        const QStringList errors = h.texts(MessageKind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(u"R1ABC"_s)
                && errors[0].contains(u"введите пароль заново"_s, Qt::CaseInsensitive),
            qPrintable(errors[0]));
        // The user is told before anything goes out: no request is made with an empty or wrong
        // password.
        QVERIFY(m_fake.requests().isEmpty());
        QVERIFY(h.main->close());
        // The stored text must survive closing. If the unreadable password were saved as an empty
        // one, the account would lose it for good, even where it could later be opened again.
        QVERIFY(
            testsupport::readAll(h.iniPath).contains(u"[R1ABC]\r\nPassword=%1\r\n"_s.arg(sealed).toLatin1()));
    }

    void importKeepsToItsAccount()
    {
        // The delay of 300 ms keeps the first import running while the two keys below are pressed.
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(5)), 300);
        Harness h({ verified(u"R1ABC"_s), verified(u"K1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        ModalAnswer noDialog([](QDialog *d) { d->reject(); });

        QTest::keyClick(h.focusGrid(0), Qt::Key_A, Qt::AltModifier);
        // Makes sure that the import really is under way; otherwise the refusals below would prove
        // nothing.
        QVERIFY(w.operationOf(0));
        QCOMPARE(w.cursor().shape(), Qt::BusyCursor);
        // While it runs: a second import of that account and the accounts dialog are refused.
        QTest::keyClick(h.grid(0), Qt::Key_A, Qt::AltModifier);
        QTest::keyClick(h.focusGrid(1), Qt::Key_K, Qt::ShiftModifier);
        QCOMPARE(noDialog.seen, nullptr);
        QCOMPARE(h.messages.size(), 2);
        // In the import's own words.
        for (const auto &m : std::as_const(h.messages))
            QCOMPARE(m.second,
                u"Идет загрузка журнала с сервера. Дождитесь ее окончания или прервите ее (Ctrl+C)."_s);
        QCOMPARE(part<QTabWidget>(w, "tabs")->count(), 2);
        QCOMPARE(part<QTabWidget>(w, "tabs")->currentIndex(), 1);

        QVERIFY(h.idle(0));
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
        // The test had gone to the second tab in the meantime. At its end the import brings its
        // own tab back to the front, and the counters shown are those of that tab.
        QCOMPARE(part<QTabWidget>(w, "tabs")->currentIndex(), 0); // the import's tab again
        QCOMPARE(h.grid(0)->logModel()->shownCount(), 5);
        QCOMPARE(calls(h.grid(1)), QStringList { QString() });
        // Each import writes to the tab it was started from, not to the current one: five records
        // for the first account, none for the second.
        QCOMPARE(tabField(w, &AccountTab::recordsRead), (std::vector<int> { 5, 0 }));
        QCOMPARE(part<QLabel>(w, "countPane")->text(), u"5 / 5"_s);
        // A refused command sends nothing, so there is one request for the page although the key
        // was pressed twice.
        QCOMPARE(requestsTo(m_fake, "/qslcard/DownloadInbox.cfm"), 1);
    }

    // Two accounts that share a card folder share its archive: while one imports, the other's
    // imports are refused in the running job's words, so only one merges into it at a time.
    void sharedCardFolder_secondJobRefused()
    {
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(3)), 300);
        Harness h({ verified(u"R1ABC"_s), verified(u"K1ABC"_s) });
        // Changed in the loaded settings and not in the file, because the harness gives each
        // account a folder of its own. It is done before the first showing, which builds the tabs
        // from these settings.
        h.main->settings().accounts[1].cardFolder = h.cardFolder(u"R1ABC"_s);
        QVERIFY(h.show());
        MainWindow &w = *h.main;

        QTest::keyClick(h.focusGrid(0), Qt::Key_A, Qt::AltModifier);
        QVERIFY(w.operationOf(0));
        QTest::keyClick(h.focusGrid(1), Qt::Key_A, Qt::AltModifier);
        QTest::keyClick(h.grid(1), Qt::Key_N, Qt::AltModifier);
        // The second account has no job, so its own state would allow an import. It is refused
        // because of the folder alone, once for Alt+A and once for Alt+N, which makes the two
        // messages below.
        QVERIFY(!w.operationOf(1));
        QCOMPARE(h.texts(MessageKind::Info),
            QStringList(
                2, u"Идет загрузка журнала с сервера. Дождитесь ее окончания или прервите ее (Ctrl+C)."_s));
        QVERIFY(h.idle(0));
        QCOMPARE(requestsTo(m_fake, "/qslcard/DownloadInbox.cfm"), 1);

        // Once it is through, the other account's import runs.
        QVERIFY(h.import(1));
        QCOMPARE(h.grid(1)->logModel()->shownCount(), 3);
    }

    void cardRunStoresMarkedCards()
    {
        const std::vector<Qso> log = distinctQsos(4);
        serveLog(m_fake, DemoData::inboxAdif(log));
        const QByteArray jpeg = jpegBytes(Qt::blue);
        // The four rows cover the possible outcomes: a JPEG, stored byte for byte; a PNG,
        // converted; a card that the service does not find; and a card stored before, which is not
        // marked and not asked for.
        serveCard(m_fake, u"R1AB"_s, u"/CFEDIT/cards/r1.jpg"_s, jpeg);
        serveCard(m_fake, u"R2AB"_s, u"/CFEDIT/cards/r2.png"_s, pngBytes());
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm").withQuery("CallsignFrom=R3AB&"),
            FakeAnswer::ok(DemoData::cardNotFoundPage()));
        Harness h({ verified(u"R1ABC"_s, u"20150301"_s) });
        const QString folder = h.cardFolder(u"R1ABC"_s);
        auto cardOf = [&](int k) {
            return CardFile::filePath(folder, log[size_t(k)].call, CardFile::qsoStamp(log[size_t(k)].qso));
        };
        QVERIFY(testsupport::writeAll(cardOf(3), "stored before"));
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0));
        LogGrid *grid = h.focusGrid(0);
        QCOMPARE(marks(grid), u"YYYN"_s);

        // A stop without a run must not be remembered, or the run started next would end after its
        // first row.
        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier); // no run yet: no effect on the next one
        QTest::keyClick(grid, Qt::Key_I, Qt::AltModifier);
        QVERIFY(w.operationOf(0));
        QCOMPARE(w.cursor().shape(), Qt::BusyCursor);
        QVERIFY(h.idle(0));

        // A fetched row loses its mark, the row whose card was not found gets "?", and the last
        // one keeps the "N" from the import.
        QCOMPARE(marks(grid), u"NN?N"_s);
        QCOMPARE(testsupport::readAll(cardOf(0)), jpeg);
        QImage converted;
        QVERIFY(converted.loadFromData(testsupport::readAll(cardOf(1)), "JPG"));
        QCOMPARE(converted.size(), QSize(40, 30));
        QVERIFY(!QFileInfo::exists(cardOf(2)));
        QCOMPARE(testsupport::readAll(cardOf(3)), QByteArray("stored before"));
        // The stored file carries the time of the contact as its modification time, not the time
        // of the download.
        QCOMPARE(QFileInfo(cardOf(0)).lastModified(), log[0].qso);
        // Three files: the two new ones and the one stored before.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3); // no temporary files left
        QCOMPARE(requestsTo(m_fake, "/qslcard/GeteQSL.cfm"), 4); // the not-found row asks twice
        // The gallery hears of the two cards this run stored, and of no other.
        QCOMPARE(w.newCards().count(), 2);
        QVERIFY(w.newCards().contains(cardOf(0)) && w.newCards().contains(cardOf(1)));

        QCOMPARE(h.texts(MessageKind::Error), QStringList());
        const QStringList info = h.texts(MessageKind::Info);
        QCOMPARE(info.size(), 1);
        QVERIFY2(info[0].startsWith(u"Загружено новых изображений eQSL-карточек: 2,\r\nзатрачено: 00:00:"_s),
            qPrintable(info[0]));
        QVERIFY(info[0].endsWith(u" сек на изображение)."_s));
        // The run reached its end, so today becomes the last date, although one card was not
        // found. From then on "Получить (новые)" asks from this day.
        QCOMPARE(w.settings().accounts[0].lastDownload, DateText::dateToText(QDate::currentDate()));
        QCOMPARE(part<QLabel>(w, "hintPane")->text(), QString());
        QCOMPARE(part<QLabel>(w, "timeoutPane")->text(), QString());
        QCOMPARE(part<QProgressBar>(w, "progressBar")->value(), 0);
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), 1);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
        QVERIFY(part<QAction>(w, "fetchCardsAction")->isEnabled());

        // The new last date reaches the settings file when the window closes.
        QVERIFY(w.close());
        // A second Settings object reads the file again, which shows what was really written and
        // not only what the window holds in memory.
        Settings back;
        back.load(h.iniPath);
        QCOMPARE(accountField(back.accounts, &Account::login), QStringList { u"R1ABC"_s });
        QCOMPARE(accountField(back.accounts, &Account::lastDownload),
            QStringList { DateText::dateToText(QDate::currentDate()) });
        QCOMPARE(accountField(back.accounts, &Account::password), QStringList { u"pw-R1ABC"_s });
    }

    // A call sign too long for a file name: its row gets "?", the rows after it are fetched, and
    // after the closing message the user is told which call sign could not be stored.
    void cardRunGoesOnPastAnUnstorableName()
    {
        const QString longCall = QString(240, u'K');
        std::vector<Qso> log = distinctQsos(2);
        // The long call goes between the two others. R1AB shows that the run was working before
        // the trouble, and R2AB that it went on after it.
        log.insert(log.begin() + 1, qso(longCall, QDateTime(QDate(2016, 5, 2), QTime(9, 0))));
        serveLog(m_fake, DemoData::inboxAdif(log));
        const QByteArray jpeg = jpegBytes(Qt::blue);
        serveCard(m_fake, u"R1AB"_s, u"/CFEDIT/cards/r1.jpg"_s, jpeg);
        serveCard(m_fake, longCall, u"/CFEDIT/cards/long.jpg"_s, jpeg);
        serveCard(m_fake, u"R2AB"_s, u"/CFEDIT/cards/r2.jpg"_s, jpeg);
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        QVERIFY(h.import(0));
        LogGrid *grid = h.focusGrid(0);
        QCOMPARE(marks(grid), u"YYY"_s);
        QTest::keyClick(grid, Qt::Key_I, Qt::AltModifier);
        QVERIFY(h.idle(0));

        QCOMPARE(marks(grid), u"N?N"_s);
        QCOMPARE(h.texts(MessageKind::Error), QStringList());
        const QStringList info = h.texts(MessageKind::Info);
        // First the closing message with two stored cards, then the list of the calls that could
        // not be stored. It is information and not an error, since the run as a whole was
        // completed.
        QCOMPARE(info.size(), 2);
        QVERIFY2(info[0].startsWith(u"Загружено новых изображений eQSL-карточек: 2,"_s), qPrintable(info[0]));
        QCOMPARE(info[1], CardRun::unstorableMessage({ longCall }));
    }

    // The run's body has ended but its result still waits in the queue when the window closes:
    // the new last date is taken before the settings are written, without a message box.
    void closeWithTheRunsResultQueued_keepsTheLastDate()
    {
        const std::vector<Qso> log = distinctQsos(1);
        serveLog(m_fake, DemoData::inboxAdif(log));
        serveCard(m_fake, u"R1AB"_s, u"/CFEDIT/cards/r1.jpg"_s, jpegBytes(Qt::blue));
        Harness h({ verified(u"R1ABC"_s, u"20150301"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0));
        QTest::keyClick(h.focusGrid(0), Qt::Key_I, Qt::AltModifier);
        Job *op = w.operationOf(0);
        QVERIFY(op);
        QElapsedTimer clock;
        clock.start();
        // Events have to run here, so that the run can hand over to the window what it needs while
        // it works. The loop stops as soon as the body has ended and therefore usually before its
        // result is delivered; the time limit keeps it from running on for good.
        while (!op->bodyEnded() && clock.elapsed() < WaitMs) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        QVERIFY(op->bodyEnded());
        // From here no event runs until the window closes (the result is almost always still
        // queued; when it is not, the check below holds all the same).
        const bool queued = op->isRunning();
        QVERIFY(w.close());
        Settings back;
        back.load(h.iniPath);
        QCOMPARE(accountField(back.accounts, &Account::lastDownload),
            QStringList { DateText::dateToText(QDate::currentDate()) });
        if (queued)
            QVERIFY(h.messages.isEmpty()); // no closing message while the window closes
    }

    // A settings file the program may not write over stays as it is: one that cannot be read
    // (here a folder at its name; permissions are tried in tst_settings) is said at the start,
    // and both kinds are said on closing, where the window's settings are not saved.
    void settingsFileKeptAsItIs_data()
    {
        QTest::addColumn<bool>("unreadable"); // else read-only
        QTest::newRow("cannot be read: a folder at its name") << true;
        QTest::newRow("made read-only, mode 0444") << false;
    }

    void settingsFileKeptAsItIs()
    {
        QFETCH(bool, unreadable);
        // A folder apart from the harness's own, declared before the harness so that it still
        // exists when the windows are closed and destroyed.
        QTemporaryDir iniFolder;
        const QString ini = iniFolder.filePath(u"quorvane.ini"_s);
        if (unreadable)
            QVERIFY(QDir().mkpath(ini)); // the harness's write then fails
        std::unique_ptr<Harness> h;
        if (unreadable) {
            h = std::make_unique<Harness>(
                QList<IniAccount> {}, 100, true, u"quorvane.ini"_s, iniFolder.path());
        } else {
            h = std::make_unique<Harness>(
                QList<IniAccount> { verified(u"R1ABC"_s) }, 100, true, u"quorvane.ini"_s, iniFolder.path());
            // Made read-only only after the harness has written the file and loaded it. The start
            // is therefore normal, and the first complaint comes on closing.
            QVERIFY(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        const QByteArray before = testsupport::readAll(ini);
        QVERIFY(h->show());
        const QString cause = u"на этом месте находится папка, а не файл"_s;
        if (unreadable) {
            QCOMPARE(h->texts(MessageKind::Error),
                QStringList { u"Файл настроек %1 не удалось прочитать: %2.\r\nОкно открыто без его учетных "
                              "записей; файл оставлен как есть и до конца работы не записывается."_s.arg(
                                  QDir::toNativeSeparators(ini), cause) });
            // Clears the message of the start, so that the list on closing has to hold exactly the
            // one about saving.
            h->messages.clear();
        } else {
            QVERIFY(h->messages.isEmpty());
        }
        QVERIFY(h->main->close());
        const QString why = unreadable
            ? u"файл не удалось прочитать (%1), поэтому он оставлен как есть"_s.arg(cause)
            : u"файл доступен только для чтения, поэтому он оставлен как есть"_s;
        QCOMPARE(h->texts(MessageKind::Error),
            QStringList { u"Настройки не сохранены в файле "_s + ini + u":\r\n"_s + why });
        // The type of the entry is compared too: the folder must still be a folder and not have
        // been replaced by a file.
        QCOMPARE(QFileInfo(ini).isDir(), unreadable);
        QCOMPARE(testsupport::readAll(ini), before);
        // Write permission is given back so that the temporary folder can be removed; Windows does
        // not delete read-only files.
        QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    }

    void cardRunStopsAfterCurrentRow()
    {
        const std::vector<Qso> log = distinctQsos(3);
        serveLog(m_fake, DemoData::inboxAdif(log));
        for (int k = 0; k < 3; ++k)
            serveCard(m_fake, log[size_t(k)].call, u"/CFEDIT/cards/%1.jpg"_s.arg(k), jpegBytes(Qt::green));
        Harness h({ verified(u"R1ABC"_s), verified(u"K1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0));
        QVERIFY(h.import(1));
        LogGrid *grid = h.focusGrid(0);

        QTest::keyClick(grid, Qt::Key_I, Qt::AltModifier);
        // While the first row is worked on: a second run is refused in the run's own words,
        QTest::keyClick(h.focusGrid(1), Qt::Key_I, Qt::AltModifier);
        QCOMPARE(h.texts(MessageKind::Info),
            QStringList { u"Идет загрузка с сервера. Дождитесь ее окончания или "
                          "прервите загрузку изображений (Ctrl+C)."_s });
        h.messages.clear();
        // then Ctrl+C from the other tab.
        QTest::keyClick(h.focusGrid(1), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(h.idle(0));

        QCOMPARE(marks(grid), u"NYY"_s);
        QCOMPARE(marks(h.grid(1)), u"YYY"_s);
        QCOMPARE(requestsTo(m_fake, "/qslcard/GeteQSL.cfm"), 1);
        QCOMPARE(grid->currentIndex().row(), 0);
        const QStringList info = h.texts(MessageKind::Info);
        QCOMPARE(info.size(), 1);
        QVERIFY2(info[0].startsWith(u"Загружено новых изображений eQSL-карточек: 1,"_s), qPrintable(info[0]));
        QCOMPARE(part<QLabel>(w, "hintPane")->text(), QString());
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), 1);
    }

    // The run walks the rows in the grid's order and its outcomes land on the rows it fetched.
    void cardRunFollowsSortedGrid()
    {
        const std::vector<Qso> log = distinctQsos(3);
        serveLog(m_fake, DemoData::inboxAdif(log));
        serveCard(m_fake, u"R1AB"_s, u"/CFEDIT/cards/r1.jpg"_s, jpegBytes(Qt::red));
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm").withQuery("CallsignFrom=R2AB&"),
            FakeAnswer::ok(DemoData::cardNotFoundPage()));
        serveCard(m_fake, u"R3AB"_s, u"/CFEDIT/cards/r3.jpg"_s, jpegBytes(Qt::red));
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        QVERIFY(h.import(0));
        LogGrid *grid = h.focusGrid(0);
        grid->logModel()->clickSort(LogCol::Call); // descending
        QCOMPARE(calls(grid), (QStringList { u"R3AB"_s, u"R2AB"_s, u"R1AB"_s }));

        QTest::keyClick(grid, Qt::Key_I, Qt::AltModifier);
        QVERIFY(h.idle(0));
        // The order is taken from the requests as the service received them. "CallsignFrom=" has
        // 13 characters, and the calls of this test have four, so the cut gives "R3AB" and so on.
        QStringList asked;
        for (const FakeRequest &r : m_fake.requests())
            if (r.path == "/qslcard/GeteQSL.cfm")
                asked << QString::fromLatin1(r.query.mid(r.query.indexOf("CallsignFrom=") + 13, 4));
        // R2AB appears twice because a card that is not found is asked for a second time before
        // the row gets its "?".
        QCOMPARE(asked, (QStringList { u"R3AB"_s, u"R2AB"_s, u"R2AB"_s, u"R1AB"_s }));
        QCOMPARE(marks(grid), u"N?N"_s);
        QCOMPARE(calls(grid), (QStringList { u"R3AB"_s, u"R2AB"_s, u"R1AB"_s }));
    }

    void cardRunEndsAtUndecodableImage()
    {
        const std::vector<Qso> log = distinctQsos(3);
        serveLog(m_fake, DemoData::inboxAdif(log));
        serveCard(m_fake, u"R1AB"_s, u"/CFEDIT/cards/r1.jpg"_s, jpegBytes(Qt::red));
        // The download succeeds but its content is no picture. Unlike a card that is not found,
        // this ends the run: the row stays "Y" and R3AB is not asked for, which leaves two
        // requests.
        serveCard(m_fake, u"R2AB"_s, u"/CFEDIT/cards/r2.jpg"_s, "no picture at all");
        serveCard(m_fake, u"R3AB"_s, u"/CFEDIT/cards/r3.jpg"_s, jpegBytes(Qt::red));
        Harness h({ verified(u"R1ABC"_s, u"20150301"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0));
        LogGrid *grid = h.focusGrid(0);
        QTest::keyClick(grid, Qt::Key_I, Qt::AltModifier);
        QVERIFY(h.idle(0));

        // The run ends at that row with the error's own text and no closing message.
        QCOMPARE(marks(grid), u"NYY"_s);
        QCOMPARE(h.texts(MessageKind::Error).size(), 1);
        QCOMPARE(h.texts(MessageKind::Info), QStringList());
        QCOMPARE(requestsTo(m_fake, "/qslcard/GeteQSL.cfm"), 2);
        // A run that broke off does not move the last date, which stays at the 1 March 2015 of the
        // settings file.
        QCOMPARE(w.settings().accounts[0].lastDownload, u"01.03.2015"_s);
        // Hidden files are listed too, so a half-written temporary file would be found beside the
        // one finished card.
        QCOMPARE(QDir(h.cardFolder(u"R1ABC"_s)).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(part<QLabel>(w, "hintPane")->text(), QString());
        QCOMPARE(part<QProgressBar>(w, "progressBar")->value(), 0);
        QCOMPARE(part<MeterWidget>(w, "meter")->value(), 1);
    }

    void cardRunWithoutMarkedRows()
    {
        const std::vector<Qso> log = distinctQsos(2);
        serveLog(m_fake, DemoData::inboxAdif(log));
        Harness h({ verified(u"R1ABC"_s, u"20150301"_s) });
        for (const Qso &q : log)
            QVERIFY(testsupport::writeAll(
                CardFile::filePath(h.cardFolder(u"R1ABC"_s), q.call, CardFile::qsoStamp(q.qso)), "x"));
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0));
        LogGrid *grid = h.focusGrid(0);
        // With both cards stored no row is marked, so this filter hides the whole log. That is the
        // situation in which the user sees nothing and needs the message.
        QTest::keyClick(grid, Qt::Key_M, Qt::ControlModifier);
        QCOMPARE(marks(grid), QString());

        QTest::keyClick(grid, Qt::Key_I, Qt::AltModifier);
        QVERIFY(h.idle(0));
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.messages[0].first, MessageKind::Info);
        QCOMPARE(h.messages[0].second, u"Не отмечено eQSL-карточек для загрузки изображений."_s);
        // The command takes the filter off, so the user can see the unmarked rows that the message
        // speaks of.
        QCOMPARE(marks(grid), u"NN"_s); // all rows shown again
        QCOMPARE(part<QLabel>(w, "filterPane")->text(), QString());
        QCOMPARE(requestsTo(m_fake, "/qslcard/GeteQSL.cfm"), 0);
        QCOMPARE(w.settings().accounts[0].lastDownload, u"01.03.2015"_s);
        QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
    }

    void closingDuringCardRun()
    {
        const std::vector<Qso> log = distinctQsos(2);
        serveLog(m_fake, DemoData::inboxAdif(log));
        // The card request is taken but gets no answer, so the run hangs at its first row until it
        // is stopped.
        m_fake.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm"), FakeAnswer::stall());
        Harness h({ verified(u"R1ABC"_s), verified(u"K1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QVERIFY(h.import(0));
        QVERIFY(h.import(1));
        LogGrid *grid = h.focusGrid(0);
        QTest::keyClick(grid, Qt::Key_I, Qt::AltModifier);
        // Waits until the request has arrived, so that the keys below surely meet a run that is
        // waiting for the network.
        QVERIFY(QTest::qWaitFor([&] { return requestsTo(m_fake, "/qslcard/GeteQSL.cfm") == 1; }, WaitMs));

        // While the run waits for its answer: no second run (on no account), no import into
        // its account, no accounts dialog.
        ModalAnswer noDialog([](QDialog *d) { d->reject(); });
        QTest::keyClick(grid, Qt::Key_I, Qt::AltModifier);
        QTest::keyClick(grid, Qt::Key_A, Qt::AltModifier);
        QTest::keyClick(grid, Qt::Key_K, Qt::ShiftModifier);
        QTest::keyClick(h.focusGrid(1), Qt::Key_I, Qt::AltModifier);
        QCOMPARE(noDialog.seen, nullptr);
        // Four refusals for the four keys: run, import and accounts dialog on the first account,
        // and a run on the second.
        QCOMPARE(h.texts(MessageKind::Info).size(), 4);
        QVERIFY(!w.operationOf(1));
        QCOMPARE(marks(grid), u"YY"_s);
        QVERIFY(w.operationOf(0));

        // The file is removed so that what is read back afterwards can only come from the closing
        // window.
        QVERIFY(QFile::remove(h.iniPath));
        QVERIFY(w.close());
        // Closing also ends the stalled run; without that the wait would last its full time and
        // fail.
        QVERIFY(h.idle(0));
        Settings back;
        back.load(h.iniPath);
        QCOMPARE(accountField(back.accounts, &Account::login), (QStringList { u"R1ABC"_s, u"K1ABC"_s }));
        QCOMPARE(back.common.cardTimeoutMs, 100);
        // The list includes hidden files: the stopped download leaves nothing behind in the card
        // folder.
        QCOMPARE(QDir(h.cardFolder(u"R1ABC"_s)).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(h.texts(MessageKind::Error), QStringList());
        QCOMPARE(h.texts(MessageKind::Info).size(), 4); // no closing message of the stopped run
    }

    void closingDuringImport()
    {
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(3)));
        // Replaces the answer that serveLog gave for the file. The page is still answered, so the
        // import gets as far as its second request and hangs there.
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::stall());
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QTest::keyClick(h.focusGrid(0), Qt::Key_A, Qt::AltModifier);
        // The second request is the one for the file, so from here on the import is waiting for an
        // answer that does not come.
        QVERIFY(QTest::qWaitFor([&] { return m_fake.requestCount() == 2; }, WaitMs));
        QVERIFY(w.operationOf(0));

        QVERIFY(QFile::remove(h.iniPath));
        QVERIFY(w.close());
        QVERIFY(h.idle(0));
        Settings back;
        back.load(h.iniPath);
        QCOMPARE(accountField(back.accounts, &Account::login), QStringList { u"R1ABC"_s });
        QVERIFY(h.messages.isEmpty());
    }

    void csvExportBesideCardFolder()
    {
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(2)));
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        QVERIFY(h.import(0));
        part<QAction>(*h.main, "saveCsvAction")->trigger();
        // Beside the folder, with the folder's name as the file name: cards/R1ABC.csv.
        const QString path = h.cardFolder(u"R1ABC"_s) + u".csv"_s;
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.messages[0].second, u"Сохранено в файле: "_s + QDir::toNativeSeparators(path));
        const QByteArray csv = testsupport::readAll(path);
        // The file starts with the UTF-8 byte order mark, directly followed by the heading line.
        // The three line ends counted below are that heading and two records.
        QVERIFY(csv.startsWith("\xEF\xBB\xBF"
                               "Позывной;*;"));
        QCOMPARE(csv.count("\r\n"), 3);
        QVERIFY(csv.contains("\r\nR1AB;Y;01.05.2016   10:00;20M;SSB;59;KO85;\"\"\r\n"));
    }

    // "Сохранить в формате ADIF": the archive's records of the rows shown, in their order, to the
    // file the user names; our own import reads it back as it reads the service's log.
    void adifExportOfShownRows()
    {
        const std::vector<DemoData::Qso> log = distinctQsos(4);
        serveLog(m_fake, DemoData::inboxAdif(log));
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        QVERIFY(h.import(0));
        QVERIFY(QFileInfo::exists(h.cardFolder(u"R1ABC"_s) + u".adi"_s));
        LogModel *m = h.grid(0)->logModel();
        // Unmarks the second and the fourth row while they still stand at positions 1 and 3,
        // before the filter and the sorting move them. This leaves R2AB and R4AB to export.
        m->setChecked(m->idAt(1), false);
        m->setChecked(m->idAt(3), false);
        part<QAction>(*h.main, "showUnmarkedAction")->trigger();
        QVERIFY(m->clickSort(LogCol::Call)); // descending: R4AB, R2AB
        const QString target = h.dir.filePath(u"for the logger.adi"_s);
        QString suggested;
        // Takes the place of the file dialog, which would otherwise wait for the user. It also
        // notes the name suggested to the user, checked below.
        h.main->setSaveFileAsker([&](const QString &s) {
            suggested = s;
            return target;
        });
        part<QAction>(*h.main, "saveAdifAction")->trigger();
        // The message comes some time after the command, so the test has to wait for it before it
        // reads the file.
        QTRY_COMPARE(h.messages.size(), 1);
        QCOMPARE(h.messages[0].second, u"Сохранено в файле: "_s + QDir::toNativeSeparators(target));
        QCOMPARE(QFileInfo(suggested).fileName(), u"R1ABC-eqsl.adi"_s);
        ImportParams p;
        // With this off, each record in the file gives a row. Were repeats merged, a record
        // written twice would go unnoticed in the list of calls.
        p.unique = false;
        std::vector<QString> calls;
        ImportEvents ev;
        // Rows may come in several portions, so each call adds to the list.
        ev.rows = [&calls](LogRows &&rows) {
            for (int r = 0; r < rows.size(); ++r)
                calls.push_back(rows.cell(r, LogCol::Call));
        };
        const ImportOutcome back = readLogFile(testsupport::readAll(target), p, ev);
        QCOMPARE(back.recordsRead, 2);
        QCOMPARE(calls, (std::vector<QString> { u"R4AB"_s, u"R2AB"_s }));
        QVERIFY(testsupport::readAll(target).contains("<EQSL_QSL_RCVD:1>Y"));

        // Cancelled in the dialog: nothing written, nothing said.
        h.main->setSaveFileAsker([](const QString &) { return QString(); });
        part<QAction>(*h.main, "saveAdifAction")->trigger();
        // Gives a wrongly started export time to finish and speak up; the count stays at the one
        // message of the first export.
        QTest::qWait(50);
        QCOMPARE(h.messages.size(), 1);
    }

    // "Сохранить в формате ADIF" onto the archive itself, by any spelling: refused with the
    // reason, the archive as it was.
    void adifExportRefusesTheArchive_data()
    {
        QTest::addColumn<QString>("spelling"); // relative to the test's folder
        QTest::newRow("the archive") << u"cards/R1ABC.adi"_s;
        QTest::newRow("by way of \"..\"") << u"cards/../cards/./R1ABC.adi"_s;
        // A link has another path and another name but leads to the same file, so comparing the
        // names is not enough to recognise the archive.
        QTest::newRow("through a link") << u"link.adi"_s;
    }
    void adifExportRefusesTheArchive()
    {
        QFETCH(QString, spelling);
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(3)));
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        QVERIFY(h.import(0));
        const QString archive = h.cardFolder(u"R1ABC"_s) + u".adi"_s;
        // (A Windows shortcut is no link the file system follows: nothing to refuse there.)
        if (spelling == u"link.adi"
            && (!QFile::link(archive, h.dir.filePath(spelling))
                || !QFileInfo(h.dir.filePath(spelling)).isSymbolicLink()))
            QSKIP("no symbolic links here");
        const QByteArray before = testsupport::readAll(archive);
        // One row of three is left to export. If it were written over the archive, two
        // confirmations would be lost, and the comparison at the end would show it.
        LogModel *m = h.grid(0)->logModel();
        m->setChecked(m->idAt(1), false);
        part<QAction>(*h.main, "showUnmarkedAction")->trigger();
        h.main->setSaveFileAsker([&](const QString &) { return h.dir.filePath(spelling); });
        part<QAction>(*h.main, "saveAdifAction")->trigger();
        QTRY_COMPARE(h.messages.size(), 1);
        QCOMPARE(h.messages[0].first, MessageKind::Error);
        QVERIFY2(h.messages[0].second.contains(u"архив подтверждений"_s), qPrintable(h.messages[0].second));
        QCOMPARE(testsupport::readAll(archive), before);
    }

    // A file of the archive's name that another program wrote: set aside, and the user is told.
    void foreignArchiveIsSetAsideWithAMessage()
    {
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(2)));
        Harness h({ verified(u"R1ABC"_s) });
        const QString archive = h.cardFolder(u"R1ABC"_s) + u".adi"_s;
        // The program name in the header is what marks the file as not our own. It lies there
        // before the import, which has to deal with it before it can write its archive.
        QVERIFY(testsupport::writeAll(archive, "My log\r\n<PROGRAMID:6>Logger<EOH>\r\n"));
        QVERIFY(h.show());
        QVERIFY(h.import(0));
        QCOMPARE(h.grid(0)->logModel()->shownCount(), 2);
        QCOMPARE(h.messages.size(), 1);
        QVERIFY2(
            h.messages[0].second.contains(u"записан другой программой"_s), qPrintable(h.messages[0].second));
        // The pattern asks for something between two dots, so it finds the renamed file but not
        // R1ABC.adi itself.
        const QStringList aside
            = QDir(h.dir.filePath(u"cards"_s)).entryList({ u"R1ABC.*.adi"_s }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QVERIFY(h.messages[0].second.contains(aside[0]));
        // The other program's file keeps its content to the byte, under the name given in the
        // message, and the archive's own name now belongs to a file written by the import.
        QCOMPARE(testsupport::readAll(h.dir.filePath(u"cards/"_s + aside[0])),
            QByteArray("My log\r\n<PROGRAMID:6>Logger<EOH>\r\n"));
        QVERIFY(testsupport::readAll(archive).contains("<PROGRAMID:8>Quorvane"));
    }

    void closingWritesSettings()
    {
        Harness h({ verified(u"R1ABC"_s, u"20170415"_s), { u"UA9XYZ"_s, {}, {}, {} } });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QTest::keyClick(h.focusGrid(0), Qt::Key_C, Qt::ShiftModifier); // "Уникальные позывные" off
        // With the hints off the pane has no tool tip; switching them on gives it one at once,
        // without a new start.
        QCOMPARE(part<QLabel>(w, "countPane")->toolTip(), QString());
        part<QAction>(w, "hintsAction")->trigger();
        QVERIFY(!part<QAction>(w, "uniqueCallsAction")->isChecked());
        QCOMPARE(part<QLabel>(w, "countPane")->toolTip(),
            u"Количество карточек на сервере:\nс уникальными позывными / все"_s);
        QVERIFY(!h.grid(0)->hintsEnabled()); // grids keep theirs until the tabs are rebuilt
        // Removed so that the file read below must have been written by the exit command.
        QVERIFY(QFile::remove(h.iniPath));

        QTest::keyClick(h.grid(0), Qt::Key_X, Qt::AltModifier); // "Выход"
        QVERIFY(!w.isVisible());
        Settings back;
        back.load(h.iniPath);
        QCOMPARE(back.common.uniqueCalls, false);
        QCOMPARE(back.common.showHints, true);
        QCOMPARE(back.common.cardTimeoutMs, 100);
        QCOMPARE(accountField(back.accounts, &Account::login), (QStringList { u"R1ABC"_s, u"UA9XYZ"_s }));
        // Both passwords come back as the user entered them, also that of the account without
        // dates.
        QCOMPARE(
            accountField(back.accounts, &Account::password), (QStringList { u"pw-R1ABC"_s, u"pw-UA9XYZ"_s }));
        QCOMPARE(accountField(back.accounts, &Account::lastDownload),
            (QStringList { u"15.04.2017"_s, QString() }));
        // These dates depend on the day of the run, so they are compared with the window's own
        // settings and not with fixed texts.
        QCOMPARE(accountField(back.accounts, &Account::validFrom),
            accountField(w.settings().accounts, &Account::validFrom));
        QCOMPARE(accountField(back.accounts, &Account::cardFolder),
            accountField(w.settings().accounts, &Account::cardFolder));
    }

    // Alt+X with the settings on a full disk used to give no message and a 0-byte settings
    // file: every account and sealed password gone. The old file stays whole, the user is told.
    void closingWithUnwritableSettingsFile()
    {
        // Declared before the harness so that it outlives it: the settings file lies on this disk.
        // Where such a disk cannot be set up, the test is skipped and does not fail.
        testsupport::SmallDisk disk(256 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        // Only the settings file goes to the small disk. The cards stay in the harness's own
        // folder, so a full disk affects nothing but the saving.
        Harness h({ verified(u"R1ABC"_s) }, 100, true, u"quorvane.ini"_s, disk.path());
        const QByteArray old = testsupport::readAll(h.iniPath);
        QVERIFY(!old.isEmpty());
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        QTest::keyClick(h.focusGrid(0), Qt::Key_C, Qt::ShiftModifier); // a change to lose
        // Filled only now, after the file has been written and read, so that the first write to
        // meet the full disk is the one on closing.
        QVERIFY(disk.leaveFree(0));

        QTest::keyClick(h.grid(0), Qt::Key_X, Qt::AltModifier); // "Выход"
        // The window closes although the saving failed; the message is the only notice the user
        // gets.
        QVERIFY(!w.isVisible());
        QCOMPARE(h.messages.size(), 1);
        QCOMPARE(h.messages[0].first, MessageKind::Error);
        QVERIFY2(h.messages[0].second.startsWith(u"Настройки не сохранены в файле "_s + h.iniPath),
            qPrintable(h.messages[0].second));
        QVERIFY2(h.messages[0].second.contains(u"недостаточно места на диске"_s),
            qPrintable(h.messages[0].second));
        QCOMPARE(testsupport::readAll(h.iniPath), old);
        // Only the file that fills the disk and the old settings file are there: the failed
        // attempt has cleaned up after itself, hidden files included.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList { u"filler"_s, QFileInfo(h.iniPath).fileName() }));
    }

    // Ctrl+C stops an import: a log crawling in ends at once, the grid is left as after a
    // download without answer, and the account is free for the next command.
    void ctrlCStopsImport()
    {
        serveLog(m_fake, DemoData::inboxAdif(distinctQsos(3)));
        const QByteArray adif = DemoData::inboxAdif(distinctQsos(3));
        // Takes the place of the answer that serveLog gave and sends the same log slowly, so that
        // it is still coming in when Ctrl+C is pressed.
        m_fake.setAnswer(
            DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(adif).trickled(int(adif.size()), 50));
        Harness h({ verified(u"R1ABC"_s) });
        QVERIFY(h.show());
        MainWindow &w = *h.main;
        LogGrid *grid = h.focusGrid(0);
        QTest::keyClick(grid, Qt::Key_A, Qt::AltModifier);
        QVERIFY(QTest::qWaitFor([&] { return m_fake.requestCount() == 2; }, WaitMs));
        QVERIFY(w.operationOf(0));

        QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(h.idle(0));
        // Nothing of the part already received is kept, and no message follows, because the user
        // ended the import himself.
        QCOMPARE(w.accountTab(0).recordsRead, 0);
        QCOMPARE(grid->logModel()->shownCount(), 1); // the one empty row
        QCOMPARE(part<QLabel>(w, "countPane")->text(), QString());
        QVERIFY(h.messages.isEmpty());
        // The account takes the command again.
        m_fake.setAnswer(DemoData::inboxFilePath(u"log.adi"_s), FakeAnswer::ok(adif));
        QVERIFY(h.import(0));
        QCOMPARE(w.accountTab(0).recordsRead, 3);
        QVERIFY(h.messages.isEmpty());
    }

private:
    // One service for the whole run, so its address stays the one that initTestCase put into the
    // environment. Anything a test leaves in it is cleared by init().
    FakeService m_fake;
};

// Creates a QApplication, which widgets need, and runs the slots of the class. The class is
// declared in a .cpp file, so the code that moc generates for Q_OBJECT has to be included below
// it.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
