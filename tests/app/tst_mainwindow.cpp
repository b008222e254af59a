// The main window as the user drives it: settings file in, tabs and menu, commands through their
// shortcuts (the focus in a grid), the import and the card run against the fake service,
// settings file out.
#include "app/uMain.h"
#include "common/DateText.h"
#include "common/uCommon.h"
#include "config/uConf.h"
#include "info/uAbout.h"
#include "info/uShowDoc.h"
#include "log/CardFile.h"
#include "view/LogGrid.h"
#include "view/StatusWidgets.h"
#include "view/tMain.h"
#include "view/uShowJpg.h"

#include "DemoData.h"
#include "FakeService.h"
#include "TestSupport.h"
#include "version.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using DemoData::Qso;

namespace {

constexpr int WaitMs = 20000;

struct Account
{
    QString login;
    QString from;   // "yyyymmdd" or empty
    QString until;
    QString last;
};

QString ymd(const QDate &d) { return d.toString(u"yyyyMMdd"_qs); }

// A verified account: its validity period runs from a year ago to a year ahead.
Account verified(const QString &login, const QString &last = {})
{
    const QDate today = QDate::currentDate();
    return {login, ymd(today.addYears(-1)), ymd(today.addYears(1)), last};
}

Qso qso(const QString &call, const QDateTime &when, const QString &mode = u"SSB"_qs, const QString &submode = {})
{
    Qso q;
    q.call = call;
    q.qso = when;
    q.band = u"20M"_qs;
    q.mode = mode;
    q.submode = submode;
    q.rst = u"59"_qs;
    q.grid = u"KO85"_qs;
    return q;
}

// n confirmations of distinct call signs, an hour apart.
std::vector<Qso> distinctQsos(int n)
{
    std::vector<Qso> out;
    const QDateTime base(QDate(2016, 5, 1), QTime(10, 0));
    for (int i = 0; i < n; ++i)
        out.push_back(qso(u"R%1AB"_qs.arg(i + 1), base.addSecs(qint64(i) * 3600)));
    return out;
}

QByteArray jpegBytes(QColor colour)
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(colour);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG", 90);
    return bytes;
}

QByteArray pngBytes()
{
    QImage img(40, 30, QImage::Format_ARGB32);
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
    fake.setAnswer(FakeRoute::prefix("/qslcard/DownloadInbox.cfm"), FakeAnswer::ok(DemoData::inboxPage(u"log.adi"_qs)));
    fake.setAnswer("/qslcard/downloadedfiles/log.adi", FakeAnswer::ok(adif).delayed(fileDelayMs));
}

// The card page of one call sign points at `imagePath`, which serves `image`.
void serveCard(FakeService &fake, const QString &call, const QString &imagePath, const QByteArray &image)
{
    fake.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm").withQuery("CallsignFrom=" + call.toLatin1() + '&'),
                   FakeAnswer::ok(DemoData::cardPage(imagePath)));
    fake.setAnswer(imagePath.toLatin1(), FakeAnswer::ok(image));
}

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
    QString out;
    const LogModel *m = grid->logModel();
    for (int r = 0; r < m->shownCount(); ++r)
        out += m->cell(m->idAt(r), LogCol::Mark);
    return out;
}

