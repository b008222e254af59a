// SPDX-License-Identifier: GPL-3.0-or-later
// The card run as a job: the grid touched only on the UI thread, rows read in the order of the
// moment, and a stop (the window closing) that aborts the exchange in flight.
#include "cards/CardRunJob.h"
#include "common/Job.h"

#include "DemoData.h"
#include "FakeRows.h"
#include "FakeService.h"
#include "WindowParts.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;
using cardtest::FakeRows;

namespace {

// Hands every read of the grid on, and hears every report of the run, counting those made off
// the thread that owns the grid.
class ThreadCheckedRows : public CardRowSource
{
public:
    explicit ThreadCheckedRows(FakeRows &rows)
        : m_rows(rows)
    {
    }
    std::atomic<int> foreignCalls { 0 };

    void showAllRows() override { check(), m_rows.showAllRows(); }
    int count() override { return check(), m_rows.count(); }
    int markedCount() override { return check(), m_rows.markedCount(); }
    std::optional<RunRow> rowAt(int s) override { return check(), m_rows.rowAt(s); }

    void attach(const CardRunJob &job, const QObject *context)
    {
        m_rows.attach(job, context);
        for (auto signal :
            { &CardRunJob::rowStored, &CardRunJob::rowFailed, &CardRunJob::meter, &CardRunJob::progress })
            QObject::connect(&job, signal, context, [this] { check(); });
    }

private:
    // Only counts and never blocks the call, so a run that breaks the rule still completes and the
    // test can compare the total with zero at the end.
    void check()
    {
        if (QThread::currentThread() != m_owner)
            ++foreignCalls;
    }
    FakeRows &m_rows;
    // Taken when the wrapper is constructed, so the wrapper has to be created on the thread that
    // owns the grid, here the test's own.
    QThread *m_owner = QThread::currentThread();
};

// Sets only the call sign and the shared contact time; the other fields keep their defaults.
DemoData::Qso demoQso(const QString &call)
{
    DemoData::Qso qso;
    qso.call = call;
    qso.qso = cardtest::Qso;
    return qso;
}

} // namespace

