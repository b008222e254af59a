#pragma once
// The card run's window side: runs CardRun on its own operation thread and gives it the grid
// and status bar of one account through RunRows, every access handed to the UI thread.
// Results land on the row the run fetched (by RowId), whatever the user sorts or filters.
#include "cards/CardRun.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class BackgroundOperation;
class LogGrid;
class MeterWidget;
class QLabel;
class QProgressBar;

struct CardRunTarget
{
    LogGrid *grid = nullptr;
    int numRead = 0;
    MeterWidget *meter = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *timeoutPane = nullptr;
    QLabel *hintPane = nullptr;
    std::function<void()> showAllRows;  // the filter "Все" on the run's account
};

struct CardRunAccount
{
    QString baseUrl;
    QString login;
    std::function<QString()> password;  // read again for every request (on the UI thread)
    CardRunSettings settings;
};

// Starts the run on `op` (not yet started). `stop` is the Ctrl+C flag: the run asks it only
// between rows. `done` is called on the UI thread with the result.
void startCardRun(BackgroundOperation &op, const CardRunTarget &target, const CardRunAccount &account,
                  std::shared_ptr<std::atomic<bool>> stop, std::function<void(const CardRunResult &)> done);
