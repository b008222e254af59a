// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card run's window side: the grid of one account as the run's rows, and what the run does
// shown on that grid and the status bar. The window's own card run and update everything's
// card steps are shown alike.
#include "cards/CardRun.h"

#include <QPointer>

#include <functional>
#include <memory>

class CardRunJob;
class LogGrid;
class MeterWidget;
class QLabel;
class QProgressBar;

struct CardRunTarget
{
    QPointer<LogGrid> grid;
    int recordsRead = 0;
    QPointer<MeterWidget> meter;
    QPointer<QProgressBar> progress;
    QPointer<QLabel> timeoutPane;
    QPointer<QLabel> hintPane;
    std::function<void()> showAllRows; // the filter "Все" on the run's account
};

// The rows of the target's grid as the run reads them (on the grid's thread).
std::unique_ptr<CardRowSource> gridRowSource(const CardRunTarget &target);

// Connects the job's reports to the target's grid and panes: a stored or failed card lands on
// the row that was worked on (by RowId), whatever the user sorts or filters meanwhile; a pane
// left null is not written.
void showCardRunOn(const CardRunTarget &target, const CardRunJob &job);
