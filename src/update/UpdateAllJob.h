// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Update everything: for every verified account in account order, what a user would do by
// hand — the new-only import ("Получить (новые)"), then the card run ("Получить изображения")
// over every row a full download would mark — one account and one request at a time. The
// import and the card run are the window's own jobs (ImportJob, CardRunJob, run as steps of
// this one), with their pacing and overload handling; this job only chains them and keeps a
// summary per account.
//
// Nothing an earlier run left undone stays undone: the card step works on every confirmation
// of the account's archive whose card is not on disk (CatchUp.h), newest first, and the
// account's last-download date moves only once its import, its archive and its cards are all
// through. A stopped window run, a failed night or an unwritable archive is caught up later.
//
// The fronts (the window, the command line's run) live on the thread that creates the job and
// run an event loop there. They hear of everything by signals; the one thing they lend is each
// account's rows for its card step (UpdateRows), read on their thread.
//
//   UpdateAllJob update(settings, rows, stopFlag);
//   connect(&update, &UpdateAllJob::rowsReady, ...);
//   connect(&update, &Job::finished, ...);   // summaries() complete
//   update.start();
//   stopFlag->store(true);     // Ctrl+C: ends after the current card, skips the rest; an
//                              // exchange that crawls on is cut after the card run's grace
//   update.requestStop();      // at once: the exchange in flight is aborted
#include "cards/CardRun.h"
#include "common/Job.h"
#include "log/ImportJob.h"
#include "settings/Settings.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class CardRunJob;

enum class UpdateStep { Import, Cards };

struct AccountSummary
{
    QString login;
    bool verified = true; // false: skipped
    bool reached = false; // the account's work began
    bool done = false; // its steps ran to their end
    bool imported = false; // the new-only import ended without error or stop
    bool cardsRan = false; // a card step ran (its counts below are real)
    int newConfirmations = 0; // rows made by the new-only import
    int toFetch = 0; // rows the card step was to work on (marked)
    int fromArchive = 0; // of those, confirmations an earlier download brought
    int deferred = 0; // "not found" less than a week ago: not asked this time
    int left = 0; // rows the card step left marked
    QString leftWhy; // why, in the user's words; empty: a stop
    bool archiveUnwritten = false; // the new confirmations did not reach the archive
    int stored = 0; // card files stored
    int notFound = 0; // rows that got the "?" mark: the service has no card
    int unstorable = 0; // rows that got it because the file system cannot hold the card's name
    bool stopped = false; // Ctrl+C ended its import or card run early
    bool passwordUnreadable = false; // skipped: its stored password cannot be read (error says so)
    QString error; // the error that ended a step; empty: none
    QString archiveNote; // the archive of confirmations was set aside or not written; empty: none

    bool failed() const { return !error.isEmpty(); }
    // Reached and not through: something is left for the next run.
    bool undone() const { return reached && !done; }
};

// The rows a front lends for an account's card step, read on the front's thread.
class UpdateRows
{
public:
    virtual ~UpdateRows() = default;
    // The account's rows for its card run (asked after importFinished of that account).
    virtual CardRowSource &cardRows(int account) = 0;
};

class UpdateAllJob : public Job
{
    Q_OBJECT
public:
    // settings: the live accounts (lastDownload is set in them by setLastDownloadToday's rule);
    // stop: the Ctrl+C flag, asked between cards and between steps.
    UpdateAllJob(Settings &settings, UpdateRows &rows, std::shared_ptr<std::atomic<bool>> stop,
        QObject *parent = nullptr);
    ~UpdateAllJob() override { stopAndWait(); }

    void start();
    // The longest one account's import may take (the exchanges and the reading of the log):
    // the log's own bound would allow hours, which a nightly run must not hold the lock for.
    static constexpr int ImportDeadlineMs = 30 * 60 * 1000;
    void setImportDeadlineMs(int ms) { m_importDeadlineMs = ms; } // before start()
    const std::vector<AccountSummary> &summaries() const { return m_summaries; }
    bool stopped() const { return m_stopped; }
    bool settingsChanged() const { return m_settingsChanged; }
    bool anyFailed() const;
    bool anyUndone() const; // an account that was reached and is not through
    // 0 only when every account due was through: nothing failed, stopped or left undone.
    int exitStatus() const { return anyFailed() || stopped() || anyUndone() ? 1 : 0; }
    // The day that counts for the not-found memory (today when not set; tests set another).
    void setToday(const QDate &day) { m_today = day; } // before start()
    QString failure() const { return m_failure; }

    // One line per account: new confirmations, cards stored, not found, the error; skipped and
    // unreached accounts are named as such. The first line says whether the run was stopped
    // or an account failed.
    static QString summaryText(const std::vector<AccountSummary> &summaries, bool stopped);
    static QString summaryLine(const AccountSummary &summary);
    // ", не найденных за последнюю неделю не запрашивается: N"
    static QString deferredText(int deferred);

Q_SIGNALS:
    // Account numbers count from 0, `count` accounts in all. Signals marked "in step" come
    // while the job waits for the fronts to take them, the others are queued.
    void stepStarted(int account, int count, UpdateStep step); // in step
    // The new-only import of the account begins: its rows go to a fresh, empty log (in step).
    void importStarted(int account);
    void importMeter(int value);
    void importProgress(int percent);
    void rowsReady(int account, const RowBatch &rows);
    void importFinished(int account, const ImportOutcome &outcome); // in step
    // What the card step is to fetch from the account's archive: `toFetch` cards, `fromArchive`
    // of them from earlier downloads; `deferred` left out as not found within the week (in step).
    void catchUpPlanned(int account, int toFetch, int fromArchive, int deferred);
    // When there is something to fetch, the account's log is made anew from its archive: every
    // row the card step works on, newest first, goes out by rowsReady (in step). Then `rows`
    // counts them as an import's outcome would (in step).
    void catchUpStarted(int account);
    void catchUpFinished(int account, const ImportOutcome &rows);
    // The account's card run begins: a front connects its reports here (in step).
    void cardRunStarted(int account, const CardRunJob *job);
    void cardProgress(int account, int stored, int notFound, int percent);
    void cardRunFinished(int account, const CardRunResult &result); // in step
    // The account is through (or skipped); `summary` is final and in summaries().
    void accountFinished(int account, const AccountSummary &summary);

private:
    void work();
    void workOn(int account, AccountSummary &summary);
    // The new-only import; false when the account's work ends with it.
    bool importStep(int account, AccountSummary &summary, int &marked, std::vector<RunRow> &newRows);
    // The catch-up rows from the archive; false when the card step keeps the import's rows.
    bool catchUpStep(int account, AccountSummary &summary, int newMarked, const std::vector<RunRow> &newRows,
        const QDateTime &importStart);
    void cardStep(int account, AccountSummary &summary);
    QString memoryPath(int account) const; // the not-found memory; empty: none kept

    Settings &m_settings;
    Settings m_snapshot; // taken at start, read by the job's thread only
    UpdateRows &m_rows;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::vector<AccountSummary> m_summaries; // the owner's thread
    bool m_stopped = false;
    bool m_settingsChanged = false;
    int m_importDeadlineMs = ImportDeadlineMs;
    QDate m_today;
    QDate m_day; // of this run
    QString m_failure; // an unexpected error of the job itself
};