QStringList calls(const LogGrid *grid)
{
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
    explicit Harness(const QList<Account> &accounts, int timeout = 100, bool unique = true)
    {
        iniPath = dir.filePath(u"quorvane.ini"_qs);
        QString ini = u"[Common]\r\nStorage=%1\r\nRecommend=0\r\nAutonamed=1\r\nUnique=%2\r\nHints=0\r\n"
                      "Quality=75\r\nTimeout=%3\r\n\r\n"_qs.arg(dir.path())
                          .arg(unique ? 1 : 0)
                          .arg(timeout);
        for (const Account &a : accounts) {
            ini += u"[%1]\r\nPassword=pw-%1\r\nFrom=%2\r\nUntil=%3\r\nLast=%4\r\nStorage=%5\r\n\r\n"_qs.arg(
                a.login, a.from, a.until, a.last, cardFolder(a.login));
            QDir().mkpath(cardFolder(a.login));
        }
        testsupport::writeAll(iniPath, ini.toUtf8());

        setMessageSink([this](MessageKind kind, const QString &text) { messages.append({kind, text}); });
        main = std::make_unique<TfrmMain>(iniPath);
        auto *about = new TfrmAbout(main.get());
        auto *conf = new TfrmConf(main->settings.common, main.get());
        tpl = std::make_unique<TtplMain>();
        auto *showJpg = new TfrmShowJpg(main.get());
        auto *showDoc = new TfrmShowDoc(main.get());
        main->attachWindows(about, conf, tpl.get(), showJpg, showDoc);
    }

    ~Harness()
    {
        main.reset();
        setMessageSink({});
    }

    // Shows the window (FormShow builds the tabs) and makes it the active one.
    bool show()
    {
        main->show();
        return QTest::qWaitForWindowActive(main.get());
    }

    QString cardFolder(const QString &login) const { return dir.filePath(u"cards/"_qs + login); }

    LogGrid *grid(int i) const { return main->Grids.at(size_t(i)); }

    // Focus into grid i (its tab made current): the shortcuts must work from there.
    LogGrid *focusGrid(int i)
    {
        main->pgcMain->setCurrentIndex(i);
        LogGrid *g = grid(i);
        g->setFocus();
        return g;
    }

    bool idle(int i) const
    {
        return QTest::qWaitFor([&] { return main->operationOf(i) == nullptr; }, WaitMs);
    }

    // "Получить (все)" (Alt+A) on account i, to its end.
    bool import(int i)
    {
        QTest::keyClick(focusGrid(i), Qt::Key_A, Qt::AltModifier);
        return idle(i);
    }

    QStringList texts(MessageKind kind) const
    {
        QStringList out;
        for (const auto &m : messages)
            if (m.first == kind)
                out << m.second;
        return out;
    }

    QTemporaryDir dir;
    QString iniPath;
    std::unique_ptr<TtplMain> tpl;
    std::unique_ptr<TfrmMain> main;
    QList<QPair<MessageKind, QString>> messages;
};

// Answers the next modal dialog from inside its event loop: records which widget it was and
// lets `answer` close it.
void answerModal(QWidget **seen, std::function<void(QDialog *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, seen, answer] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        *seen = dialog;
        timer->deleteLater();
        timer->stop();
        answer(dialog);
    });
    timer->start();
}

}  // namespace

