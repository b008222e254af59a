// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Job.h"
#include "common/OperationTracker.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace Qt::StringLiterals;

// Tests of background jobs and of the list that keeps conflicting jobs apart. A Job runs its
// function off the UI thread, can call back into that thread through onUi(), and reports its end
// by signals. Those calls and signals need the UI event loop, so most tests wait on a QSignalSpy,
// which spins it. Variables captured by reference must outlive the job.
class TestOperation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onUi_runsOnUiThreadAndReturns()
    {
        Job op;
        QThread *uiThread = QThread::currentThread();
        std::atomic<bool> sawUi { false };
        int result = 0;
        QSignalSpy done(&op, &Job::finished);
        op.start([&](Job &self) {
            result = self.onUi([&] {
                sawUi = QThread::currentThread() == uiThread;
                return 42;
            });
        });
        // The wait also lets the function passed to onUi() run: the job is blocked until the UI
        // loop has executed it and its 42 is handed back.
        QVERIFY(done.wait(5000));
        QVERIFY(sawUi);
        QCOMPARE(result, 42);
        QVERIFY(!op.isRunning());
    }

    void requestStop_endsPauseAndRunsHooks()
    {
        Job op;
        std::atomic<bool> hook { false };
        // Starts as true, so the false checked below can only come from sleepFor(). The 5-second
        // wait is far shorter than the 60-second pause, so passing proves the pause was cut short.
        std::atomic<bool> slept { true };
        op.onStop([&] { hook = true; });
        QSignalSpy done(&op, &Job::finished);
        op.start([&](Job &self) { slept = self.sleepFor(60000); });
        QTest::qWait(50);
        op.requestStop();
        QVERIFY(done.wait(5000));
        QVERIFY(hook);
        QVERIFY(!slept);
    }

    void exception_arrivesAsFailed()
    {
        Job op;
        QSignalSpy failed(&op, &Job::failed);
        QSignalSpy done(&op, &Job::finished);
        op.start([](Job &) { throw std::runtime_error("Диск полон"); });
        QVERIFY(done.wait(5000));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).value<UserError>().text(), u"Диск полон"_s);
    }

    void destructor_stopsOperationWaitingOnUi()
    {
        // The UI never spins its loop here, so onUi() can only end through the stop.
        auto *op = new Job;
        std::atomic<bool> stopped { false };
        op->start([&](Job &self) {
            try {
                self.onUi([] {});
            } catch (const OperationStopped &) {
                stopped = true;
                // Passed on after being noted, so that the stop also unwinds the job's function.
                throw;
            }
        });
        QTest::qSleep(50);
        // The destructor has to request the stop and wait for the function to end: stopped is read
        // right after it, and the function refers to this local.
        delete op;
        QVERIFY(stopped);
    }
};

// Checks which jobs the tracker lets run together, and that a job's claims on accounts and folders
// end with its life.
class TestOperationTracker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A second job is refused when it would share an account or a card folder (however the
    // folder is spelled) with a running one.
    void secondJob_data()
    {
        QTest::addColumn<int>("account");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("refused");
        QTest::newRow("same account, other folder") << 0 << u"/cards/B"_s << true;
        QTest::newRow("other account, same folder") << 1 << u"/cards/A"_s << true;
        QTest::newRow("same folder spelled otherwise") << 1 << u"/cards/x/../A/"_s << true;
        QTest::newRow("other account and folder") << 1 << u"/cards/B"_s << false;
        QTest::newRow("a folder that only begins alike") << 1 << u"/cards/AB"_s << false;
    }
    void secondJob()
    {
        QFETCH(int, account);
        QFETCH(QString, folder);
        QFETCH(bool, refused);
        OperationTracker tracker;
        QObject first, second;
        QVERIFY(tracker.add(&first, OperationTracker::Kind::Import, { 0 }, { u"/cards/A"_s }));
        // A refused add() must leave no trace: still one entry, and no CardRun reported as
        // running.
        QCOMPARE(tracker.add(&second, OperationTracker::Kind::CardRun, { account }, { folder }), !refused);
        QCOMPARE(tracker.entries().size(), refused ? 1 : 2);
        QCOMPARE(tracker.runs(OperationTracker::Kind::CardRun), !refused);
    }

    void destroyedJob_leaves()
    {
        OperationTracker tracker;
        QSignalSpy changed(&tracker, &OperationTracker::changed);
        auto *job = new QObject;
        QVERIFY(tracker.add(job, OperationTracker::Kind::UpdateAll, { 0, 1 }, { u"/a"_s, u"/b"_s }));
        delete job;
        QVERIFY(tracker.isEmpty());
        QCOMPARE(changed.count(), 2);
        QObject next;
        // Account 1 and folder /b were both held by the deleted job, so this succeeds only if both
        // were released.
        QVERIFY(tracker.add(&next, OperationTracker::Kind::Import, { 1 }, { u"/b"_s }));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestOperation operation;
    TestOperationTracker tracker;
    // The bitwise | runs both classes even if one fails, where || would skip the second after a
    // failure. The result is zero only when both return zero.
    return QTest::qExec(&operation, argc, argv) | QTest::qExec(&tracker, argc, argv);
}
#include "tst_operation.moc"
