// SPDX-License-Identifier: GPL-3.0-or-later
// The road of a typical use, as a user walks it, against a service that plays one account:
// a settings file with an untested account -> the accounts dialog ("Тест", "Изменить",
// "Сохранить") -> "Получить (все)" -> "Получить изображения" -> "Сохранить в формате CSV" ->
// the next download -> closing the window. Then what the road left on disk: card files,
// the CSV file and the settings file, byte for byte where their form is fixed.
#include "app/AppWindows.h"
#include "app/MainWindow.h"
#include "common/DateText.h"
#include "common/Messages.h"
#include "config/AccountsDialog.h"
#include "info/AboutWindow.h"
#include "info/DescriptionWindow.h"
#include "view/CardViewer.h"
#include "view/LogGrid.h"
#include "view/LogGridFactory.h"

#include "DemoAccount.h"
#include "FakeService.h"
#include "ModalAnswer.h"
#include "TestSupport.h"
#include "WindowParts.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

using DemoData::Qso;

namespace {

constexpr int WaitMs = 30000;
const QString Login = u"RA1ABC"_s;
const QString Password = u"Tnx73pw"_s;
constexpr int Quality = 60;

QString ymd(const QDate &d)
{
    return d.toString(u"yyyyMMdd"_s);
}

Qso qso(const QString &call, const QDateTime &utc, const QString &band, const QString &mode,
    const QString &rst, const QString &msg = {}, const QString &submode = {})
{
    Qso q;
    q.call = call;
    q.qso = utc;
    q.band = band;
    q.mode = mode;
    q.submode = submode;
    q.rst = rst;
    q.grid = u"ko85ab"_s;
    q.msg = msg;
    return q;
}

QDateTime utc(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// The account's inbox. An even index has a PNG card, an odd one a JPEG card (DemoAccount).
std::vector<Qso> inbox()
{
    return {
        qso(u"DL1ABC"_s, utc(2016, 7, 14, 18, 42), u"20m"_s, u"SSB"_s, u"59"_s, u"Tnx \"FB\" QSO; 73!"_s),
        qso(u"UA9/DL2XYZ/P"_s, utc(2017, 1, 9, 6, 5), u"40M"_s, u"CW"_s, u"599"_s),
        qso(u"dl1abc"_s, utc(2018, 3, 2, 11, 0), u"20M"_s, u"SSB"_s, u"57"_s), // repeated: no row
        qso(u"R3ZZ"_s, utc(2018, 5, 20, 23, 59), u"70CM"_s, u"FM"_s, u"59"_s), // the lost card
        qso(u"OK1QRP"_s, utc(2019, 8, 1, 0, 15), u"30M"_s, u"MFSK"_s, u"-10"_s, u"73; GL"_s, u"FT4"_s),
        qso(u"SP5ABC"_s, utc(2020, 2, 29, 12, 34), u"15M"_s, u"FT8"_s, u"-05"_s, u"He said \"73\""_s),
        qso(u"G4XYZ"_s, utc(2021, 10, 30, 16, 20), u"10M"_s, u"SSB"_s, u"59"_s, u"Спасибо за связь!"_s),
        qso(u"F5ABC"_s, utc(2022, 12, 24, 9, 9), u"2M"_s, u"FM"_s, u"59"_s),
    };
}
constexpr int LostQso = 3;

// The step of the DC coefficient in the first quantisation table of a JPEG stream; -1 without one.
int dcQuantStep(const QByteArray &jpeg)
{
    const qsizetype at = jpeg.indexOf("\xFF\xDB"); // DQT: length (2), precision and table id, 64 steps
    if (at < 0 || at + 5 >= jpeg.size() || jpeg[at + 4] != 0)
        return -1;
    return uchar(jpeg[at + 5]);
}

QString marks(const LogGrid *grid)
{
    QString out;
    const LogModel *m = grid->logModel();
    for (int r = 0; r < m->shownCount(); ++r)
        out += m->cell(m->idAt(r), LogCol::Mark);
    return out;
}

// The six windows, created as start-up creates them; messages are recorded instead of shown.
struct Windows
{
    explicit Windows(const QString &iniPath)
    {
        setMessageSink([this](MessageKind kind, const QString &text) { messages.append({ kind, text }); });
        windows = std::make_unique<AppWindows>(iniPath);
        main = windows->mainWindow.get();
    }
    ~Windows()
    {
        windows.reset();
        setMessageSink({});
    }

    bool activate()
    {
        main->activateWindow();
        return QTest::qWaitForWindowActive(main);
    }

    // A menu command through its shortcut, from inside the grid as a user gives it; to its end.
    bool command(int key, Qt::KeyboardModifiers modifiers)
    {
        LogGrid *grid = main->accountTab(0).grid;
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key(key), modifiers);
        return QTest::qWaitFor([&] { return main->operationOf(0) == nullptr; }, WaitMs);
    }

    std::unique_ptr<AppWindows> windows;
    MainWindow *main = nullptr;
    QList<QPair<MessageKind, QString>> messages;
};

} // namespace

