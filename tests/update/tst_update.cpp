// SPDX-License-Identifier: GPL-3.0-or-later
// "Получить новое для всех" and "quorvane --update-all" against a service that plays three
// accounts (UpdateFixture.h): the files, stamps and Last dates they leave, the summary, the
// exit status; Ctrl+C in the window and SIGINT to the program; a second copy (another process)
// refused, a lock no running copy can own taken over; output into a closed pipe.
#include "app/AppWindows.h"
#include "app/MainWindow.h"
#include "app/WindowHandover.h"
#include "cards/CardRunJob.h"
#include "cards/ModelRowSource.h"
#include "common/Messages.h"
#include "log/ConfirmationArchive.h"
#include "log/ImportOperation.h"
#include "log/LogModel.h"
#include "settings/PasswordVault.h"
#include "settings/Settings.h"
#include "settings/SettingsLock.h"
#include "update/CatchUp.h"
#include "update/UpdateAllCli.h"
#include "update/UpdateAllJob.h"
#include "view/LogGrid.h"

#include "UpdateFixture.h"
#include "WindowParts.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <grp.h>
#include <sys/stat.h>
#endif
#endif
#include <cstdio>
#include <functional>
#include <map>

using namespace Qt::StringLiterals;

using namespace fixture;

namespace {
constexpr int WaitMs = 60000;

QString today()
{
    return ymd(QDate::currentDate());
}

// The Last values of the file as written: "yyyymmdd" per account in file order.
QStringList lastDates(const QString &ini)
{
    QStringList out;
    for (const QString &line : QString::fromUtf8(testsupport::readAll(ini)).split(u"\r\n"_s)) {
        if (line.startsWith(u"Last="_s))
            out << line.mid(5);
    }
    return out;
}

QString marks(const LogGrid *grid)
{
    QString out;
    const LogModel *m = grid->logModel();
    for (int r = 0; r < m->shownCount(); ++r)
        out += m->cell(m->idAt(r), LogCol::Mark);
    return out;
}

struct CliRun
{
    int status = -1;
    QString out;
};

// The command line's run in this process, its output read back.
CliRun runCli(const QString &ini, const QString &outPath)
{
    std::FILE *out = std::fopen(qPrintable(outPath), "w+");
    CliRun run;
    run.status = runUpdateAll(ini, out, out, false);
    std::fclose(out);
    run.out = QString::fromUtf8(testsupport::readAll(outPath));
#ifdef Q_OS_WIN
    run.out.replace(u"\r\n"_s, u"\n"_s); // a text stream's line ends there
#endif
    return run;
}

// Another process beside the test. Given a settings file it holds that file's lock, as an open
// window or a running "--update-all" does, until it ends or is killed.
struct OtherProcess
{
    explicit OtherProcess(const QString &settingsPath = {})
    {
        p.start(QStringLiteral(QUORVANE_LOCKHOLDER),
            settingsPath.isEmpty() ? QStringList() : QStringList { settingsPath });
        while (!p.canReadLine() && p.waitForReadyRead(WaitMs)) { }
        said = QString::fromUtf8(p.readLine()).trimmed();
    }
    ~OtherProcess()
    {
        p.closeWriteChannel();
        if (!p.waitForFinished(WaitMs))
            p.kill();
        p.waitForFinished(WaitMs);
    }
    // Ends it as a power cut or SIGKILL would: its lock file stays behind.
    void kill()
    {
        p.kill();
        p.waitForFinished(WaitMs);
    }
    qint64 pid() const { return p.processId(); }

