// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The card run's rows read from a log model, on the model's thread. The window's grid and a run
// without a window (update everything from the command line) read their rows so.
#include "cards/CardRun.h"

#include <QPointer>

#include <functional>

class LogModel;

class ModelRowSource : public CardRowSource
{
public:
    // recordsRead: the records the account's import read. showAllRows: the filter "Все" as the
    // account's owner applies it; empty: the model's own.
    ModelRowSource(LogModel *model, int recordsRead, std::function<void()> showAllRows = {});

    void showAllRows() override;
    int count() override { return m_recordsRead; }
    int markedCount() override;
    std::optional<RunRow> rowAt(int s) override;

private:
    QPointer<LogModel> m_model; // null once it is gone
    int m_recordsRead;
    std::function<void()> m_showAllRows;
};
