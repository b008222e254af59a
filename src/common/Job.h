// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A long operation (account test, log import, card run, update everything) as a Qt object: it
// owns the worker thread its body runs on and reports by signals; the objects of the fronts
// (the window, the command line) connect them and show the results.
//
//   auto *job = new Job(this);                     // lives on the fronts' thread
//   job->onStop([client] { client->cancel(); });   // optional: abort blocking I/O on stop
//   connect(job, &Job::finished, this, &Me::whenDone);
//   connect(job, &Job::failed, this, &Me::whenFailed);
//   job->start([=](Job &self) {                    // runs on the job's own thread
//       QString mark = self.onUi([&] { return model->mark(row); });  // read what the UI owns
//       self.post([=] { model->setMark(row, u"N"_s); });             // report back, queued
//       waitSince(stamp, 250, self.clock());                         // a pause a stop ends
//   });
//   job->requestStop();   // any thread: every wait of the job ends at once, stop hooks run
//
// `finished` always follows the body (also after a stop or an error); `failed` comes first
// when the body threw anything but OperationStopped, with the error's words. The destructor
// stops the job and joins its thread, so a window that owns the job can go at any time. Posted
// calls that arrive after the destructor are dropped (Qt's context-object rule).
#include "common/Clock.h"
#include "common/UserError.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

class QThread;

class OperationStopped : public std::exception
{
public:
    const char *what() const noexcept override { return "operation stopped"; }
};

class Job : public QObject
{
    Q_OBJECT
public:
    using Body = std::function<void(Job &)>;

    explicit Job(QObject *parent = nullptr);
    // Stops the job and joins its thread. A derived job whose body uses its own members calls
    // stopAndWait() in its destructor too, before those members go.
    ~Job() override;

    // Fronts' side.
    void start(Body body);
    bool isRunning() const { return m_running.load(); }
    // True once the body has returned; `finished` may still wait in the fronts' queue.
    bool bodyEnded() const { return m_bodyEnded.load(); }
    void requestStop(); // any thread
    bool stopRequested() const { return m_stop.load(); }
    void onStop(std::function<void()> hook); // set before start(), or by the body
    void wait(); // joins the thread (the fronts' thread only after requestStop() or when sure it ends)
    void stopAndWait()
    {
        requestStop();
        wait();
    }

    // The job's side.
    // The clock of this job: real ticks, waits that end when a stop is requested. Tests may put
    // a FakeClock in its place with setClock() before start().
    Clock &clock() { return m_clock ? *m_clock : m_jobClock; }
    void setClock(Clock *clock) { m_clock = clock; }
    // Sleeps ms milliseconds unless a stop is requested first; false when stopped.
    bool sleepFor(quint32 ms);
    // Runs fn later on the fronts' thread; never waits.
    void post(std::function<void()> fn);
    // Runs fn on the fronts' thread and waits for its result. Throws OperationStopped when a stop
    // is requested before fn ran (fn then never runs).
    template <class F> auto onUi(F &&fn) -> std::invoke_result_t<F>;

Q_SIGNALS:
    void failed(const UserError &error);
    void finished();

private:
    struct Call
    {
        bool running = false;
        bool done = false;
        bool abandoned = false;
        std::exception_ptr error;
    };
    void runOnUiAndWait(const std::function<void()> &fn);

    class JobClock : public Clock
    {
    public:
        explicit JobClock(Job &job)
            : m_job(job)
        {
        }
        quint32 tickCount() override { return m_steady.tickCount(); }
        bool sleepFor(quint32 ms) override { return m_job.sleepFor(ms); }

    private:
        Job &m_job;
        SteadyClock m_steady;
    };

    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_running { false };
    std::atomic<bool> m_bodyEnded { false };
    std::atomic<bool> m_stop { false };
    // One lock and one condition for every wait of the job: its pauses and its calls onto the
    // fronts' thread; requestStop() wakes them all.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::function<void()>> m_stopHooks;
    JobClock m_jobClock { *this };
    Clock *m_clock = nullptr;
};

Q_DECLARE_METATYPE(UserError)

template <class F> auto Job::onUi(F &&fn) -> std::invoke_result_t<F>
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