class TestWholeRoad : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Card files carry the QSO time as local wall-clock time: a zone away from UTC (and one
        // with summer time) shows that no shift is applied.
        QVERIFY(testsupport::useBerlinTime());
        QStandardPaths::setTestModeEnabled(true);
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        qputenv("QUORVANE_SERVICE_URL", m_fake.baseUrl().toLatin1());
    }

    void init()
    {
        m_fake.clearAnswers();
        m_fake.clearRecord();
    }

    // Once against the service as it answers today, once as it answered in earlier years.
    void typicalUse_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QByteArray>("logPath");
        QTest::newRow("today") << int(DemoData::ServiceForm::Today)
                               << QByteArray("/downloadedfiles/RA1ABC_all.adi");
        QTest::newRow("earlier years")
            << int(DemoData::ServiceForm::Earlier) << QByteArray("/qslcard/downloadedfiles/RA1ABC_all.adi");
    }
    void typicalUse()
    {
        QFETCH(int, form);
        QFETCH(QByteArray, logPath);
        const QDate today = QDate::currentDate();
        DemoAccount::Options options;
        options.form = DemoData::ServiceForm(form);
        options.login = Login;
        options.password = Password;
        options.from = today.addYears(-3);
        options.until = today.addYears(2);
        options.qsos = inbox();
        options.overloadEvery = 5; // the fifth card page request meets an overloaded service
        options.lostQso = LostQso;
        DemoAccount account(options);
        account.serve(m_fake);

        // A settings file as a user might write it: a readable password, no validity period yet.
        QTemporaryDir dir;
        const QString storage = dir.filePath(u"Cards"_s);
        const QString folder = storage + u"/"_s + Login;
        QVERIFY(QDir().mkpath(folder));
        const QString iniPath = dir.filePath(u"quorvane.ini"_s);
        const QString common
            = u"[Common]\r\nStorage=%1\r\nRecommend=0\r\nAutonamed=1\r\nUnique=1\r\nHints=0\r\n"
              "Quality=%2\r\nTimeout=100\r\n\r\n"_s.arg(storage)
                  .arg(Quality);
        QVERIFY(testsupport::writeAll(iniPath,
            (common
                + u"[%1]\r\nPassword=%2\r\nFrom=\r\nUntil=\r\nLast=\r\nStorage=%3\r\n\r\n"_s.arg(
                    Login, Password, folder))
                .toUtf8()));

        Windows w(iniPath);
        MainWindow &main = *w.main;
        main.show();
        QVERIFY(QTest::qWaitForWindowActive(&main));
        QVERIFY(!part<QAction>(main, "downloadAllAction")->isEnabled()); // not tested yet

        // The accounts dialog: "Тест" fills the validity period, "Изменить" takes it into the
        // account, "Сохранить" hands the list back.
        const QString period
            = DateText::dateToText(options.from) + u" - "_s + DateText::dateToText(options.until);
        QString shownPeriod, licLabel;
        {
            ModalAnswer drive([&](QDialog *d) {
                [&] {
                    auto *conf = qobject_cast<AccountsDialog *>(d);
                    QVERIFY(conf);
                    QTableWidget *accounts = part<QTableWidget>(*conf, "accountsTable");
                    QTest::mouseClick(accounts->viewport(), Qt::LeftButton, {},
                        accounts->visualRect(accounts->model()->index(0, 0)).center());
                    QCOMPARE(conf->findChild<QLineEdit *>(u"loginEdit"_s)->text(), Login);
                    QSignalSpy tested(conf, &AccountsDialog::accountTestFinished);
                    QTest::mouseClick(conf->findChild<QPushButton *>(u"testButton"_s), Qt::LeftButton);
                    QVERIFY(tested.wait(WaitMs));
                    shownPeriod = conf->findChild<QLineEdit *>(u"periodEdit"_s)->text();
                    licLabel = conf->findChild<QLabel *>(u"licenseLabel"_s)->text();
                    QTest::mouseClick(conf->findChild<QPushButton *>(u"modifyButton"_s), Qt::LeftButton);
                    QTest::mouseClick(conf->findChild<QPushButton *>(u"saveButton"_s), Qt::LeftButton);
                }();
                if (d->isVisible())
                    d->reject(); // a failed step must not leave the test waiting on the dialog
            });
            part<QAction>(main, "accountsAction")->trigger();
            QVERIFY(drive.seen);
        }
        QCOMPARE(shownPeriod, period);
        QCOMPARE(licLabel, u"Лицензия проверена"_s);
        QVERIFY(main.accountsDialog()->needsSave());
        const QList<FakeRequest> test = m_fake.requests();
        QCOMPARE(test.size(), 2);
        QCOMPARE(test[0].target, "/Member.cfm?" + Login.toLatin1());
        QCOMPARE(test[1].target,
            "/qslcard/DownloadInBox.cfm?UserName=" + Login.toLatin1() + "&Password=" + Password.toLatin1()
                + "&RcvdSince=" + ymd(options.until.addDays(1)).toLatin1());
        QCOMPARE(part<QTabWidget>(main, "tabs")->count(), 1);
        QVERIFY(part<QAction>(main, "downloadAllAction")->isEnabled());
        QVERIFY(w.activate());

        // "Получить (все)": 8 records, 7 rows (the repeated call sign once), all to fetch; the
        // log asked for where the page links it.
        m_fake.clearRecord();
        QVERIFY(w.command(Qt::Key_A, Qt::AltModifier));
        QCOMPARE(m_fake.requests().size(), 2);
        QCOMPARE(m_fake.requests().at(1).target, logPath);
        LogGrid *grid = main.accountTab(0).grid;
        QCOMPARE(part<QLabel>(main, "countPane")->text(), u"7 / 8"_s);
        QCOMPARE(marks(grid), u"YYYYYYY"_s);
        QVERIFY(part<QAction>(main, "fetchCardsAction")->isEnabled());

        // "Получить изображения": every card but the lost one.
        QVERIFY(w.command(Qt::Key_I, Qt::AltModifier));
        QCOMPARE(marks(grid), u"NN?NNNN"_s);
        // One card page request a row; the lost card and the one kept under its submode are
        // asked again with the submode; the fifth and tenth requests met the overload, and
        // their rows had one attempt more.
        QCOMPARE(account.cardPageRequests(), 7 + 2 + 2);

        // "Сохранить в формате CSV", beside the card folder.
        part<QAction>(main, "saveCsvAction")->trigger();
        const QByteArray csv = testsupport::readAll(storage + u"/"_s + Login + u".csv"_s);

        // The next download: the stored cards stay unmarked; the lost one is to fetch again.
        QVERIFY(w.command(Qt::Key_A, Qt::AltModifier));
        QCOMPARE(marks(grid), u"NNYNNNN"_s);

        QVERIFY(main.close());

        // Messages: the run's closing message, the CSV confirmation, nothing else.
        QCOMPARE(w.messages.size(), 2);
        QCOMPARE(w.messages[0].first, MessageKind::Info);
        static const QRegularExpression runDone(
            u"^Загружено новых изображений eQSL-карточек: 6,\r\n"
            "затрачено: 00:00:\\d\\d \\(\\d+[.,]\\d\\d сек на изображение\\)\\.$"_s);
        QVERIFY2(runDone.match(w.messages[0].second).hasMatch(), qPrintable(w.messages[0].second));
        QCOMPARE(w.messages[1].first, MessageKind::Info);
        QCOMPARE(w.messages[1].second,
            u"Сохранено в файле: "_s + QDir::toNativeSeparators(storage + u"/"_s + Login + u".csv"_s));

        // The card files: one per stored row, named by call sign ("/" as "-") and QSO minute,
        // stamped with the QSO time as local wall-clock time; nothing for the lost card and no
        // temporary file left.
        const std::vector<Qso> qsos = inbox();
        const QList<QPair<int, QString>> stored { { 0, u"DL1ABC_201607141842.jpg"_s },
            { 1, u"UA9-DL2XYZ-P_201701090605.jpg"_s }, { 4, u"OK1QRP_201908010015.jpg"_s },
            { 5, u"SP5ABC_202002291234.jpg"_s }, { 6, u"G4XYZ_202110301620.jpg"_s },
            { 7, u"F5ABC_202212240909.jpg"_s } };
        QStringList names;
        for (const auto &[i, name] : stored) {
            names << name;
            const QString path = folder + u"/"_s + name;
            const QByteArray bytes = testsupport::readAll(path);
            const Qso &q = qsos[size_t(i)];
            QCOMPARE(QFileInfo(path).lastModified(), QDateTime(q.qso.date(), q.qso.time()));
            if (!DemoAccount::isPng(i)) {
                QCOMPARE(bytes, account.image(i)); // a JPEG card keeps its bytes
                continue;
            }
            // A PNG card becomes a baseline JPEG at the configured quality: the IJG tables
            // scaled for quality 60 give the DC step 16 * 80 % = 13.
            QVERIFY2(bytes.startsWith("\xFF\xD8\xFF") && bytes.contains("\xFF\xC0"), qPrintable(name));
            QCOMPARE(dcQuantStep(bytes), 13);
            const QImage card = QImage::fromData(bytes, "JPEG");
            QCOMPARE(card.size(), QImage::fromData(account.image(i), "PNG").size());
            const QColor corner = card.pixelColor(4, 4); // transparent in the PNG: black now
            QVERIFY2(corner.red() < 16 && corner.green() < 16 && corner.blue() < 16, qPrintable(name));
        }
        names.sort();
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);

        // The CSV file: UTF-8 with its mark, ";" between fields, CR LF after every line, the
        // grid as it stood ("?" for the lost card), quotes where a field needs them.
        const QByteArray expectedCsv
            = "\xEF\xBB\xBF"
              "Позывной;*;Дата и время;Диапазон;Модуляция;RS(T);Локатор;     Комментарий\r\n"
              "DL1ABC;N;14.07.2016   18:42;20M;SSB;59;KO85AB;\"Tnx \"\"FB\"\" QSO; 73!\"\r\n"
              "UA9/DL2XYZ/P;N;09.01.2017   06:05;40M;CW;599;KO85AB;\"\"\r\n"
              "R3ZZ;?;20.05.2018   23:59; 70CM ;FM;59;KO85AB;\"\"\r\n"
              "OK1QRP;N;01.08.2019   00:15;30M;MFSK;-10;KO85AB;\"73; GL\"\r\n"
              "SP5ABC;N;29.02.2020   12:34;15M;FT8;-05;KO85AB;\"He said \"\"73\"\"\"\r\n"
              "G4XYZ;N;30.10.2021   16:20;10M;SSB;59;KO85AB;Спасибо за связь!\r\n"
              "F5ABC;N;24.12.2022   09:09;2M;FM;59;KO85AB;\"\"\r\n";
        QCOMPARE(csv, expectedCsv);

        // The settings file written at close: the password protected, the validity period of
        // the test, today as the last download, everything else as it was.
        QString ini = QString::fromUtf8(testsupport::readAll(iniPath));
        static const QRegularExpression passwordLine(u"\r\nPassword=([^\r\n]*)\r\n"_s);
        const QString storedPassword = passwordLine.match(ini).captured(1);
        QVERIFY2(storedPassword.startsWith(u"qv1:"_s), qPrintable(storedPassword));
        QVERIFY(!storedPassword.contains(Password));
        ini.replace(storedPassword, u"<protected>"_s);
        QCOMPARE(ini,
            common
                + u"[%1]\r\nPassword=<protected>\r\nFrom=%2\r\nUntil=%3\r\nLast=%4\r\nStorage=%5\r\n\r\n"_s
                      .arg(Login, ymd(options.from), ymd(options.until), ymd(today), folder));
        Settings back;
        back.load(iniPath);
        QCOMPARE(accountField(back.accounts, &Account::password), QStringList { Password });
    }

private:
    FakeService m_fake;
};

QTEST_MAIN(TestWholeRoad)
#include "tst_wholeroad.moc"
