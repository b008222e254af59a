// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The grid of a card run for tests: rows in their current order, and a record of everything
// the run did to it (attach() connects the run's reports).
#include "cards/CardRun.h"
#include "common/DateText.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace cardtest {

inline const QDateTime Qso(QDate(2015, 3, 7), QTime(14, 5));

class FakeRows : public CardRowSource
{
public:
    std::vector<RunRow> rows;
    int recordsRead = -1; // -1: the number of rows
    // Ctrl+C, as the run asks it between rows (and the client after its grace).
    std::shared_ptr<std::atomic<bool>> stopFlag = std::make_shared<std::atomic<bool>>(false);
    // Called when the run reaches row s, before it reads the row (faults in the middle of a run).
    std::function<void(int s)> onReach;

    int showAllCalls = 0;
    QList<int> stored, failed, meters, percents;
    QStringList timeoutTexts, hints;
    QList<QPair<int, bool>> shown;

    void add(const QString &call, bool checked = true, const QString &dateText = DateText::dateTimeText(Qso))
    {
        RunRow row;
        row.id = int(rows.size()) + 100;
        row.checked = checked;
        row.call = call;
        row.dateText = dateText;
        row.band = u" 20M "_s;
        row.mode = u"MFSK"_s;
        row.submode = u"FT4"_s;
        rows.push_back(row);
    }

    void showAllRows() override { ++showAllCalls; }
    int count() override { return recordsRead < 0 ? int(rows.size()) : recordsRead; }
    int markedCount() override
    {
        int m = 0;
        for (int s = 1; s <= count() && s <= int(rows.size()); ++s)
            m += rows[size_t(s - 1)].checked;
        return m;
    }
    std::optional<RunRow> rowAt(int s) override
    {
        if (onReach)
            onReach(s);
        if (s < 1 || s > int(rows.size()))
            return std::nullopt;
        return rows[size_t(s - 1)];
    }
    void setStored(int id)
    {
        stored << id;
        row(id).checked = false;
    }
    void setFailed(int id)
    {
        failed << id;
        row(id).checked = false;
    }

    // Records what `run` (a CardRun or a CardRunJob) reports, on `context`'s thread.
    template <class Run> void attach(const Run &run, const QObject *context)
    {
        QObject::connect(&run, &Run::rowStored, context, [this](int id) { setStored(id); });
        QObject::connect(&run, &Run::rowFailed, context, [this](int id) { setFailed(id); });
        QObject::connect(
            &run, &Run::rowShown, context, [this](int id, bool select) { shown << qMakePair(id, select); });
        QObject::connect(&run, &Run::meter, context, [this](int value) { meters << value; });
        QObject::connect(&run, &Run::progress, context, [this](int percent) { percents << percent; });
        QObject::connect(
            &run, &Run::timeoutText, context, [this](const QString &text) { timeoutTexts << text; });
        QObject::connect(&run, &Run::hint, context, [this](const QString &text) { hints << text; });
    }

    RunRow &row(int id)
    {
        for (RunRow &r : rows)
            if (r.id == id)
                return r;
        Q_UNREACHABLE();
    }
};

} // namespace cardtest
