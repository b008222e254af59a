#include "common/Operation.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>

class TestOperation : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void onUi_runsOnUiThreadAndReturns()
    {
        BackgroundOperation op;
        QThread *uiThread = QThread::currentThread();
        std::atomic<bool> sawUi{false};
        int result = 0;
        QSignalSpy done(&op, &BackgroundOperation::finished);
        op.start([&](BackgroundOperation &self) {
            result = self.onUi([&] {
                sawUi = QThread::currentThread() == uiThread;
                return 42;
            });
        });
        QVERIFY(done.wait(5000));
        QVERIFY(sawUi);
        QCOMPARE(result, 42);
        QVERIFY(!op.isRunning());
    }

    void requestStop_endsPauseAndRunsHooks()
    {
        BackgroundOperation op;
        std::atomic<bool> hook{false};
        std::atomic<bool> slept{true};
        op.onStop([&] { hook = true; });
        QSignalSpy done(&op, &BackgroundOperation::finished);
        op.start([&](BackgroundOperation &self) { slept = self.sleepFor(60000); });
        QTest::qWait(50);
        op.requestStop();
        QVERIFY(done.wait(5000));
        QVERIFY(hook);
        QVERIFY(!slept);
    }

    void exception_arrivesAsFailed()
    {
        BackgroundOperation op;
        QSignalSpy failed(&op, &BackgroundOperation::failed);
        QSignalSpy done(&op, &BackgroundOperation::finished);
        op.start([](BackgroundOperation &) { throw std::runtime_error("Диск полон"); });
        QVERIFY(done.wait(5000));
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Диск полон"));
    }

    void destructor_stopsOperationWaitingOnUi()
    {
        // The UI never spins its loop here, so onUi() can only end through the stop.
        auto *op = new BackgroundOperation;
        std::atomic<bool> stopped{false};
        op->start([&](BackgroundOperation &self) {
            try {
                self.onUi([] {});
            } catch (const OperationStopped &) {
                stopped = true;
                throw;
            }
        });
        QTest::qSleep(50);
        delete op;
        QVERIFY(stopped);
    }
};

QTEST_MAIN(TestOperation)
#include "tst_operation.moc"