class TestCardOperation : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    CardRunParams params(const FakeService &service, const QString &folder, int receiveTimeoutMs)
    {
        CardRunParams j;
        j.baseUrl = service.baseUrl();
        j.receiveTimeoutMs = receiveTimeoutMs;
        j.login = u"K1ABC"_s;
        j.password = [] { return u"secret"_s; };
        j.settings.folder = folder;
        j.settings.timeout = 100;
        return j;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void rowsReadOnTheUiThreadInTheirOrderOfTheMoment()
    {
        FakeService service;
        service.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm").withQuery("CallsignFrom=DL3ABC&"),
            FakeAnswer::ok(DemoData::cardNotFoundPage()));
        service.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm"),
            FakeAnswer::ok(DemoData::cardPage(u"/pics/card.jpg"_s)));
        service.setAnswer("/pics/card.jpg", FakeAnswer::ok(DemoData::cardJpeg(demoQso(u"DL1ABC"_s))));

        FakeRows grid;
        grid.add(u"DL1ABC"_s);
        grid.add(u"DL2ABC"_s);
        grid.add(u"DL3ABC"_s);
        // The user sorts while the first row is being fetched: DL3ABC is now the second row.
        grid.onReach = [&grid](int s) {
            if (s == 2)
                std::swap(grid.rows[1], grid.rows[2]);
        };
        ThreadCheckedRows ui(grid);
        FakeClock clock;
        CardRunJob op(params(service, m_dir.path(), 5000), ui);
        ui.attach(op, this);
        op.setClock(&clock);
        QSignalSpy finished(&op, &Job::finished);
        op.start();
        QVERIFY(finished.wait(20000));

        QVERIFY(op.completed());
        QCOMPARE(ui.foreignCalls.load(), 0);
        QCOMPARE(op.result().stored, 2);
        QCOMPARE(grid.stored, (QList<int> { 100, 101 }));
        QCOMPARE(grid.failed, QList<int> { 102 });
        QStringList calls;
        for (const FakeRequest &r : service.requests())
            if (r.path == "/qslcard/GeteQSL.cfm")
                calls << QString::fromUtf8(r.query.mid(r.query.indexOf("CallsignFrom=") + 13, 6));
        QCOMPARE(calls, (QStringList { u"DL1ABC"_s, u"DL3ABC"_s, u"DL3ABC"_s, u"DL2ABC"_s }));
    }

    void stopDuringAStalledImage_abortsTheExchange()
    {
        FakeService service;
        service.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm"),
            FakeAnswer::ok(DemoData::cardPage(u"/pics/card.jpg"_s)));
        service.setAnswer("/pics/card.jpg",
            FakeAnswer::ok(DemoData::cardJpeg(demoQso(u"DL1ABC"_s))).failing(FakeAnswer::Fault::StallInBody));
        QTemporaryDir folder;
        FakeRows grid;
        grid.add(u"DL1ABC"_s);
        grid.add(u"DL2ABC"_s);
        FakeClock clock;
        CardRunJob op(params(service, folder.path(), 90000), grid);
        grid.attach(op, this);
        op.setClock(&clock);
        QSignalSpy finished(&op, &Job::finished);
        QSignalSpy failed(&op, &Job::failed);
        op.start();
        // Half the image is in; the client would wait 90 s for the rest.
        QTRY_VERIFY_WITH_TIMEOUT(service.requestCount() >= 2, 20000);

        op.requestStop(); // what closing the window does
        QVERIFY(finished.wait(20000));
        QVERIFY(failed.isEmpty());
        QVERIFY(grid.rows[0].checked);
        QCOMPARE(service.requestCount(), 2);
        QVERIFY(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }

    // Ctrl+C while an image crawls in a byte at a time: after the grace the exchange is ended,
    // the row stays marked and the run ends as a stop does (the closing message, no error).
    void ctrlCDuringACrawlingImage_endsTheExchangeAfterTheGrace()
    {
        FakeService service;
        service.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm"),
            FakeAnswer::ok(DemoData::cardPage(u"/pics/card.jpg"_s)));
        const QByteArray jpeg = DemoData::cardJpeg(demoQso(u"DL1ABC"_s));
        service.setAnswer("/pics/card.jpg", FakeAnswer::ok(jpeg).trickled(int(jpeg.size()), 20));
        QTemporaryDir folder;
        FakeRows grid;
        grid.add(u"DL1ABC"_s);
        grid.add(u"DL2ABC"_s);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        grid.stopFlag = stop;
        FakeClock clock;
        CardRunParams j = params(service, folder.path(), 90000);
        j.stop = stop;
        j.stopGraceMs = 200;
        CardRunJob op(j, grid);
        grid.attach(op, this);
        op.setClock(&clock);
        QSignalSpy finished(&op, &Job::finished);
        QSignalSpy failed(&op, &Job::failed);
        op.start();
        QTRY_VERIFY_WITH_TIMEOUT(service.requestCount() >= 2, 20000);

        stop->store(true); // Ctrl+C
        QVERIFY(finished.wait(20000));
        QVERIFY(failed.isEmpty());
        QVERIFY(op.completed());
        const CardRunResult &result = op.result();
        QVERIFY(result.stopped);
        QVERIFY(!result.error);
        QCOMPARE(result.stored, 0);
        QVERIFY(grid.rows[0].checked);
        QVERIFY(grid.rows[1].checked);
        QCOMPARE(service.requestCount(), 2);
        QVERIFY(
            QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
};

// Used in place of a main() of its own, so that one program can run several test classes. qExec
// returns zero when no test failed.
int runCardOperationTests(int argc, char **argv)
{
    TestCardOperation test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cardoperation.moc"
