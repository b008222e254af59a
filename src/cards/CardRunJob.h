// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card run as a job: CardRun on the job's own thread (or on the thread of a job that runs
// it as one of its steps), over the service's client. The rows are read on the owner's thread
// when the run reaches them (JobRowSource); what the run does to them and to the status bar goes
// out as signals, queued to the owner, and lands on the row that was worked on (by RowId)
// whatever the user sorts or filters meanwhile.
//
//   auto *job = new CardRunJob(params, rows, this);   // rows: read on this thread
//   connect(job, &CardRunJob::rowStored, model, [model](int id) { model->setChecked(id, false); });
//   connect(job, &CardRunJob::finishedWith, this, [](const CardRunResult &r) { ... });
//   job->start();
//   job->requestStop();   // closing the window: the exchange in flight ends at once
#include "cards/CardRun.h"
#include "common/Job.h"

#include <atomic>
#include <functional>
#include <memory>

struct CardRunParams
{
    QString baseUrl; // serviceBaseUrl()
    int receiveTimeoutMs = 90000;
    QString login;
    std::function<QString()> password; // asked for every request, on the job's thread
    CardRunSettings settings;
    // Ctrl+C: the run asks it between rows; once it has been set for stopGraceMs, the exchange
    // in flight is ended as well (the row stays marked, the run ends as a stop does).
    std::shared_ptr<const std::atomic<bool>> stop;
    int stopGraceMs = 2000;
};

// An answer of the card run is a card page or a card image; far above any real one, and small
// enough that a crawling answer ends within minutes (ServiceClient::deadlineMs).
inline constexpr qint64 CardRunMaxBodyBytes = 16 * 1024 * 1024;

// The owner's rows as the job's thread reads them: each read waits for the owner's thread.
class JobRowSource : public CardRowSource
{
public:
    JobRowSource(Job &job, CardRowSource &rows)
        : m_job(job)
        , m_rows(rows)
    {
    }
    void showAllRows() override;
    int count() override;
    int markedCount() override;
    std::optional<RunRow> rowAt(int s) override;

private:
    Job &m_job;
    CardRowSource &m_rows;
};

class CardRunJob : public Job
{
    Q_OBJECT
public:
    // `rows` lives on the owner's thread, is read there and outlives the work.
    CardRunJob(CardRunParams params, CardRowSource &rows, QObject *parent = nullptr);
    ~CardRunJob() override { stopAndWait(); }

    void start(); // on the job's own thread
    // The same run on the thread of `host`, which is running; a stop of `host` ends it with
    // OperationStopped.
    CardRunResult runWithin(Job &host);
    // After `finished`: whether the run came to its end (not stopped, no error outside a row).
    bool completed() const { return m_completed; }
    const CardRunResult &result() const { return m_result; }

Q_SIGNALS:
    // CardRun's own, passed on.
    void rowStored(int id);
    void rowFailed(int id);
    void cardStored(const QString &cardPath);
    void rowShown(int id, bool select);
    void meter(int value);
    void progress(int percent);
    void timeoutText(const QString &text);
    void hint(const QString &text);
    // A completed run's result, before `finished`.
    void finishedWith(const CardRunResult &result);

private:
    CardRunParams m_params;
    CardRowSource &m_rows;
    // Written by the job's thread, read once it has ended.
    CardRunResult m_result;
    bool m_completed = false;
};
