// SPDX-License-Identifier: GPL-3.0-or-later
// CSV export of a log grid of 100,000 and 1,000,000 rows, beside the floor: the same cells read
// straight from the model (BM_CellsRead1M) without writing anything. The export should stay
// within 1.2 times that floor.
#include "log/LogModel.h"
#include "log/LogRows.h"
#include "view/CsvExport.h"

#include <QAbstractTableModel>

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Raw cell texts as the log model gives them, without its storage and sorting.
class PlainGrid : public QAbstractTableModel
{
public:
    // The texts depend on the row number alone, so every run sees the same grid. Row 21 divides by
    // both 3 and 7 and gets "Y" and the Russian text; row 22 gets "N" and the same call pattern
    // with 22 in it. The semicolon and the double quotes are there because such characters
    // commonly need quoting in CSV. The ninth cell stays empty.
    explicit PlainGrid(int rows)
    {
        cells.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r)
            cells.push_back({ u"UA%1ABC"_s.arg(r % 10000), r % 3 ? u"N"_s : u"Y"_s, u"07.03.2010   09:05"_s,
                u"20M"_s, u"SSB"_s, u"59"_s, u"KO85"_s,
                r % 7 ? u"TNX QSO; 73!"_s : QString::fromUtf8("Спасибо за \"связь\""), QString() });
    }
    int rowCount(const QModelIndex & = {}) const override { return int(cells.size()); }
    int columnCount(const QModelIndex & = {}) const override { return 9; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != LogModel::CellTextRole)
            return {};
        // The index is not checked, so it must lie within the grid. The QVariant shares the
        // string's characters and does not copy them, which keeps the floor low.
        return cells[size_t(index.row())][size_t(index.column())];
    }
    QVariant headerData(int section, Qt::Orientation, int) const override { return QString::number(section); }

private:
    std::vector<std::array<QString, 9>> cells;
};

void BM_CsvExport100k(benchmark::State &state)
{
    const PlainGrid grid(100000);
    for (auto _ : state) {
        QByteArray bytes = csvBytes(grid);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_CsvExport100k)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One grid for BM_CsvExport1M and BM_CellsRead1M, so that both times come from the same cells; it
// is built once, before the timed loop of whichever asks first.
const PlainGrid &millionRows()
{
    static const PlainGrid grid(1000000);
    return grid;
}

void BM_CsvExport1M(benchmark::State &state)
{
    const PlainGrid &grid = millionRows();
    for (auto _ : state) {
        QByteArray bytes = csvBytes(grid);
        benchmark::DoNotOptimize(bytes.data());
        state.counters["MB"] = double(bytes.size()) / 1e6;
    }
}
BENCHMARK(BM_CsvExport1M)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The cells the export writes (eight columns), each fetched as the export fetches it.
void BM_CellsRead1M(benchmark::State &state)
{
    const PlainGrid &grid = millionRows();
    for (auto _ : state) {
        // The sum gives each fetched text a use; with DoNotOptimize below, the compiler cannot
        // drop the 8,000,000 reads as dead code.
        qsizetype chars = 0;
        for (int r = 0; r < grid.rowCount(); ++r)
            for (int c = 0; c < 8; ++c)
                chars += grid.data(grid.index(r, c), LogModel::CellTextRole).toString().size();
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_CellsRead1M)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The grid's own model with a million imported rows (packed, as the import hands them over),
// which is what "Сохранить в CSV" exports.
const LogModel &millionLogRows()
{
    // The lambda runs once, at the first call. The model is not deleted, so the reference stays
    // valid until the process ends.
    static const LogModel *model = [] {
        static const char *const bands[] = { "160M", "80M", "40M", "20M", "15M", "10M", "2M" };
        static const char *const modes[] = { "SSB", "CW", "FT8", "RTTY", "PSK" };
        static const char *const reports[] = { "59", "599", "-10", "+05", "57" };
        LogRows rows;
        for (int r = 0; r < 1000000; ++r) {
            LogRow row;
            row.cells[LogCol::Call] = u"UA%1ABC"_s.arg(r % 10000);
            row.cells[LogCol::Mark] = r % 3 ? u"N"_s : u"Y"_s;
            row.checkBox = true;
            // Days run from 01 to 28, so each date exists in March. Row 61 gives 61 % 28 + 1 = 6
            // and 61 % 60 = 1, hence "06.03.2010   09:01".
            row.cells[LogCol::DateTime]
                = u"%1.03.2010   09:%2"_s.arg(r % 28 + 1, 2, 10, QChar(u'0')).arg(r % 60, 2, 10, QChar(u'0'));
            row.cells[LogCol::Band] = QString::fromLatin1(bands[r % 7]);
            row.cells[LogCol::Mode] = QString::fromLatin1(modes[r % 5]);
            row.cells[LogCol::Rst] = QString::fromLatin1(reports[r % 5]);
            row.cells[LogCol::Locator] = u"KO85"_s;
            // The test for 7 comes first: row 21 gets the Russian text although it also divides by
            // 3, row 3 gets the text with the semicolon, and row 1 the plain one.
            row.cells[LogCol::Comment] = r % 7 == 0 ? QString::fromUtf8("Спасибо за \"связь\"")
                : r % 3 == 0                        ? u"TNX QSO; 73!"_s
                                                    : u"TNX QSO 73"_s;
            rows.append(row);
        }
        auto *m = new LogModel;
        m->appendRows(std::move(rows));
        return m;
    }();
    return *model;
}

void BM_CsvExportLog1M(benchmark::State &state)
{
    const LogModel &model = millionLogRows();
    for (auto _ : state) {
        QByteArray bytes = csvBytes(model);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_CsvExportLog1M)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The floor for BM_CsvExportLog1M, on the same model: if this takes 500 ms, the export may take
// 600 ms to stay within 1.2 times.
void BM_CellsReadLog1M(benchmark::State &state)
{
    // Held as the base class, so the row count and the cells are asked for through virtual calls.
    const QAbstractItemModel &model = millionLogRows();
    for (auto _ : state) {
        qsizetype chars = 0;
        for (int r = 0; r < model.rowCount(); ++r)
            for (int c = 0; c < 8; ++c)
                chars += model.data(model.index(r, c), LogModel::CellTextRole).toString().size();
        benchmark::DoNotOptimize(chars);
    }
}
BENCHMARK(BM_CellsReadLog1M)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
} // namespace

// The macro's main creates no QCoreApplication, so code measured here has to work without one and
// without an event loop.
BENCHMARK_MAIN();