    QProcess p;
    QString said;
};

// The run's side that a window or the command line takes: the logs held in models, nothing shown.
class BareFront : public UpdateRows
{
public:
    void attach(UpdateAllJob &update)
    {
        QObject::connect(&update, &UpdateAllJob::importStarted, &update,
            [this](int i) { m_models[i] = std::make_unique<LogModel>(); });
        QObject::connect(&update, &UpdateAllJob::rowsReady, &update,
            [this](int i, const RowBatch &rows) { m_models[i]->appendRows(std::move(*rows)); });
        QObject::connect(&update, &UpdateAllJob::importFinished, &update,
            [this](int, const ImportOutcome &outcome) { m_recordsRead = outcome.recordsRead; });
        QObject::connect(&update, &UpdateAllJob::catchUpStarted, &update,
            [this](int i) { m_models[i] = std::make_unique<LogModel>(); });
        QObject::connect(&update, &UpdateAllJob::catchUpFinished, &update,
            [this](int, const ImportOutcome &rows) { m_recordsRead = rows.recordsRead; });
        QObject::connect(
            &update, &UpdateAllJob::cardRunStarted, &update, [this](int i, const CardRunJob *run) {
                LogModel *m = m_models[i].get();
                QObject::connect(run, &CardRunJob::rowStored, m, [m](int id) { m->setChecked(id, false); });
                QObject::connect(run, &CardRunJob::rowFailed, m, [m](int id) { m->setFailed(id); });
            });
    }
    CardRowSource &cardRows(int i) override
    {
        m_rows = std::make_unique<ModelRowSource>(m_models[i].get(), m_recordsRead);
        return *m_rows;
    }

private:
    std::map<int, std::unique_ptr<LogModel>> m_models;
    std::unique_ptr<ModelRowSource> m_rows;
    int m_recordsRead = 0;
};

// One night of the job itself, on settings read from `ini` (the day and the stop flag at hand).
struct Night
{
    int status = -1;
    std::vector<AccountSummary> summaries;
    QString text; // the summary, "\n" between lines
    Settings settings; // as the run left them
};

Night runNight(const QString &ini, const QDate &today = {},
    const std::function<void(UpdateAllJob &, const std::shared_ptr<std::atomic<bool>> &)> &hook = {})
{
    Night night;
    night.settings.load(ini);
    night.settings.common.cardTimeoutMs = 0; // no pauses: the pacing is tested elsewhere
    auto stop = std::make_shared<std::atomic<bool>>(false);
    BareFront front;
    UpdateAllJob update(night.settings, front, stop);
    front.attach(update);
    if (today.isValid())
        update.setToday(today);
    if (hook)
        hook(update, stop);
    QEventLoop loop;
    QObject::connect(&update, &Job::finished, &loop, &QEventLoop::quit);
    update.start();
    loop.exec();
    night.status = update.exitStatus();
    night.summaries = update.summaries();
    night.text = UpdateAllJob::summaryText(update.summaries(), update.stopped()).replace(u"\r\n"_s, u"\n"_s);
    return night;
}

// The card pages an account's card steps asked for, in order: "CALL yyyymmddhhnn", the
// repeated request of a not-found answer (with the submode) left out.
QStringList cardPagesAskedBy(const FakeService &fake, const QByteArray &login)
{
    QStringList asked;
    QString last;
    for (const FakeRequest &r : fake.requests()) {
        if (!r.path.startsWith("/qslcard/GeteQSL.cfm")
            || !r.query.contains(QByteArray("Username=" + login + "&")))
            continue;
        const QUrlQuery q(QString::fromLatin1(r.query));
        QString card = q.queryItemValue(u"CallsignFrom"_s, QUrl::FullyDecoded) + u' ';
        for (const char *key : { "QSOYear", "QSOMonth", "QSODay", "QSOHour", "QSOMinute" })
            card += q.queryItemValue(QString::fromLatin1(key));
        if (card != last)
            asked << card;
        last = card;
    }
    return asked;
}

const QString SummaryAllDone = u"Получение нового завершено.\n"
                               "RA1ABC: новых подтверждений 4, сохранено изображений 4, не найдено 0\n"
                               "R9XYZ: пропущено, учетная запись не проверена\n"
                               "UA3DEF: новых подтверждений 3, сохранено изображений 2, не найдено 1\n"_s;
} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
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

    // The command line's run: every verified account in file order, its files, Last, the lines
    // as it goes and the summary; a second run finds nothing new and fetches nothing again.
    void commandLine_updatesEveryVerifiedAccount()
    {
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);

        const CliRun run = runCli(folder.ini, folder.dir.filePath(u"out.txt"_s));
        QCOMPARE(run.status, 0);
        verifyCards(folder, *accounts.first);
        verifyCards(folder, *accounts.second);
        QVERIFY(folder.cardFiles(u"R9XYZ"_s).isEmpty());
        QCOMPARE(lastDates(folder.ini), (QStringList { today(), QString(), today() }));
        // The unverified account never reached the service.
        for (const FakeRequest &r : m_fake.requests())
            QVERIFY2(!r.query.contains("R9XYZ"), r.target.constData());
        // The new-only import asked since the start of the validity period.
        QVERIFY(m_fake.requests().at(0).target.contains(QByteArray(
            "Username=RA1ABC&Password=pw-a&RcvdSince=" + ymd(accounts.first->options().from).toLatin1())));
        QVERIFY2(run.out.contains(u"[1/3] RA1ABC: получение новых подтверждений\n"
                                  "[1/3] RA1ABC: новых подтверждений 4, без изображения 4 (из архива 0)\n"
                                  "[1/3] RA1ABC: получение изображений карточек (отмечено 4)\n"
                                  "[1/3] RA1ABC: сохранено изображений 4, не найдено 0\n"
                                  "[2/3] R9XYZ: пропущено, учетная запись не проверена\n"_s),
            qPrintable(run.out));
        QVERIFY2(run.out.endsWith(u'\n' + SummaryAllDone), qPrintable(run.out));
        // Three rows; the lost card asked again with its (empty) submode, twice, as the first
        // attempt's second request met the overload; the third row's first request too.
        QCOMPARE(accounts.second->cardPageRequests(), 7);

        // The next run: Last is today, so only today's confirmations count (there are none).
        m_fake.clearRecord();
        const CliRun again = runCli(folder.ini, folder.dir.filePath(u"out2.txt"_s));
        QCOMPARE(again.status, 0);
        QVERIFY(m_fake.requests().at(0).target.endsWith(QByteArray("&RcvdSince=" + today().toLatin1())));
        for (const FakeRequest &r : m_fake.requests())
            QVERIFY2(!r.path.startsWith("/qslcard/GeteQSL.cfm"), r.target.constData());
        QVERIFY2(
            again.out.contains(u"RA1ABC: новых подтверждений 0, сохранено изображений 0, не найдено 0"_s),
            qPrintable(again.out));
    }

    // An error on one account is in its summary line, under a heading that says errors occurred;
    // the other accounts are still worked on, the failed one keeps its Last; the exit status is 1.
    // A wrong password or another error line of the service is no "nothing new"; a log file
    // named outside the download folder is never asked for; a stored password that cannot be
    // read is not sent (empty) at all.
    void commandLine_errorOnOneAccount_othersGoOn_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("line"); // RA1ABC's summary line, a pattern
        // An import that failed did no work to count; a card step that failed did.
        const QString failed = u"RA1ABC: ошибка: "_s;
        QTest::newRow("card folder gone") << u"folder"_s
                                          << u"RA1ABC: новых подтверждений 4, сохранено изображений 0, "
                                             "не найдено 0, осталось карточек: 4, ошибка: .+"_s;
        QTest::newRow("log file dropped") << u"dropped"_s << failed + u".+"_s;
        QTest::newRow("wrong password")
            << u"password"_s << failed + u"сервер ответил \"Error: No such Username/Password found\""_s;
        QTest::newRow("another error line")
            << u"error line"_s << failed + u"сервер ответил \"Error: Too many requests, try again later\""_s;
        QTest::newRow("a page not understood") << u"unknown page"_s
                                               << failed
                + u"Ответ сервера не удалось разобрать: в нем нет ссылки на файл журнала\\. "
                  u"Начало ответа: \"Down for maintenance\"\\."_s;
        QTest::newRow("inbox request: 502") << u"502"_s
                                            << failed
                + u"Журнал не загружен: сервер ответил на запрос журнала ошибкой HTTP 502 \\(ошибка шлюза\\)\\."_s;
        QTest::newRow("log file outside the download folder")
            << u"hostile"_s << failed + u".*\"[^\"]*\\.\\./evil\\.adi\".*"_s;
        QTest::newRow("stored password unreadable")
            << u"unreadable"_s
            << u"RA1ABC: пропущено\\. Сохраненный пароль учетной записи RA1ABC не удалось прочитать.+"_s;
    }
    void commandLine_errorOnOneAccount_othersGoOn()
    {
        QFETCH(QString, fault);
        QFETCH(QString, line);
        // Ahead of the accounts' own rules: these answers are given once.
        const FakeRoute inboxOfFirst = FakeRoute("/qslcard/DownloadInbox.cfm").withQuery("Username=RA1ABC&");
        if (fault == u"dropped")
            m_fake.queueAnswer(FakeRoute::prefix("/downloadedfiles/RA1ABC"),
                FakeAnswer::ok(QByteArray(4000, 'x')).failing(FakeAnswer::Fault::DropInBody));
        else if (fault == u"error line")
            m_fake.queueAnswer(inboxOfFirst,
                FakeAnswer::ok("<HTML><BODY>\r\n<P><B>Error:</B> Too many requests,\x1b try again "
                               "later</P>\r\n</BODY></HTML>\r\n"));
        else if (fault == u"unknown page")
            m_fake.queueAnswer(inboxOfFirst,
                FakeAnswer::ok("<HTML><BODY>\r\n<H1>Down for maintenance</H1>\r\n</BODY></HTML>"));
        else if (fault == u"502")
            m_fake.queueAnswer(inboxOfFirst,
                FakeAnswer::withStatus(502, "Bad Gateway", "<html><body>Bad Gateway</body></html>"));
        else if (fault == u"hostile")
            m_fake.queueAnswer(inboxOfFirst, FakeAnswer::ok(DemoData::inboxPage(u"../evil.adi"_s)));
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        if (fault == u"folder")
            QVERIFY(QDir(folder.cardFolder(u"RA1ABC"_s)).removeRecursively());
        auto setPasswordOfFirst = [&](const QString &password) {
            QByteArray ini = testsupport::readAll(folder.ini);
            ini.replace(
                QByteArray("Password=pw-a\r\n"), QByteArray("Password=" + password.toLatin1() + "\r\n"));
            QVERIFY(testsupport::writeAll(folder.ini, ini));
        };
        if (fault == u"password")
            setPasswordOfFirst(u"wrong"_s);
        if (fault == u"unreadable") // sealed with a key that is not at hand
            setPasswordOfFirst(u"qv1:"_s + QString::fromLatin1(QByteArray(60, 'x').toBase64()));

        const CliRun run = runCli(folder.ini, folder.dir.filePath(u"out.txt"_s));
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains(u"\nПолучение нового завершено с ошибками.\n"_s), qPrintable(run.out));
        QVERIFY2(run.out.contains(QRegularExpression(u"\n"_s + line + u"\n"_s)), qPrintable(run.out));
        QVERIFY2(!run.out.contains(QChar(0x1b)), "no control character of the answer reaches the terminal");
        // A failed import is said as its error, never as counts of work it did not do.
        if (fault != u"folder")
            QVERIFY2(!run.out.contains(u"[1/3] RA1ABC: новых подтверждений"_s), qPrintable(run.out));
        verifyCards(folder, *accounts.second);
        const QStringList last = lastDates(folder.ini);
        QCOMPARE(last.value(1), QString());
        QCOMPARE(last.value(2), today());
        QVERIFY(last.value(0) != today());
        for (const FakeRequest &r : m_fake.requests()) {
            QVERIFY2(!r.target.contains("evil"), r.target.constData());
            if (fault == u"unreadable")
                QVERIFY2(!r.query.contains("RA1ABC"), r.target.constData());
        }
    }

    // Nothing marked after the import (every new card is on disk already): no card step, and
    // Last still becomes today, as it does after a card step that stored nothing.
    void commandLine_nothingMarked_noCardStep_lastMoves()
    {
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        QCOMPARE(runCli(folder.ini, folder.dir.filePath(u"out.txt"_s)).status, 0);
        folder.writeSettings(accounts); // Last blank again; the cards stay
        const int cardPagesOfFirst = accounts.first->cardPageRequests();

        const CliRun run = runCli(folder.ini, folder.dir.filePath(u"out2.txt"_s));
        QCOMPARE(run.status, 0);
        QVERIFY2(!run.out.contains(u"RA1ABC: получение изображений"_s), qPrintable(run.out));
        QCOMPARE(accounts.first->cardPageRequests(), cardPagesOfFirst);
        // UA3DEF's lost card was not found last night: it is not asked again within the week.
        QVERIFY2(run.out.contains(u"[3/3] UA3DEF: новых подтверждений 3, без изображения 0 (из архива 0), "
                                  "не найденных за последнюю неделю не запрашивается: 1\n"_s),
            qPrintable(run.out));
        QVERIFY2(run.out.contains(u"UA3DEF: новых подтверждений 3, сохранено изображений 0, не найдено 0, "
                                  "не найденных за последнюю неделю не запрашивается: 1\n"_s),
            qPrintable(run.out));
        QCOMPARE(lastDates(folder.ini), (QStringList { today(), QString(), today() }));
    }

    // "Finished" means finished: only an account whose import, archive and card step are all
    // through gets today as Last; anything left is named with its count and reason, and the
    // night's status is 1. A card stored and a card not found are both through.
    void night_outcomes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("lastMoves");
        QTest::addColumn<QString>("line"); // RA1ABC's summary line
        QTest::newRow("all stored")
            << QString() << 0 << true
            << u"RA1ABC: новых подтверждений 4, сохранено изображений 4, не найдено 0"_s;
        QTest::newRow("some not found")
            << u"not found"_s << 0 << true
            << u"RA1ABC: новых подтверждений 4, сохранено изображений 3, не найдено 1"_s;
        QTest::newRow("all 503") << u"503"_s << 1 << false
                                 << u"RA1ABC: новых подтверждений 4, сохранено изображений 0, не найдено 0, "
                                    "осталось карточек: 4 — сервер не дал изображения"_s;
        QTest::newRow("connection dropped") << u"dropped"_s << 1 << false
                                            << u"RA1ABC: новых подтверждений 4, сохранено изображений 0, "
                                               "не найдено 0, осталось карточек: 4 — сервер не ответил"_s;
        QTest::newRow("overload after the seventh attempt")
            << u"overload"_s << 1 << false
            << u"RA1ABC: новых подтверждений 4, сохранено изображений 3, не найдено 0, "
               "осталось карточек: 1 — сервер перегружен"_s;
        QTest::newRow("archive not written")
            << u"archive"_s << 1
            << false
            // The archive's lock beside it cannot be made either: the merge ends there.
            << u"RA1ABC: новых подтверждений 4, сохранено изображений 4, не найдено 0. Архив подтверждений"_s;
        QTest::newRow("stopped") << u"stop"_s << 1 << false
                                 << u"RA1ABC: новых подтверждений 4, сохранено изображений 1, не найдено 0, "
                                    "осталось карточек: 3, прервано"_s;
    }
    void night_outcomes()
    {
        QFETCH(QString, fault);
        QFETCH(int, status);
        QFETCH(bool, lastMoves);
        QFETCH(QString, line);
        // Ahead of the accounts' own rules.
        const FakeRoute pagesOfFirst = FakeRoute("/qslcard/GeteQSL.cfm").withQuery("Username=RA1ABC&");
        if (fault == u"not found")
            m_fake.setAnswer(FakeRoute("/qslcard/GeteQSL.cfm").withQuery("CallsignFrom=DL1ABC&"),
                FakeAnswer::ok(DemoData::cardNotFoundPage()));
        else if (fault == u"503")
            m_fake.setAnswer(pagesOfFirst,
                FakeAnswer::withStatus(503, "Service Unavailable", "<html><body>503</body></html>"));
        else if (fault == u"dropped")
            m_fake.setAnswer(pagesOfFirst, FakeAnswer::drop());
        else if (fault == u"overload")
            m_fake.setAnswer(FakeRoute("/qslcard/GeteQSL.cfm").withQuery("CallsignFrom=SP5ABC&"),
                FakeAnswer::ok(DemoData::overloadPage()));
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        if (fault == u"archive") {
#ifdef Q_OS_WIN
            QSKIP("A name of 255 characters is beyond Windows' paths here.");
#endif
            // A card folder whose name leaves no room for ".adi": its archive cannot be written.
            const QString longFolder = folder.storage + u'/' + QString(252, u'R');
            QVERIFY(QDir().mkpath(longFolder));
            QByteArray ini = testsupport::readAll(folder.ini);
            ini.replace(QByteArray("Storage=" + folder.cardFolder(u"RA1ABC"_s).toUtf8() + "\r\n"),
                QByteArray("Storage=" + longFolder.toUtf8() + "\r\n"));
            QVERIFY(testsupport::writeAll(folder.ini, ini));
        }
        const Night night = runNight(
            folder.ini, {}, [&](UpdateAllJob &update, const std::shared_ptr<std::atomic<bool>> &stop) {
                if (fault != u"stop")
                    return;
                // Ctrl+C once the first card is in (on the job's thread, before the next row).
                QObject::connect(
                    &update, &UpdateAllJob::cardProgress, &update,
                    [stop](int, int stored) {
                        if (stored >= 1)
                            stop->store(true);
                    },
                    Qt::DirectConnection);
            });
        QCOMPARE(night.status, status);
        QCOMPARE(night.settings.accounts[0].lastDownload,
            lastMoves ? DateText::dateToText(QDate::currentDate()) : QString());
        const QString first = night.text.section(u'\n', 1, 1);
        QVERIFY2(first.startsWith(line), qPrintable(night.text));
        // The heading says "finished" only when everything was.
        QCOMPARE(night.text.startsWith(u"Получение нового завершено.\n"_s), status == 0);
        if (fault == u"stop")
            verifyCards(folder, *accounts.first, true);
    }

    // A night stopped after 2 of 10 cards (Last moved on by hand, as the window's own card run
    // does); the next night the service has nothing new, and the other 8 come from the archive,
    // newest first. A third night asks for no card at all.
    void night_stoppedRun_caughtUpFromTheArchive_newestFirst()
    {
        Accounts accounts(m_fake, 10);
        Folder folder;
        folder.writeSettings(accounts);
        Night first = runNight(
            folder.ini, {}, [](UpdateAllJob &update, const std::shared_ptr<std::atomic<bool>> &stop) {
                QObject::connect(
                    &update, &UpdateAllJob::cardProgress, &update,
                    [stop](int, int stored) {
                        if (stored >= 2)
                            stop->store(true);
                    },
                    Qt::DirectConnection);
            });
        QCOMPARE(first.status, 1);
        QCOMPARE(folder.cardFiles(u"RA1ABC"_s).size(), 2);
        // Newest first from the start: the two latest QSOs.
        QCOMPARE(cardPagesAskedBy(m_fake, "RA1ABC"),
            (QStringList { u"G9ABC 202411010900"_s, u"G8ABC 202411010800"_s }));
        first.settings.accounts[0].lastDownload = DateText::dateToText(QDate::currentDate());
        QString error;
        QVERIFY(first.settings.save(folder.ini, &error));

        m_fake.clearRecord();
        const Night second = runNight(folder.ini);
        QCOMPARE(second.status, 0);
        QCOMPARE(cardPagesAskedBy(m_fake, "RA1ABC"),
            (QStringList { u"G7ABC 202411010700"_s, u"G6ABC 202411010600"_s, u"G5ABC 202411010500"_s,
                u"G4ABC 202411010400"_s, u"SP5ABC 202410021234"_s, u"OK1QRP 202409010015"_s,
                u"UA9/DL2XYZ/P 202408090605"_s, u"DL1ABC 202407141842"_s }));
        verifyCards(folder, *accounts.first);
        QCOMPARE(second.summaries[0].newConfirmations, 0);
        QCOMPARE(second.summaries[0].fromArchive, 8);
        QVERIFY2(
            second.text.contains(u"\nRA1ABC: новых подтверждений 0, из архива 8, сохранено изображений 8, "
                                 "не найдено 0\n"_s),
            qPrintable(second.text));

        m_fake.clearRecord();
        QString saveError;
        QVERIFY(second.settings.save(folder.ini, &saveError));
        const Night third = runNight(folder.ini);
        QCOMPARE(third.status, 0);
        QVERIFY(cardPagesAskedBy(m_fake, "RA1ABC").isEmpty());
    }

    // With "Уникальные позывные" on, a repeat contact of a call sign gets no row and so no card,
    // also when the first contact's card is on disk already; off, every contact does. The chain
    // asks for exactly the cards a full download marks.
    void night_fetchesWhatAFullDownloadMarks_data()
    {
        QTest::addColumn<bool>("unique");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("unique") << true << QStringList { u"SP5ABC 202410021234"_s, u"OK1QRP 202409010015"_s };
        QTest::newRow("every contact")
            << false
            << QStringList { u"SP5ABC 202412010000"_s, u"dl1abc 202411051010"_s, u"SP5ABC 202410021234"_s,
                   u"OK1QRP 202409010015"_s, u"SP5ABC 202408010101"_s };
    }
    void night_fetchesWhatAFullDownloadMarks()
    {
        QFETCH(bool, unique);
        QFETCH(QStringList, asked);
        DemoAccount::Options a;
        a.login = u"RA1ABC"_s;
        a.password = u"pw-a"_s;
        a.from = QDate::currentDate().addYears(-3);
        a.until = QDate::currentDate().addYears(1);
        // In the service's order (as received); repeats of DL1ABC and SP5ABC.
        a.qsos = { qso(u"DL1ABC"_s, utc(2024, 7, 14, 18, 42), u"20M"_s, u"SSB"_s),
            qso(u"SP5ABC"_s, utc(2024, 10, 2, 12, 34), u"15M"_s, u"FT8"_s),
            qso(u"dl1abc"_s, utc(2024, 11, 5, 10, 10), u"40M"_s, u"CW"_s),
            qso(u"OK1QRP"_s, utc(2024, 9, 1, 0, 15), u"30M"_s, u"MFSK"_s, u"FT4"_s),
            qso(u"SP5ABC"_s, utc(2024, 8, 1, 1, 1), u"20M"_s, u"SSB"_s),
            qso(u"SP5ABC"_s, utc(2024, 12, 1, 0, 0), u"10M"_s, u"FM"_s) };
        DemoAccount account(a);
        account.serve(m_fake);
        Folder folder;
        const QString text
            = u"[Common]\r\nStorage=%1\r\nRecommend=0\r\nAutonamed=1\r\nUnique=%2\r\nHints=0\r\n"
              "Quality=75\r\nTimeout=100\r\n\r\n"
              "[RA1ABC]\r\nPassword=pw-a\r\nFrom=%3\r\nUntil=%4\r\nLast=\r\nStorage=%5\r\n\r\n"_s.arg(
                  folder.storage, unique ? u"1"_s : u"0"_s, ymd(a.from), ymd(a.until),
                  folder.cardFolder(a.login));
        QVERIFY(testsupport::writeAll(folder.ini, text.toUtf8()));
        // The first contact's card is on disk already.
        QVERIFY(testsupport::writeAll(
            folder.cardFolder(a.login) + u"/DL1ABC_202407141842.jpg"_s, DemoData::cardJpeg(a.qsos[0])));

        const Night night = runNight(folder.ini);
        QCOMPARE(night.status, 0);
        QCOMPARE(cardPagesAskedBy(m_fake, "RA1ABC"), asked);

        // What a full download of the same log would mark, read by the import's own rule.
        ImportParams p;
        p.cardFolder = folder.cardFolder(a.login);
        p.unique = unique;
        QDir(p.cardFolder).removeRecursively();
        QDir().mkpath(p.cardFolder);
        QVERIFY(testsupport::writeAll(
            folder.cardFolder(a.login) + u"/DL1ABC_202407141842.jpg"_s, DemoData::cardJpeg(a.qsos[0])));
        QStringList marked;
        ImportEvents ev;
        ev.rows = [&](LogRows &&rows) {
            for (int r = 0; r < rows.size(); ++r) {
                if (rows.isMarked(r)) {
                    const auto when = DateText::textToDateTime(rows.cell(r, LogCol::DateTime));
                    marked << rows.cell(r, LogCol::Call).toUpper() + u' ' + CardFile::qsoStamp(*when);
                }
            }
        };
        readLogFile(DemoData::inboxAdif(a.qsos), p, ev);
        marked.sort();
        QStringList sortedAsked = asked;
        for (QString &s : sortedAsked)
            s = s.toUpper();
        sortedAsked.sort();
        QCOMPARE(sortedAsked, marked);
    }

    // A card the service has no image for is remembered with the day: the next nights do not
    // ask for it, the seventh day after does (and remembers the new day). Nothing of it goes
    // into the settings file or the archive.
    void night_notFound_askedAgainAfterAWeek()
    {
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        const QDate day(2026, 3, 10);
        const QByteArray iniBefore = testsupport::readAll(folder.ini);
        const Night first = runNight(folder.ini, day);
        QCOMPARE(first.summaries[2].notFound, 1);
        const QString memory = folder.storage + u"/UA3DEF.notfound.txt"_s;
        QVERIFY2(QString::fromUtf8(testsupport::readAll(memory))
                     .contains(u"20260310\tR3ZZ\t202502202359\t70CM\tFM\t"_s),
            testsupport::readAll(memory).constData());
        QVERIFY(!testsupport::readAll(folder.storage + u"/UA3DEF.adi"_s).contains("APP_"));
        QString error;
        QVERIFY(first.settings.save(folder.ini, &error));
        QVERIFY(!testsupport::readAll(folder.ini).contains("R3ZZ"));
        Q_UNUSED(iniBefore);

        auto asksForTheLostCard = [&](const QDate &night) {
            m_fake.clearRecord();
            const Night n = runNight(folder.ini, night);
            [&] { QCOMPARE(n.status, 0); }();
            QString e;
            [&] { QVERIFY(n.settings.save(folder.ini, &e)); }();
            return cardPagesAskedBy(m_fake, "UA3DEF").contains(u"R3ZZ 202502202359"_s);
        };
        QVERIFY(!asksForTheLostCard(day.addDays(1)));
        QVERIFY(!asksForTheLostCard(day.addDays(6)));
        QVERIFY(asksForTheLostCard(day.addDays(7)));
        QVERIFY(QString::fromUtf8(testsupport::readAll(memory)).contains(u"20260317\tR3ZZ\t"_s));
        QVERIFY(!asksForTheLostCard(day.addDays(8)));
    }

    // The not-found memory: a week from the day asked, a day ahead of today (a clock set back)
    // as long ago; read back as written, damaged or foreign lines passed over.
    void notFoundMemory_dueAndFile_data()
    {
        QTest::addColumn<int>("daysAgo"); // -1000: not remembered
        QTest::addColumn<bool>("due");
        QTest::newRow("not remembered") << -1000 << true;
        QTest::newRow("today") << 0 << false;
        QTest::newRow("six days ago") << 6 << false;
        QTest::newRow("seven days ago") << 7 << true;
        QTest::newRow("a month ago") << 30 << true;
        QTest::newRow("tomorrow (clock set back)") << -1 << true;
    }
    void notFoundMemory_dueAndFile()
    {
        QFETCH(int, daysAgo);
        QFETCH(bool, due);
        const QDate today(2026, 5, 20);
        const QString key
            = NotFoundMemory::key(u" ua9/dl2xyz/p "_s, u"202408090605"_s, u"40m"_s, u"CW"_s, {});
        QCOMPARE(key, u"UA9/DL2XYZ/P\t202408090605\t40M\tCW\t"_s);
        NotFoundMemory memory;
        if (daysAgo != -1000)
            memory.noteNotFound(key, today.addDays(-daysAgo));
        QCOMPARE(memory.due(key, today), due);

        QTemporaryDir dir;
        const QString path = dir.filePath(u"K1ABC.notfound.txt"_s);
        memory.noteNotFound(NotFoundMemory::key(u"DL1ABC"_s, u"202407141842"_s, u"20M"_s, u"SSB"_s, u"USB"_s),
            QDate(2026, 5, 1));
        memory.write(path);
        QByteArray bytes = testsupport::readAll(path);
        bytes += "garbage line\n20260230\tX\t1\t2\t3\t4\n2026051\tshort\n";
        QVERIFY(testsupport::writeAll(path, bytes));
        const NotFoundMemory back = NotFoundMemory::read(path);
        QCOMPARE(back.size(), memory.size());
        QCOMPARE(back.due(key, today), due);
        // An empty memory leaves no file behind.
        NotFoundMemory().write(path);
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(NotFoundMemory::read(path).size(), 0);
    }

    // A deadline ends a crawling import: that account fails with a word on what to do, the
    // next account is still worked on.
    void deadline_endsACrawlingImport()
    {
        m_fake.queueAnswer(FakeRoute::prefix("/downloadedfiles/RA1ABC"),
            FakeAnswer::ok(QByteArray(100000, 'x')).trickled(2000, 100));
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        Settings settings;
        settings.load(folder.ini);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        BareFront front;
        UpdateAllJob update(settings, front, stop);
        front.attach(update);
        update.setImportDeadlineMs(1000);
        QSignalSpy finished(&update, &Job::finished);
        update.start();
        QVERIFY(finished.wait(WaitMs));
        const auto &s = update.summaries();
        QVERIFY2(s.at(0).error.contains(u"\"Получить (новые)\""_s), qPrintable(s.at(0).error));
        QVERIFY(s.at(2).done);
        QCOMPARE(s.at(2).stored, 2);
        QCOMPARE(settings.accounts[0].lastDownload, QString());
        QCOMPARE(settings.accounts[2].lastDownload, DateText::dateToText(QDate::currentDate()));
    }

    // While another process (the window, another run) holds the settings file, the run and the
    // window refuse at start and change nothing; once that process is killed, its lock is taken
    // over.
    void commandLine_refusedWhileTheWindowIsOpen()
    {
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        const QByteArray before = testsupport::readAll(folder.ini);
        OtherProcess window(folder.ini);
        QCOMPARE(window.said, u"locked"_s);

        const CliRun run = runCli(folder.ini, folder.dir.filePath(u"out.txt"_s));
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains(u"уже работает другая копия программы"_s), qPrintable(run.out));
        QCOMPARE(m_fake.requestCount(), 0);
        QCOMPARE(testsupport::readAll(folder.ini), before);

        // The window's start: one message, and no window.
        QStringList messages;
        setMessageSink([&](MessageKind, const QString &text) { messages << text; });
        {
            SettingsLock lock(folder.ini);
            QVERIFY(!lockForWindow(lock));
            QCOMPARE(messages, QStringList { lock.refusalText() });
            QVERIFY2(messages.constFirst().contains(u"уже работает другая копия программы"_s),
                qPrintable(messages.constFirst()));
        }
        window.kill();
        QVERIFY(QFileInfo::exists(SettingsLock::lockPathFor(folder.ini)));
        {
            SettingsLock lock(folder.ini);
            QVERIFY(lockForWindow(lock));
            QVERIFY(lock.isLocked());
        }
        setMessageSink({});
        QCOMPARE(messages.size(), 1);

        // No settings file where it is looked for: nothing to do is a failure, not a success.
        const CliRun none = runCli(folder.dir.filePath(u"none.ini"_s), folder.dir.filePath(u"out2.txt"_s));
        QCOMPARE(none.status, 1);
        QVERIFY2(none.out.contains(u"не найден"_s), qPrintable(none.out));
        QVERIFY(!QFileInfo::exists(folder.dir.filePath(u"none.ini"_s)));
    }

    // A key file of the wrong length: the run's Last dates are written, every password stays
    // exactly as read (they used to become "Password="), the warning names the key file and
    // the way back, and the run does not look clean.
    void commandLine_damagedKeyFile_keepsPasswordsAndFails()
    {
#ifdef Q_OS_WIN
        QSKIP("DPAPI keeps the key with the Windows user: there is no key file to be damaged");
#endif
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        const QString key = folder.dir.filePath(u"quorvane.key"_s);
        QVERIFY(testsupport::writeAll(key, QByteArray(31, 'k')));
        PasswordVault::setKeyFilePath(key);
        const CliRun run = runCli(folder.ini, folder.dir.filePath(u"out.txt"_s));
        PasswordVault::setKeyFilePath(QString());

        QCOMPARE(run.status, 1);
        QCOMPARE(lastDates(folder.ini), (QStringList { today(), QString(), today() }));
        const QByteArray ini = testsupport::readAll(folder.ini);
        for (const QByteArray &account : { QByteArray("[RA1ABC]\r\nPassword=pw-a\r\n"),
                 QByteArray("[R9XYZ]\r\nPassword=x\r\n"), QByteArray("[UA3DEF]\r\nPassword=pw-b\r\n") })
            QVERIFY2(ini.contains(account), ini.constData());
        QCOMPARE(testsupport::readAll(key), QByteArray(31, 'k'));
        QVERIFY2(run.out.contains(u'"' + QDir::toNativeSeparators(key) + u'"'), qPrintable(run.out));
        QVERIFY2(run.out.contains(u"исправная копия файла ключа"_s), qPrintable(run.out));
    }

    // The program itself: no display needed, exit 2 on bad usage, refused beside a running
    // copy, and SIGINT in the middle of the card run: the current card is finished, no partial
    // file stays, the settings file is whole with today's Last, the summary says "прервано".
    void program_usageAndRefusal()
    {
        Folder folder;
        const QString exe = copyProgram(folder);
        QProcess p;
        prepare(p, folder);
        // No display here: a mistake must be answered before one is looked for.
        for (const QStringList &args :
            { QStringList { u"--update-all"_s, u"extra"_s }, QStringList { u"--update-all"_s, u"--bogus"_s },
                QStringList { u"--bogus"_s }, QStringList { u"-style"_s, u"fusion"_s, u"--bogus"_s },
                QStringList { u"-style"_s }, QStringList { u"-style"_s, u"fusion"_s, u"extra"_s } }) {
            p.start(exe, args);
            QVERIFY(p.waitForFinished(WaitMs));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 2);
            QVERIFY(p.readAllStandardError().contains("--help"));
        }

        Accounts accounts(m_fake);
        folder.writeSettings(accounts);
        OtherProcess window(folder.ini);
        QCOMPARE(window.said, u"locked"_s);
        p.start(exe, { u"--update-all"_s });
        QVERIFY(p.waitForFinished(WaitMs));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(u"уже работает"_s));
        QCOMPARE(m_fake.requestCount(), 0);
    }

    // A settings file that is there but cannot be read (another user's, mode 0600) is no empty
    // one: the run says why and fails, nothing is asked of the service, the file stays as it was.
    void program_unreadableSettings_failsAndLeavesTheFile()
    {
#ifndef Q_OS_LINUX
        QSKIP("read permissions are tried as another Linux user");
#else
        Folder folder;
        const QString exe = copyProgram(folder);
        Accounts accounts(m_fake);
        folder.writeSettings(accounts);
        const QByteArray before = testsupport::readAll(folder.ini);
        const bool root = ::geteuid() == 0;
        // Root reads every file: the program then runs as nobody, and the folder (the lock
        // beside the settings) is open to it.
        QVERIFY(::chmod(QFile::encodeName(folder.dir.path()).constData(), 0777) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder.ini).constData(), root ? 0600 : 0) == 0);
        QProcess p;
        prepare(p, folder);
        if (root)
            p.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(99);
            });
        p.start(exe, { u"--update-all"_s });
        QVERIFY(p.waitForFinished(WaitMs));
        ::chmod(QFile::encodeName(folder.ini).constData(), 0600);
        const QString err = QString::fromUtf8(p.readAllStandardError());

        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(err.contains(u"Файл настроек %1 не удалось прочитать: нет прав доступа."_s.arg(folder.ini)),
            qPrintable(err));
        QVERIFY2(!QString::fromUtf8(p.readAllStandardOutput()).contains(u"Нет учетных записей"_s), "");
        QCOMPARE(m_fake.requestCount(), 0);
        QCOMPARE(testsupport::readAll(folder.ini), before);
