#pragma once
// The grid of a card run for tests: rows in their current order, and a record of everything
// the run did to it.
#include "cards/CardRun.h"
#include "common/DateText.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace cardtest {

inline const QDateTime Qso(QDate(2015, 3, 7), QTime(14, 5));

class FakeRows : public RunRows
{
public:
    std::vector<RunRow> rows;
    int numRead = -1;  // -1: the number of rows
    bool stop = false;
    std::shared_ptr<std::atomic<bool>> stopFlag;  // a Ctrl+C flag shared with the client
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
        row.band = QStringLiteral(" 20M ");
        row.mode = QStringLiteral("MFSK");
        row.submode = QStringLiteral("FT4");
        rows.push_back(row);
    }

    void showAllRows() override { ++showAllCalls; }
    int count() override { return numRead < 0 ? int(rows.size()) : numRead; }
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
    void setStored(int id) override
    {
        stored << id;
        row(id).checked = false;
    }
    void setFailed(int id) override
    {
        failed << id;
        row(id).checked = false;
    }
    void showRow(int id, bool select) override { shown << qMakePair(id, select); }
    void meter(int value) override { meters << value; }
    void progress(int percent) override { percents << percent; }
    void timeoutText(const QString &text) override { timeoutTexts << text; }
    void hint(const QString &text) override { hints << text; }
    bool stopRequested() override { return stop || (stopFlag && stopFlag->load()); }

    RunRow &row(int id)
    {
        for (RunRow &r : rows)
            if (r.id == id)
                return r;
        Q_UNREACHABLE();
    }
};

}  // namespace cardtest
