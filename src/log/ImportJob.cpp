// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ImportJob.h"

#include "common/UserError.h"
#include "service/JobClient.h"

#include <QPointer>
#include <QTimer>

ImportJob::ImportJob(ImportParams params, QObject *parent)
    : Job(parent)
    , m_params(std::move(params))
    , m_runner([](ServiceClient &client, const ImportParams &p, const ImportEvents &events) {
        return runImport(client, p, events);
    })
{
    // Ahead of every handler the fronts connect to `finished`.
    connect(this, &Job::finished, this, [this] { Q_EMIT finishedWith(m_outcome); });
}

void ImportJob::start()
{
    m_outcome = {};
    Job::start([this](Job &self) { m_outcome = work(self); });
}

ImportOutcome ImportJob::runWithin(Job &host)
{
    return work(host);
}

void ImportJob::stopOn(std::shared_ptr<const std::atomic<bool>> flag, int graceMs)
{
    m_stopFlag = std::move(flag);
    m_graceMs = graceMs;
}

ImportOutcome ImportJob::work(Job &host)
{
    std::shared_ptr<ServiceClient> client = jobServiceClient(host);
    if (m_stopFlag)
        client->abortWhenStopped(m_stopFlag, m_graceMs);
    // The bound is kept on the fronts' thread, where a timer runs; it ends however the import ends.
    QPointer<QTimer> deadline;
    if (m_deadlineMs > 0) {
        deadline = host.onUi([&] {
            auto *timer = new QTimer;
            timer->setSingleShot(true);
            QObject::connect(timer, &QTimer::timeout, timer, [client, passed = m_deadlinePassed] {
                passed->store(true);
                client->cancel();
            });
            timer->start(m_deadlineMs);
            return QPointer<QTimer>(timer);
        });
    }
    struct EndDeadline
    {
        Job &host;
        QPointer<QTimer> timer;
        ~EndDeadline()
        {
            host.post([timer = timer] { delete timer.data(); });
        }
    } endDeadline { host, deadline };

    ImportOutcome out;
    ImportEvents events;
    events.meter = [this](int v) { Q_EMIT meter(v); };
    events.progress = [this](int v) { Q_EMIT progress(v); };
    events.rows = [this](LogRows &&rows) { Q_EMIT rowsReady(std::make_shared<LogRows>(std::move(rows))); };
    // Counted as the rows go out: when the import ends in an error, the counts still describe
    // the rows that reached the grid.
    events.counters = [&out](int read, int load) {
        out.recordsRead = read;
        out.rowsMade = load;
    };
    events.stopped = [&host, flag = m_stopFlag] { return host.stopRequested() || (flag && flag->load()); };
    try {
        out = m_runner(*client, m_params, events);
    } catch (const OperationStopped &) {
        throw;
    } catch (const std::exception &e) {
        // An answer the import refuses (a log file named outside the download folder), a file
        // that cannot be written: the rows that went out stay, with the words of the error.
        out.error = errorText(e);
    }
    // The import keeps quiet when the service does not answer; a run nobody watches must not.
    out.noAnswer = client->lastError();
    return out;
}