#endif
    }

    // Two starts of the program on one settings file: the second brings the first one's window
    // forward and ends at once with status 0 and no message (a message box would keep it
    // waiting here); "--update-all" still refuses while the window is open.
    void program_secondStartBringsTheWindowForward()
    {
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        const QString exe = copyProgram(folder);
        QProcess first;
        prepare(first, folder);
        QProcessEnvironment env = first.processEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        first.setProcessEnvironment(env);
        first.start(exe, {});
        QVERIFY(first.waitForStarted(WaitMs));
        // The window is there once its name answers.
        const QString name = WindowHandover::serverName(folder.ini);
        QVERIFY(QTest::qWaitFor(
            [&] {
                QLocalSocket probe;
                probe.connectToServer(name);
                return probe.waitForConnected(100);
            },
            WaitMs));

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(exe, {});
        QVERIFY(second.waitForFinished(WaitMs));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        second.start(exe, { u"--update-all"_s });
        QVERIFY(second.waitForFinished(WaitMs));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains(u"уже работает"_s));
        QCOMPARE(m_fake.requestCount(), 0);

        first.terminate();
        if (!first.waitForFinished(WaitMs))
            first.kill();
        first.waitForFinished(WaitMs);
        QLocalServer::removeServer(name); // ended without closing it, as after a crash
    }

    // A lock file that no running copy can own is taken over; one whose owner may still run is
    // respected. The owner named in the file is a live process beside the test.
    void lock_noRunningCopyCanOwn_isTakenOver_data()
    {
        QTest::addColumn<QString>("contents"); // %1 the live process, %2 its program file, %3 this host
        QTest::addColumn<QDateTime>("written");
        QTest::addColumn<bool>("takenOver");
        const QDateTime longAgo(QDate(2001, 1, 1), QTime(3, 0), Qt::UTC); // before any system start
        const QDateTime minuteAgo = QDateTime::currentDateTimeUtc().addSecs(-60);
        const QString ours = u"%1\n%2\n%3\n"_s + QString::fromLatin1(QSysInfo::machineUniqueId()) + u'\n'
            + QString::fromLatin1(QSysInfo::bootUniqueId()) + u'\n';
        QTest::newRow("empty, the power went before it was written") << QString() << longAgo << true;
        QTest::newRow("empty, a minute old") << QString() << minuteAgo << true;
        QTest::newRow("no owner in it") << u"\n\n"_s << minuteAgo << true;
        QTest::newRow("before the system started, no start named") << u"%1\n%2\n%3\n"_s << longAgo << true;
        QTest::newRow("a live owner since this start") << ours << minuteAgo << false;
        if (!QSysInfo::bootUniqueId().isEmpty()) // else a start cannot be told from another
            QTest::newRow("a live owner since this start, the clock set forward since")
                << ours << longAgo << false;
        QTest::newRow("another machine's, before our start")
            << u"%1\n%2\nother-host\nother-machine\nother-start\n"_s << longAgo << false;
    }
    void lock_noRunningCopyCanOwn_isTakenOver()
    {
        QFETCH(QString, contents);
        QFETCH(QDateTime, written);
        QFETCH(bool, takenOver);
        OtherProcess owner;
        QCOMPARE(owner.said, u"running"_s);
        Folder folder;
        const QString path = SettingsLock::lockPathFor(folder.ini);
        const QByteArray bytes = contents.isEmpty()
            ? QByteArray()
            : contents.arg(owner.pid())
                  .arg(QFileInfo(QStringLiteral(QUORVANE_LOCKHOLDER)).canonicalFilePath(),
                      QSysInfo::machineHostName())
                  .toUtf8();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
            QVERIFY(file.flush()); // its time is set last
            QVERIFY(file.setFileTime(written, QFileDevice::FileModificationTime));
        }
