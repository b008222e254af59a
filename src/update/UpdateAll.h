#pragma once
// Update everything: for every verified account in account order, what a user would do by
// hand — the new-only import ("Получить (новые)"), then, when it marked rows, the card run
// ("Получить изображения") — one account and one request at a time. The import and the card
// run are the window's own (runImport, runCardOperation), with their pacing and overload
// handling; this class only chains them and keeps a summary per account.
//
// The owner (the window, or the command line's run) lives on the thread that creates this
// object and runs an event loop there; it gives the rows and the panes through UpdateTarget,
// which is called on that thread only. The work runs on an operation thread.
//
//   UpdateAll update(settings, target, stopFlag);
//   connect(&update, &UpdateAll::finished, ...);   // summaries() complete
//   update.start();
//   stopFlag->store(true);          // Ctrl+C: ends after the current card, skips the rest;
//                                   // an exchange that crawls on is cut after the card run's grace
//   update.operation().requestStop();   // at once: the exchange in flight is aborted
#include "cards/CardRun.h"
#include "log/ImportOperation.h"
#include "settings/Settings.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class Job;
class LogModel;

enum class UpdateStep { Import, Cards };

struct AccountSummary
{
    QString login;
    bool verified = true; // false: skipped
    bool reached = false; // the account's work began
    bool done = false; // its steps ran to their end
    int newConfirmations = 0; // rows made by the new-only import
    int stored = 0; // card files stored
    int notFound = 0; // rows that got the "?" mark: the service has no card
    int unstorable = 0; // rows that got it because the file system cannot hold the card's name
    bool stopped = false; // Ctrl+C ended its import or card run early
    bool passwordUnreadable = false; // skipped: its stored password cannot be read (error says so)
    QString error; // the error that ended a step; empty: none
    QString archiveNote; // the archive of confirmations was set aside or not written; empty: none

    bool failed() const { return !error.isEmpty(); }
};

class UpdateTarget
{
public:
    virtual ~UpdateTarget() = default;
    // A step of an account begins (account numbers count from 0, `count` accounts in all).
    virtual void stepStarted(int account, int count, UpdateStep step) = 0;
    // The new-only import of the account begins: a fresh, empty log that its rows go to.
    virtual LogModel *beginImport(int account) = 0;
    virtual void importMeter(int) { }
    virtual void importProgress(int) { }
    virtual void importFinished(int account, const ImportOutcome &outcome) = 0;
    // The account's rows for its card run (after importFinished).
    virtual RunRows &cardRows(int account) = 0;
    virtual void cardProgress(int /*account*/, int /*stored*/, int /*notFound*/, int /*percent*/) { }
    virtual void cardRunFinished(int /*account*/, const CardRunResult &) { }
    // The account is through (or skipped); `summary` is final.
    virtual void accountFinished(int account, const AccountSummary &summary) = 0;
};

class UpdateAll : public QObject
{
    Q_OBJECT
public:
    // settings: the live accounts (lastDownload is set in them by noteAccountUpdated's rule);
    // stop: the Ctrl+C flag, asked between cards and between steps.
    UpdateAll(Settings &settings, UpdateTarget &target, std::shared_ptr<std::atomic<bool>> stop,
        QObject *parent = nullptr);
    ~UpdateAll() override;

    void start();
    // The longest one account's import may take (the exchanges and the reading of the log):
    // the log's own bound would allow hours, which a nightly run must not hold the lock for.
    static constexpr int ImportDeadlineMs = 30 * 60 * 1000;
    void setImportDeadlineMs(int ms) { m_importDeadlineMs = ms; } // before start()
    bool isRunning() const;
    Job &operation() { return *m_op; }
    const std::vector<AccountSummary> &summaries() const { return m_summaries; }
    bool stopped() const { return m_stopped; }
    bool settingsChanged() const { return m_settingsChanged; }
    bool anyFailed() const;
    QString failure() const { return m_failure; }

    // One line per account: new confirmations, cards stored, not found, the error; skipped and
    // unreached accounts are named as such. The first line says whether the run was stopped
    // or an account failed.
    static QString summaryText(const std::vector<AccountSummary> &summaries, bool stopped);
    static QString summaryLine(const AccountSummary &summary);

Q_SIGNALS:
    void finished();

private:
    void work(Job &op);
    void workOn(Job &op, int account, AccountSummary &summary);
    // The new-only import; false when the account's work ends with it.
    bool importStep(Job &op, int account, AccountSummary &summary, int &marked);
    void cardStep(Job &op, int account, AccountSummary &summary);

    Settings &m_settings;
    Settings m_snapshot; // taken at start, read by the operation only
    UpdateTarget &m_target;
    std::shared_ptr<std::atomic<bool>> m_stop;
    Job *m_op;
    std::vector<AccountSummary> m_summaries; // the owner's thread
    bool m_stopped = false;
    bool m_settingsChanged = false;
    int m_importDeadlineMs = ImportDeadlineMs;
    QString m_failure; // an unexpected error of the operation itself
};