class TestMainWindow : public QObject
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

    void startUpBuildsOneTabPerAccount()
    {
        Harness h({verified(u"R1ABC"_qs), {u"UA9XYZ"_qs, {}, {}, {}}, verified(u"K1ABC"_qs)});
        QVERIFY(h.show());
        TfrmMain &w = *h.main;

        QCOMPARE(w.windowTitle(), u"Quorvane "_qs + QStringLiteral(QUORVANE_PRODUCT_VERSION)
                                      + u" - Пакетная загрузка изображений eQSL-карточек"_qs);
        QCOMPARE(w.pgcMain->count(), 3);
        const QStringList logins{u"R1ABC"_qs, u"UA9XYZ"_qs, u"K1ABC"_qs};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(w.pgcMain->tabText(i), logins[i]);
            QCOMPARE(w.pgcMain->widget(i)->objectName(), u"TabSheet%1"_qs.arg(i));
            QCOMPARE(h.grid(i)->objectName(), u"Grid%1"_qs.arg(i));
            QCOMPARE(calls(h.grid(i)), QStringList{QString()});  // one empty row
        }
        QCOMPARE(w.pgcMain->currentIndex(), 0);
        QCOMPARE(w.NumRead, std::vector<int>(3, 0));
        QCOMPARE(w.NumLoad, std::vector<int>(3, 0));
        QCOMPARE(w.Filters, QStringList(3, QString()));
        QCOMPARE(w.stpnQty->text(), QString());
        QCOMPARE(w.stpFilter->text(), QString());
        QCOMPARE(w.mtrMain->value(), 0);
        QCOMPARE(w.pgbMain->value(), 0);
        QVERIFY(!w.mmLoadQSL->isEnabled());
        QVERIFY(h.messages.isEmpty());
    }

    void menuItems_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::newRow("mmLoad") << u"mmLoad"_qs << u"Журнал"_qs << u"Получить (все)"_qs << QKeySequence(u"Alt+A"_qs);
        QTest::newRow("mmLoadNew") << u"mmLoadNew"_qs << u"Журнал"_qs << u"Получить (новые)"_qs
                                   << QKeySequence(u"Alt+N"_qs);
        QTest::newRow("mmFilterError") << u"mmFilterError"_qs << u"Показывать в таблице"_qs << u"Ошибочные"_qs
                                       << QKeySequence(u"Ctrl+E"_qs);
        QTest::newRow("mmSaveCSV") << u"mmSaveCSV"_qs << u"Журнал"_qs << u"Сохранить в формате CSV"_qs
                                   << QKeySequence();
        QTest::newRow("mmExit") << u"mmExit"_qs << u"Журнал"_qs << u"Выход"_qs << QKeySequence(u"Alt+X"_qs);
        QTest::newRow("mmLoadQSL") << u"mmLoadQSL"_qs << u"Карточки"_qs << u"Получить изображения"_qs
                                   << QKeySequence(u"Alt+I"_qs);
        QTest::newRow("AllQSLunmark") << u"AllQSLunmark"_qs << u"Карточки"_qs << u"Снять все отметки"_qs
                                      << QKeySequence(u"Ctrl+Del"_qs);
        QTest::newRow("eQSLshow") << u"eQSLshow"_qs << u"Карточки"_qs << u"Отобразить текущую"_qs
                                  << QKeySequence(Qt::Key_Return);
        QTest::newRow("mmConf") << u"mmConf"_qs << u"Настройки"_qs << u"Подключения к eQSL.cc..."_qs
                                << QKeySequence(u"Shift+K"_qs);
        QTest::newRow("mmUnique") << u"mmUnique"_qs << u"Настройки"_qs << u"Уникальные позывные"_qs
                                  << QKeySequence(u"Shift+C"_qs);
        QTest::newRow("mmAbout") << u"mmAbout"_qs << u"Справка"_qs << u"О программе..."_qs
                                 << QKeySequence(u"Alt+F1"_qs);
        QTest::newRow("mmShowDoc") << u"mmShowDoc"_qs << u"Справка"_qs << u"Описание..."_qs
                                   << QKeySequence(u"Ctrl+F1"_qs);
    }

    void menuItems()
    {
        QFETCH(QString, name);
        QFETCH(QString, menu);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, shortcut);
        Harness h({});
        QVERIFY(h.show());
        auto *item = h.main->findChild<QAction *>(name);
        QVERIFY(item);
        QCOMPARE(item->text(), caption);
        QCOMPARE(item->shortcut(), shortcut);
        QMenu *owner = nullptr;
        for (QMenu *m : h.main->findChildren<QMenu *>())
            if (m->actions().contains(item))
                owner = m;
        QVERIFY(owner);
        QCOMPARE(owner->title(), menu);
    }

    void menuBarAndHiddenStop()
    {
        Harness h({});
        QVERIFY(h.show());
        QStringList titles;
        for (QAction *a : h.main->menuBar()->actions())
            titles << a->text();
        QCOMPARE(titles, (QStringList{u"Журнал"_qs, u"Карточки"_qs, u"Настройки"_qs, u"Справка"_qs}));
        QCOMPARE(h.main->N1->text(), u"Прервать загрузку"_qs);
        QCOMPARE(h.main->N1->shortcut(), QKeySequence(u"Ctrl+C"_qs));
        for (QMenu *m : h.main->findChildren<QMenu *>())
            QVERIFY2(!m->actions().contains(h.main->N1), qPrintable(m->title()));
        QVERIFY(h.main->mmUnique->isCheckable() && h.main->mmUnique->isChecked());
        QVERIFY(h.main->mmShowHints->isCheckable() && !h.main->mmShowHints->isChecked());
    }

    void loadAllFollowsAccountVerified()
    {
        Harness h({verified(u"R1ABC"_qs), {u"UA9XYZ"_qs, {}, {}, {}}, verified(u"K1ABC"_qs)});
        QVERIFY(h.show());
        TfrmMain &w = *h.main;
        const QList<bool> expected{true, false, true, false};
        const QList<int> tabs{0, 1, 2, 1};
        for (int k = 0; k < tabs.size(); ++k) {
            w.pgcMain->setCurrentIndex(tabs[k]);
            QCOMPARE(w.mmLoad->isEnabled(), expected[k]);
            QVERIFY(w.mmLoadNew->isEnabled());
        }
    }

private:
    FakeService m_fake;
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