#ifdef Q_OS_WIN
        // A live owner on Windows also keeps its lock file open, which no other copy can remove.
        QFile heldByOwner(path);
        if (!takenOver)
            QVERIFY(heldByOwner.open(QIODevice::ReadOnly));
#endif
        SettingsLock lock(folder.ini);
        QCOMPARE(lock.tryLock(), takenOver);
        if (takenOver) {
            const QByteArray ownLine = QByteArray::number(QCoreApplication::applicationPid()).append('\n');
            QVERIFY(testsupport::readAll(path).startsWith(ownLine));
        } else {
            QVERIFY(lock.heldElsewhere());
            QCOMPARE(testsupport::readAll(path), bytes);
        }
    }

    // "quorvane --update-all | head -n 1": the reader is gone after the first line, every later
    // write fails; the run still fetches everything, writes its settings and frees the lock.
    void program_outputIntoAClosedPipe_workGoesOn()
    {
#ifdef Q_OS_WIN
        QSKIP("no SIGPIPE on Windows");
#else
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        const QString exe = copyProgram(folder);
        int pipeEnds[2];
        QCOMPARE(::pipe(pipeEnds), 0);
        ::close(pipeEnds[0]);
        const int writeEnd = pipeEnds[1];
        QProcess p;
        prepare(p, folder);
        p.setChildProcessModifier([writeEnd] {
            ::signal(SIGPIPE, SIG_DFL); // as a shell starts it, whatever this test process does
            ::dup2(writeEnd, STDOUT_FILENO);
            ::dup2(writeEnd, STDERR_FILENO);
        });
        p.start(exe, { u"--update-all"_s });
        const bool finished = p.waitForFinished(WaitMs);
        ::close(writeEnd);
        QVERIFY(finished);
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        verifyCards(folder, *accounts.first);
        verifyCards(folder, *accounts.second);
        QCOMPARE(lastDates(folder.ini), (QStringList { today(), QString(), today() }));
        QVERIFY(!QFileInfo::exists(SettingsLock::lockPathFor(folder.ini)));
#endif
    }

    void program_sigintStopsAfterTheCurrentCard()
    {
        Accounts accounts(m_fake, 40); // 40 cards at 100 ms or more each
        Folder folder;
        folder.writeSettings(accounts);
        const QString exe = copyProgram(folder);
        QProcess p;
        prepare(p, folder);
#ifdef Q_OS_WIN
        // Ctrl+C as a console delivers it: the program runs in a console of its own, which the
        // test joins for a moment to raise the event there.
        p.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
            args->flags |= CREATE_NEW_CONSOLE;
            args->flags &= ~DWORD(CREATE_NO_WINDOW);
        });
