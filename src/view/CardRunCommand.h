#pragma once
// The card run's window side: the grid and status bar of one account as a RunRows that works
// on the UI thread, and the start of the run on an operation (CardRunOperation.h passes every
// call of the run over to the UI thread). Results land on the row the run fetched (by RowId),
// whatever the user sorts or filters meanwhile.
#include "cards/CardRun.h"
#include "cards/CardRunOperation.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>

class Job;
class LogGrid;
class MeterWidget;
class QLabel;
class QProgressBar;

struct CardRunTarget
{
    QPointer<LogGrid> grid;
    int numRead = 0;
    QPointer<MeterWidget> meter;
    QPointer<QProgressBar> progress;
    QPointer<QLabel> timeoutPane;
    QPointer<QLabel> hintPane;
    std::function<void()> showAllRows;  // the filter "Все" on the run's account
};

// The grid and status bar of `target` as the run's rows (UI thread). A pane left null is not written.
std::shared_ptr<RunRows> makeGridRunRows(const CardRunTarget &target, std::shared_ptr<std::atomic<bool>> stop);

// Starts the run on `op` (not yet started). `stop` is the Ctrl+C flag: the run asks it
// between rows, and an exchange still in flight job.stopGraceMs after it was set is ended.
// `done` is called on the UI thread with the result, unless the operation was
// stopped (the window is closing).
void startCardRun(Job &op, const CardRunTarget &target, const CardRunJob &job,
                  std::shared_ptr<std::atomic<bool>> stop, std::function<void(const CardRunResult &)> done);
