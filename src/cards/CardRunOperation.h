#pragma once
// The card run on an operation's own thread (Job). The window hands in its grid
// and status bar as a RunRows that works on the UI thread; every call the run makes on it is
// passed over to that thread: reads wait for their answer (so each row is read in the grid's
// order of that moment), writes are queued in order and never wait.
//
//   op->start([=](Job &self) {
//       *result = runCardOperation(self, *uiRows, job);   // uiRows outlives the operation
//   });
//   op->requestStop();   // closing the window: the exchange in flight ends at once
#include "cards/CardRun.h"

#include <atomic>
#include <functional>
#include <memory>

class Job;

// The operation thread's side of the UI's RunRows.
class UiRunRows : public RunRows
{
public:
    UiRunRows(Job &op, RunRows &ui) : m_op(op), m_ui(ui) {}

    void showAllRows() override;
    int count() override;
    int markedCount() override;
    std::optional<RunRow> rowAt(int s) override;
    void setStored(int id) override;
    void setFailed(int id) override;
    void showRow(int id, bool select) override;
    void meter(int value) override;
    void progress(int percent) override;
    void timeoutText(const QString &text) override;
    void hint(const QString &text) override;
    bool stopRequested() override;

private:
    Job &m_op;
    RunRows &m_ui;
};

struct CardRunJob
{
    QString baseUrl;  // serviceBaseUrl()
    int receiveTimeoutMs = 90000;
    QString login;
    std::function<QString()> password;  // asked for every request, on the operation's thread
    CardRunSettings settings;
    // Ctrl+C: the run asks it between rows; once it has been set for stopGraceMs, the exchange
    // in flight is ended as well (the row stays marked, the run ends as a stop does).
    std::shared_ptr<const std::atomic<bool>> stop;
    int stopGraceMs = 2000;
};

// An answer of the card run is a card page or a card image; far above any real one, and small
// enough that a crawling answer ends within minutes (ServiceClient::deadlineMs).
inline constexpr qint64 CardRunMaxBodyBytes = 16 * 1024 * 1024;

// The body of the run's operation: the client of the run (the exchange in flight is aborted
// when the operation is stopped; the atomic card writes leave nothing partial behind), the
// service side and the run itself on the operation's clock. A stop ends it with OperationStopped.
CardRunResult runCardOperation(Job &op, RunRows &uiRows, const CardRunJob &job);