#endif
        p.start(exe, { u"--update-all"_s });
        QVERIFY(p.waitForStarted());
        // Some cards in: a card page request well into the run.
        QVERIFY(QTest::qWaitFor([&] { return accounts.first->cardPageRequests() >= 5; }, WaitMs));
        const int atSignal = accounts.first->cardPageRequests();
#ifdef Q_OS_WIN
        FreeConsole();
        QVERIFY(AttachConsole(DWORD(p.processId())));
        SetConsoleCtrlHandler(nullptr, TRUE); // the test itself lets the event pass
        const bool raised = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
        FreeConsole();
        QVERIFY(raised);
#else
        ::kill(pid_t(p.processId()), SIGINT);
#endif
        QVERIFY(p.waitForFinished(WaitMs));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 1);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(out.contains(u"Получение нового прервано."_s), qPrintable(out));
        QVERIFY2(out.contains(u"UA3DEF: не обработано, получение прервано"_s), qPrintable(out));
        // A progress line would return with a lone CR (Windows ends a piped line with CR LF).
        QVERIFY2(!out.contains(QRegularExpression(u"\r(?!\n)"_s)), "no progress line when piped");
        // The card being fetched when the signal came is finished (and at most the next one, when
        // the signal fell between two cards), then the run ends.
        QVERIFY(accounts.first->cardPageRequests() <= atSignal + 3);
        verifyCards(folder, *accounts.first, true);
        QVERIFY(folder.cardFiles(u"RA1ABC"_s).size() >= 3);
        QVERIFY(folder.cardFiles(u"UA3DEF"_s).isEmpty());
        // The settings file is whole: every account; Last of the stopped account unchanged, so
        // the next run asks again for the cards this one did not reach.
        Settings back;
        back.load(folder.ini);
        QCOMPARE(accountField(back.accounts, &Account::login),
            (QStringList { u"RA1ABC"_s, u"R9XYZ"_s, u"UA3DEF"_s }));
        QCOMPARE(lastDates(folder.ini), (QStringList { QString(), QString(), QString() }));
        QVERIFY(!QFileInfo::exists(SettingsLock::lockPathFor(folder.ini)));
    }

    // The window's command: every verified account in tab order, the grids as the steps left
    // them, Last, one summary message; then Ctrl+C in the first account's card run skips the rest.
    void window_updatesEveryVerifiedAccount()
    {
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        Windows w(folder.ini);
        MainWindow &main = *w.main;
        QVERIFY(w.showMain());
        QCOMPARE(part<QAction>(main, "updateAllAction")->shortcut(),
            QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_N));
        QCOMPARE(part<QAction>(main, "updateAllAction")->text(), u"Получить новое для всех"_s);

        QString hintSeen;
        QMetaObject::Connection spy = connect(&m_hintTimer, &QTimer::timeout, this, [&] {
            const QString status = part<QLabel>(main, "filterPane")->text();
            if (hintSeen.isEmpty() && status.endsWith(u"карточки"_s) && status.startsWith(u"UA3DEF"_s)) {
                hintSeen = status + u'@' + QString::number(part<QTabWidget>(main, "tabs")->currentIndex())
                    + u'@' + part<QLabel>(main, "hintPane")->text();
                part<QAction>(main, "downloadAllAction")
                    ->trigger(); // refused, in the words of the step that runs
            }
        });
        m_hintTimer.start(5);
        main.accountTab(0).grid->setFocus();
        QTest::keyClick(main.accountTab(0).grid, Qt::Key_N, Qt::ShiftModifier | Qt::AltModifier);
        QVERIFY(main.anyOperationRunning());
        QVERIFY(QTest::qWaitFor([&] { return !main.anyOperationRunning(); }, WaitMs));
        m_hintTimer.stop();
        disconnect(spy);
        // The account and step in the status bar, its tab shown, how to stop beside it.
        QCOMPARE(hintSeen,
            u"UA3DEF (3 из 3): карточки@2@"
            "Для останова нажать Ctrl+C"_s);

        QCOMPARE(marks(main.accountTab(0).grid), u"NNNN"_s);
        QCOMPARE(marks(main.accountTab(2).grid), u"N?N"_s);
        QCOMPARE(tabField(main, &AccountTab::rowsMade), (std::vector<int> { 4, 0, 3 }));
        QCOMPARE(main.settings().accounts[0].lastDownload, DateText::dateToText(QDate::currentDate()));
        QCOMPARE(main.settings().accounts[1].lastDownload, QString());
        QCOMPARE(main.settings().accounts[2].lastDownload, DateText::dateToText(QDate::currentDate()));
        QCOMPARE(w.messages.size(), 2);
        QCOMPARE(w.messages.at(0).second,
            u"Идет получение нового для всех: UA3DEF (3 из 3), загрузка изображений с сервера. "
            "Дождитесь его окончания или прервите его (Ctrl+C)."_s);
        QCOMPARE(w.messages.at(1).second, QString(SummaryAllDone).chopped(1).replace(u"\n"_s, u"\r\n"_s));
        verifyCards(folder, *accounts.first);
        verifyCards(folder, *accounts.second);
        QVERIFY(part<QLabel>(main, "hintPane")->text().isEmpty());
        QVERIFY(part<QLabel>(main, "filterPane")->text().isEmpty());

        // Once more, with new confirmations again (Last cleared), stopped by Ctrl+C during the
        // first account's cards: that account ends after its current card, the next is skipped.
        for (const QString &login : { u"RA1ABC"_s, u"UA3DEF"_s })
            QVERIFY(QDir(folder.cardFolder(login)).removeRecursively()
                && QDir().mkpath(folder.cardFolder(login)));
        main.settings().accounts[0].lastDownload.clear();
        main.settings().accounts[2].lastDownload.clear();
        w.messages.clear();
        const int before = accounts.first->cardPageRequests();
        part<QAction>(main, "updateAllAction")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return accounts.first->cardPageRequests() > before; }, WaitMs));
        part<QAction>(main, "stopAction")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !main.anyOperationRunning(); }, WaitMs));
        QCOMPARE(w.messages.size(), 1);
        const QString summary = w.messages.at(0).second;
        // The card in flight when Ctrl+C came is finished (on a slow machine the next one too), the
        // fourth never.
        const QRegularExpressionMatch stopped = QRegularExpression(

            u"^Получение нового прервано.\r\nRA1ABC: новых подтверждений 4, сохранено изображений ([123]), "
            "не найдено 0, осталось карточек: [123], прервано\r\n"_s)
                                                    .match(summary);
        QVERIFY2(stopped.hasMatch(), qPrintable(summary));
        QVERIFY2(summary.endsWith(u"UA3DEF: не обработано, получение прервано"_s), qPrintable(summary));
        QCOMPARE(folder.cardFiles(u"RA1ABC"_s).size(), stopped.captured(1).toInt());
        QVERIFY(folder.cardFiles(u"UA3DEF"_s).isEmpty());
        QCOMPARE(main.settings().accounts[2].lastDownload, QString());
        QVERIFY(main.close());
    }

    // In the window the tab shows what the chain fetches from the archive, and they are fetched
    // newest first even when the window remembers a sort by call sign (which comes with a
    // grid's first rows).
    void window_catchUp_showsTheRowsNewestFirst()
    {
        // A night that stored none of RA1ABC's cards (every page answered 503), Last as the
        // window's own card run leaves it.
        m_fake.setAnswer(FakeRoute("/qslcard/GeteQSL.cfm").withQuery("Username=RA1ABC&"),
            FakeAnswer::withStatus(503, "Service Unavailable", "<html><body>503</body></html>"));
        Accounts accounts(m_fake, 6);
        Folder folder;
        folder.writeSettings(accounts);
        Night first = runNight(folder.ini);
        QCOMPARE(first.summaries[0].left, 6);
        first.settings.accounts[0].lastDownload = DateText::dateToText(QDate::currentDate());
        first.settings.accounts[2].lastDownload = DateText::dateToText(QDate::currentDate());
        QString error;
        QVERIFY(first.settings.save(folder.ini, &error));
        m_fake.clearAnswers();
        Accounts again(m_fake, 6); // the accounts' own answers once more
        QVERIFY(testsupport::writeAll(
            folder.dir.filePath(u"quorvane.state"_s), "[Grid]\nsortColumn=0\nsortOrder=ascending\n"));
        m_fake.clearRecord();

        Windows w(folder.ini);
        MainWindow &main = *w.main;
        QVERIFY(w.showMain());
        part<QAction>(main, "updateAllAction")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !main.anyOperationRunning(); }, WaitMs));
        QCOMPARE(cardPagesAskedBy(m_fake, "RA1ABC"),
            (QStringList { u"G5ABC 202411010500"_s, u"G4ABC 202411010400"_s, u"SP5ABC 202410021234"_s,
                u"OK1QRP 202409010015"_s, u"UA9/DL2XYZ/P 202408090605"_s, u"DL1ABC 202407141842"_s }));
        const LogModel *m = main.accountTab(0).grid->logModel();
        QCOMPARE(m->shownCount(), 6);
        QCOMPARE(m->sortColumn(), -1);
        QCOMPARE(m->cell(m->idAt(0), LogCol::Call), u"G5ABC"_s);
        QCOMPARE(marks(main.accountTab(0).grid), u"NNNNNN"_s);
        QCOMPARE(main.settings().accounts[0].lastDownload, DateText::dateToText(QDate::currentDate()));
        QVERIFY2(w.messages.last().second.startsWith(u"Получение нового завершено.\r\n"
                                                     "RA1ABC: новых подтверждений 0, из архива 6, "
                                                     "сохранено изображений 6"_s),
            qPrintable(w.messages.last().second));
        QVERIFY(main.close());
    }

    // Closing the window in the middle of the run ends it as closing ends any operation: no
    // summary box; the account being worked on keeps its Last.
    void window_closingMidRun_endsWithoutSummary()
    {
        Accounts accounts(m_fake, 40);
        Folder folder;
        folder.writeSettings(accounts);
        Windows w(folder.ini);
        MainWindow &main = *w.main;
        QVERIFY(w.showMain());
        part<QAction>(main, "updateAllAction")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return accounts.first->cardPageRequests() >= 2; }, WaitMs));
        QVERIFY(main.close());
        QVERIFY(!main.anyOperationRunning());
        QVERIFY2(w.messages.isEmpty(), qPrintable(w.messages.value(0).second));
        QCOMPARE(lastDates(folder.ini), (QStringList { QString(), QString(), QString() }));
        verifyCards(folder, *accounts.first, true);
    }

    // Ctrl+C while the log crawls in: the exchange is cut after a short grace (not when the
    // log's own bound would end it, hours later) and the run ends as stopped.
    void window_stopCutsACrawlingImport()
    {
        m_fake.queueAnswer(FakeRoute::prefix("/downloadedfiles/RA1ABC"),
            FakeAnswer::ok(QByteArray(100000, 'x')).trickled(2000, 100)); // 200 s
        Accounts accounts(m_fake);
        Folder folder;
        folder.writeSettings(accounts);
        Windows w(folder.ini);
        MainWindow &main = *w.main;
        QVERIFY(w.showMain());
        part<QAction>(main, "updateAllAction")->trigger();
        QVERIFY(QTest::qWaitFor(
            [&] {
                for (const FakeRequest &r : m_fake.requests()) {
                    if (r.path.startsWith("/downloadedfiles/RA1ABC"))
                        return true;
                }
                return false;
            },
            WaitMs));
        part<QAction>(main, "stopAction")->trigger();
        QVERIFY(QTest::qWaitFor([&] { return !main.anyOperationRunning(); }, WaitMs));
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages.at(0).second.startsWith(u"Получение нового прервано.\r\nRA1ABC: "_s),
            qPrintable(w.messages.at(0).second));
        QVERIFY2(w.messages.at(0).second.contains(u"UA3DEF: не обработано, получение прервано"_s),
            qPrintable(w.messages.at(0).second));
        QCOMPARE(main.settings().accounts[0].lastDownload, QString());
        QVERIFY(main.close());
    }

