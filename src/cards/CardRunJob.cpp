// SPDX-License-Identifier: GPL-3.0-or-later
#include "cards/CardRunJob.h"

#include "cards/ServiceCardSource.h"
#include "service/JobClient.h"

// Carries one card run on a job's thread while the grid rows stay with their owner. Each row read
// goes through onUi, and the run waits for its answer; the service requests and pauses stay on the
// working thread. start() keeps the result for finishedWith, whereas a direct call of runWithin
// only returns it.
void JobRowSource::showAllRows()
{
    m_job.onUi([this] { m_rows.showAllRows(); });
}

int JobRowSource::count()
{
    return m_job.onUi([this] { return m_rows.count(); });
}

int JobRowSource::markedCount()
{
    return m_job.onUi([this] { return m_rows.markedCount(); });
}

std::optional<RunRow> JobRowSource::rowAt(int s)
{
    return m_job.onUi([this, s] { return m_rows.rowAt(s); });
}

CardRunJob::CardRunJob(CardRunParams params, CardRowSource &rows, QObject *parent)
    : Job(parent)
    , m_params(std::move(params))
    , m_rows(rows)
{
    // Ahead of every handler the owner connects to `finished`.
    connect(this, &Job::finished, this, [this] {
        // An exception out of runWithin leaves the flag false, so no result goes out; an error at
        // a row still does, inside the result.
        if (m_completed)
            Q_EMIT finishedWith(m_result);
    });
}

void CardRunJob::start()
{
    // Cleared before the thread starts, so a restarted job that gets stopped cannot announce the
    // previous result.
    m_completed = false;
    Job::start([this](Job &self) {
        m_result = runWithin(self);
        m_completed = true;
    });
}

CardRunResult CardRunJob::runWithin(Job &host)
{
    std::shared_ptr<ServiceClient> client
        = jobServiceClient(host, m_params.baseUrl, m_params.receiveTimeoutMs);
    client->setMaxBodyBytes(CardRunMaxBodyBytes);
    if (m_params.stop)
        client->abortWhenStopped(m_params.stop, m_params.stopGraceMs);
    ServiceCardSource service(*client, m_params.login, m_params.password);
    JobRowSource rows(host, m_rows);
    // Holds references to service and rows, so it is declared after them and destroyed first.
    CardRun run(rows, service, host.clock(), m_params.settings, m_params.stop);
    // Emitted on the working thread; the default connection queues it when this object lives on
    // another.
    connect(&run, &CardRun::rowStored, this, &CardRunJob::rowStored);
    connect(&run, &CardRun::rowFailed, this, &CardRunJob::rowFailed);
    connect(&run, &CardRun::cardStored, this, &CardRunJob::cardStored);
    connect(&run, &CardRun::rowShown, this, &CardRunJob::rowShown);
    connect(&run, &CardRun::meter, this, &CardRunJob::meter);
    connect(&run, &CardRun::progress, this, &CardRunJob::progress);
    connect(&run, &CardRun::timeoutText, this, &CardRunJob::timeoutText);
    connect(&run, &CardRun::hint, this, &CardRunJob::hint);
    return run.run();
}
