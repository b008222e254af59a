// SPDX-License-Identifier: GPL-3.0-or-later
// CSV export of a 100,000-row log grid.
#include "log/LogModel.h"
#include "view/CsvExport.h"

#include <QAbstractTableModel>

#include <benchmark/benchmark.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Raw cell texts as the log model gives them, without its storage and sorting.
class PlainGrid : public QAbstractTableModel
{
public:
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
} // namespace

BENCHMARK_MAIN();
