// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Job.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>

using namespace Qt::StringLiterals;

Job::Job(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<UserError>();
}

Job::~Job()
{
    stopAndWait();
}

void Job::start(Body body)
{
    wait(); // a finished earlier run of this object
    m_stop = false;
    m_running = true;
    m_bodyEnded = false;
    m_thread.reset(QThread::create([this, body = std::move(body)] {
        std::optional<UserError> error;
        try {
            body(*this);
        } catch (const OperationStopped &) {
        } catch (const std::exception &e) {
            error.emplace(errorText(e));
        } catch (...) {
            error.emplace(u"Непредвиденная ошибка."_s);
        }
        m_bodyEnded = true;
        QMetaObject::invokeMethod(
            this,
            [this, error] {
                // Joined before anyone hears of it, so that a handler may start the next run.
                wait();
                m_running = false;
                if (error)
                    Q_EMIT failed(*error);
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    }));
    m_thread->start();
}

void Job::requestStop()
{
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(m_mutex);
        if (m_stop.exchange(true))
            return;
        hooks = m_stopHooks;
    }
    m_cv.notify_all();
    for (auto &hook : hooks)
        hook();
}

void Job::onStop(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_stopHooks.push_back(std::move(hook));
}

void Job::wait()
{
    if (m_thread && QThread::currentThread() != m_thread.get())
        m_thread->wait();
}

bool Job::sleepFor(quint32 ms)
{
    std::unique_lock lock(m_mutex);
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void Job::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void Job::runOnUiAndWait(const std::function<void()> &fn)
{
    if (QThread::currentThread() == thread()) { // already on the fronts' thread
        fn();
        return;
    }
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        this,
        [this, call, &fn] {
            {
                std::lock_guard lock(m_mutex);
                if (call->abandoned)
                    return; // the waiting side has gone; fn's captures may be gone too
                call->running = true; // from here the waiting side waits for the end
            }
            // fn runs without the lock: it may itself stop the job (the window closing).
            std::exception_ptr error;
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(m_mutex);
                call->error = error;
                call->done = true;
            }
            m_cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    m_cv.wait(lock, [&] { return call->done || (m_stop.load() && !call->running); });
    if (!call->done) {
        call->abandoned = true;
        throw OperationStopped();
    }
    if (call->error)
        std::rethrow_exception(call->error);
}
