#pragma once
// How a long operation (account test, log import, card run) runs off the UI thread.
//
//   auto *op = new BackgroundOperation(this);          // lives on the UI thread
//   op->onStop([client] { client->cancel(); });        // optional: abort blocking I/O on stop
//   connect(op, &BackgroundOperation::finished, this, &Me::whenDone);
//   connect(op, &BackgroundOperation::failed, this, &Me::whenFailed);
//   op->start([=](BackgroundOperation &self) {         // runs on the operation's own thread
//       QString mark = self.onUi([&] { return model->mark(row); });  // read what the UI owns
//       self.post([=] { model->setMark(row, u"N"_qs); });            // report back, queued
//       waitSince(stamp, 250, self.clock());                         // interruptible pause
//   });
//   op->requestStop();   // any thread: pauses and onUi() waits end at once, stop hooks run
//
// `finished` always follows the body (also after a stop or an error); `failed` comes first
// when the body threw a std::exception other than OperationStopped, with its what() text.
// The destructor stops the operation and joins its thread, so a window that owns the
// operation can be destroyed at any time. Posted calls that arrive after the destructor are
// dropped (Qt's context-object rule).
#include "common/Clock.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

class OperationStopped : public std::exception
{
public:
    const char *what() const noexcept override { return "operation stopped"; }
};

class BackgroundOperation : public QObject
{
    Q_OBJECT
public:
    using Body = std::function<void(BackgroundOperation &)>;

    explicit BackgroundOperation(QObject *parent = nullptr);
    ~BackgroundOperation() override;

    // UI side.
    void start(Body body);
    bool isRunning() const { return m_running.load(); }
    // True once the body has returned; `finished` may still wait in the UI thread's queue.
    bool bodyEnded() const { return m_bodyEnded.load(); }
    void requestStop();  // any thread
    bool stopRequested() const { return m_stop.load(); }
    void onStop(std::function<void()> hook);  // set before start()
    void wait();  // joins the thread (the UI thread only after requestStop() or when sure it ends)

    // Operation side.
    // The clock of this operation: real ticks, waits that end when a stop is requested.
    // Tests may put a FakeClock in its place with setClock() before start().
    Clock &clock() { return m_clock ? *m_clock : m_opClock; }
    void setClock(Clock *clock) { m_clock = clock; }
    // Sleeps ms milliseconds unless a stop is requested first; false when stopped.
    bool sleepFor(quint32 ms);
    // Runs fn later on the UI thread; never waits.
    void post(std::function<void()> fn);
    // Runs fn on the UI thread and waits for its result. Throws OperationStopped when a stop
    // is requested before fn ran (fn then never runs).
    template <class F>
    auto onUi(F &&fn) -> std::invoke_result_t<F>;

Q_SIGNALS:
    void failed(const QString &message);
    void finished();

private:
    struct Call
    {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
        bool abandoned = false;
        std::exception_ptr error;
    };
    void runOnUiAndWait(const std::function<void()> &fn);

    class OpClock : public Clock
    {
    public:
        explicit OpClock(BackgroundOperation &op) : m_op(op) {}
        quint32 tickCount() override { return m_steady.tickCount(); }
        bool sleepFor(quint32 ms) override { return m_op.sleepFor(ms); }

    private:
        BackgroundOperation &m_op;
        SteadyClock m_steady;
    };

    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_bodyEnded{false};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::function<void()>> m_stopHooks;
    OpClock m_opClock{*this};
    Clock *m_clock = nullptr;
};

template <class F>
auto BackgroundOperation::onUi(F &&fn) -> std::invoke_result_t<F>
{
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        runOnUiAndWait([&] { fn(); });
    } else {
        std::optional<R> result;
        runOnUiAndWait([&] { result.emplace(fn()); });
        return std::move(*result);
    }
}
