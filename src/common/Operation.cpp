#include "common/Operation.h"

#include "common/UserError.h"
#include <QMetaObject>
#include <QThread>

#include <chrono>

BackgroundOperation::BackgroundOperation(QObject *parent) : QObject(parent) {}

BackgroundOperation::~BackgroundOperation()
{
    requestStop();
    wait();
}

void BackgroundOperation::start(Body body)
{
    wait();  // a finished earlier run of this object
    m_stop = false;
    m_running = true;
    m_bodyEnded = false;
    m_thread = std::thread([this, body = std::move(body)] {
        QString error;
        bool hasError = false;
        try {
            body(*this);
        } catch (const OperationStopped &) {
        } catch (const std::exception &e) {
            error = errorText(e);
            hasError = true;
        } catch (...) {
            error = QStringLiteral("Unknown error");
            hasError = true;
        }
        m_bodyEnded = true;
        QMetaObject::invokeMethod(
            this,
            [this, hasError, error] {
                // Join before telling anyone, so that a handler may start the next run.
                if (m_thread.joinable())
                    m_thread.join();
                m_running = false;
                if (hasError)
                    Q_EMIT failed(error);
                Q_EMIT finished();
            },
            Qt::QueuedConnection);
    });
}

void BackgroundOperation::requestStop()
{
    std::vector<std::function<void()>> hooks;
    {
        // Setting the flag under the mutex that sleepFor() waits with keeps the wake-up from
        // falling between its check and its wait. Hooks run unlocked, on a copy, so one may call
        // onStop() without deadlock.
        std::lock_guard lock(m_mutex);
        if (m_stop.exchange(true))
            return;
        hooks = m_stopHooks;
    }
    m_cv.notify_all();
    for (auto &hook : hooks)
        hook();
}

void BackgroundOperation::onStop(std::function<void()> hook)
{
    std::lock_guard lock(m_mutex);
    m_stopHooks.push_back(std::move(hook));
}

void BackgroundOperation::wait()
{
    // A thread cannot join itself, so a call from the body returns at once.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool BackgroundOperation::sleepFor(quint32 ms)
{
    std::unique_lock lock(m_mutex);
    return !m_cv.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
}

void BackgroundOperation::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void BackgroundOperation::runOnUiAndWait(const std::function<void()> &fn)
{
    if (QThread::currentThread() == thread()) {  // already on the UI thread
        fn();
        return;
    }
    // Shared, because the queued call may run after the waiting side has thrown and left.
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        this,
        [call, &fn] {
            // Held while fn runs, so the waiter cannot abandon the call halfway and destroy what
            // fn refers to.
            std::unique_lock lock(call->mutex);
            if (call->abandoned)
                return;  // the waiting side has gone; fn's captures may be gone too
            try {
                fn();
            } catch (...) {
                call->error = std::current_exception();
            }
            call->done = true;
            call->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(call->mutex);
    while (!call->done) {
        if (m_stop.load()) {
            call->abandoned = true;
            throw OperationStopped();
        }
        // requestStop() does not notify this condition variable, so the timeout is what gets a
        // stop noticed.
        call->cv.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (call->error)
        std::rethrow_exception(call->error);
}