private:
    struct Windows
    {
        explicit Windows(const QString &ini)
        {
            setMessageSink([this](MessageKind kind, const QString &text) {
                messages.append({ kind, text });
            });
            windows = std::make_unique<AppWindows>(ini);
            main = windows->mainWindow.get();
        }
        ~Windows()
        {
            windows.reset();
            setMessageSink({});
        }
        // Shows the main window as start-up does and waits until it has the keyboard.
        bool showMain()
        {
            main->show();
            return QTest::qWaitForWindowActive(main);
        }
        std::unique_ptr<AppWindows> windows;
        MainWindow *main = nullptr;
        QList<QPair<MessageKind, QString>> messages;
    };

    // A copy of the program in the folder, so that its settings file is the folder's.
    static QString copyProgram(const Folder &folder)
    {
        const QString exe = folder.dir.filePath(QFileInfo(QStringLiteral(QUORVANE_EXE)).fileName());
        if (!QFileInfo::exists(exe))
            QFile::copy(QStringLiteral(QUORVANE_EXE), exe);
        return exe;
    }
    void prepare(QProcess &p, const Folder &folder)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(u"DISPLAY"_s);
        env.remove(u"WAYLAND_DISPLAY"_s);
        env.remove(u"QT_QPA_PLATFORM"_s);
        env.insert(u"QUORVANE_SERVICE_URL"_s, m_fake.baseUrl());
        env.insert(u"XDG_CONFIG_HOME"_s, folder.dir.filePath(u"config"_s));
        p.setProcessEnvironment(env);
    }

    FakeService m_fake;
    QTimer m_hintTimer;
};

QTEST_MAIN(TestUpdate)
#include "tst_update.moc"
