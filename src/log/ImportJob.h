// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The log import as a job: the inbox request, the log file and its rows (runImport), reported by
// signals. The window starts it on its own thread; update everything runs the same work inside
// its own job (runWithin). Every error that ends it is in the outcome, in the user's words.
//
//   auto *job = new ImportJob(params, this);
//   connect(job, &ImportJob::rowsReady, model, [model](const RowBatch &rows) { ... });
//   connect(job, &ImportJob::finishedWith, this, [](const ImportOutcome &outcome) { ... });
//   job->start();
#include "common/Job.h"
#include "log/ImportOperation.h"

#include <atomic>
#include <functional>
#include <memory>

class ServiceClient;

// A batch of rows in file order, handed over without a copy.
using RowBatch = std::shared_ptr<LogRows>;

class ImportJob : public Job
{
    Q_OBJECT
public:
    explicit ImportJob(ImportParams params, QObject *parent = nullptr);
    ~ImportJob() override { stopAndWait(); }

    void start(); // on the job's own thread
    // The same work on the thread of `host`, which is running: its stop ends the import.
    ImportOutcome runWithin(Job &host);

    // Ctrl+C of a run nobody watches: ends the import between records, and cuts an exchange
    // that crawls on after `graceMs` (set before the work starts).
    void stopOn(std::shared_ptr<const std::atomic<bool>> flag, int graceMs);
    // The longest the whole import may take; 0: no bound (before the work starts).
    void setDeadlineMs(int ms) { m_deadlineMs = ms; }
    bool deadlinePassed() const { return m_deadlinePassed->load(); }

    // A test's work in place of runImport.
    using Runner = std::function<ImportOutcome(ServiceClient &, const ImportParams &, const ImportEvents &)>;
    void setRunner(Runner runner) { m_runner = std::move(runner); }

Q_SIGNALS:
    void meter(int value); // 3 request out, 2 working on an answer
    void progress(int percent);
    void rowsReady(const RowBatch &rows);
    // After the work, before `finished`: the counts describe the rows that went out.
    void finishedWith(const ImportOutcome &outcome);

private:
    ImportOutcome work(Job &host);

    ImportParams m_params;
    Runner m_runner;
    std::shared_ptr<const std::atomic<bool>> m_stopFlag;
    int m_graceMs = 0;
    int m_deadlineMs = 0;
    std::shared_ptr<std::atomic<bool>> m_deadlinePassed = std::make_shared<std::atomic<bool>>(false);
    ImportOutcome m_outcome; // of start(): written by the job's thread, read once it has ended
};
