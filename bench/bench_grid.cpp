// SPDX-License-Identifier: GPL-3.0-or-later
// Log grid at scale: 100,000 rows put into a grid and painted, sorted, filtered and marked.
// Each measured step ends with the grid painted (grab), as the user would see it.
#include "common/DateText.h"
#include "view/LogGrid.h"

#include <QApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

#include <random>

using namespace Qt::StringLiterals;

namespace {

// Times a LogGrid and its model over one generated set of rows that the cases share. The append
// cases build a new grid in each pass, while the sort, filter and mark cases load one grid before
// the loop and put its state back with the timer paused, so that each pass starts alike. The rows
// are made at the first request, which has to come after main sets the locale, since their date
// text is formatted then and kept.
constexpr int RowCount = 100000;

const std::vector<LogRow> &sampleRows()
{
    static const std::vector<LogRow> rows = [] {
        static const char *const prefixes[] = { "UA", "RA", "RW", "R", "UR", "EW", "DL", "DK", "G", "M", "F",
            "I", "EA", "OK", "SP", "YO", "LZ", "HA", "OH", "SM", "LA", "JA", "K", "W", "N", "VK", "ZL", "PY",
            "LU", "4X", "9A", "YB" };
        static const char *const bands[]
            = { "160M", "80M", "40M", "30M", "20M", "17M", "15M", "12M", "10M", "6M", "2M", "70CM" };
        static const char *const modes[] = { "SSB", "CW", "FT8", "MFSK", "RTTY", "PSK", "FM" };
        static const char *const reports[] = { "59", "599", "-10", "+05", "57", "-15" };
        // The fixed seed repeats the same rows from run to run, so timings can be compared; a draw
        // added or removed below changes the data that follows it.
        std::mt19937 rnd(20240601);
        // Gives 0 to n - 1; n must be above zero, as it is the divisor.
        const auto pick = [&rnd](int n) { return int(rnd() % unsigned(n)); };
        const auto letter = [&] { return QChar(u'A' + pick(26)); };
        const QDateTime from(QDate(2005, 1, 1), QTime(0, 0));
        std::vector<LogRow> out;
        out.reserve(RowCount);
        for (int i = 0; i < RowCount; ++i) {
            LogRow r;
            QString call
                = QString::fromLatin1(prefixes[pick(std::size(prefixes))]) + QString::number(pick(10));
            // The length is drawn once, in the initialiser: pick(3) == 1 gives n = 2, so a call
            // such as RA3 gains two letters.
            for (int k = 0, n = 1 + pick(3); k < n; ++k)
                call += letter();
            r.cells[LogCol::Call] = call;
            // One draw decides both mark and check box: 72 gives N with a box, 97 gives ? without
            // one. The limit 95 must stay the same in both lines.
            const int m = pick(100);
            r.cells[LogCol::Mark] = m < 60 ? u"Y"_s : m < 95 ? u"N"_s : u"?"_s;
            r.checkBox = m < 95;
            // Whole minutes over 7300 days, so the dates end in late December 2024.
            r.cells[LogCol::DateTime]
                = DateText::dateTimeText(from.addSecs(qint64(pick(20 * 365 * 1440)) * 60));
            r.cells[LogCol::Band] = QString::fromLatin1(bands[pick(std::size(bands))]);
            const int mode = pick(std::size(modes));
            r.cells[LogCol::Mode] = QString::fromLatin1(modes[mode]);
            r.cells[LogCol::Rst] = QString::fromLatin1(reports[pick(std::size(reports))]);
            r.cells[LogCol::Locator] = QString(letter()) + letter() + QString::number(10 + pick(90));
            if (pick(10) < 3)
                r.cells[LogCol::Comment] = u"TNX QSO 73 GL"_s;
            // Indexes into modes: 3 is MFSK and 5 is PSK, so reordering that table would put
            // submodes on the wrong rows.
            if (mode == 3 || mode == 5) {
                r.cells[LogCol::Submode] = mode == 3 ? u"FT4"_s : u"PSK31"_s;
                r.modeColor = QColor(221, 255, 255);
                r.modeBold = true;
            }
            if (pick(10) == 0)
                r.rowColor = QColor(255, 255, 204);
            out.push_back(std::move(r));
        }
        return out;
    }();
    return rows;
}

void paint(LogGrid &grid)
{
    // grab() renders the widget at once, without a shown window or an event loop.
    benchmark::DoNotOptimize(grid.grab());
}

// A grid of the main window's size holding the sample rows.
struct LoadedGrid
{
    LoadedGrid()
    {
        grid.resize(686, 380);
        grid.logModel()->appendRows(sampleRows());
        // Painted once here, so that first-time painting work stays out of the measured loop.
        paint(grid);
    }
    LogGrid grid { false };
};

void BM_AppendAndPaint(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<LogGrid>(false);
        grid->resize(686, 380);
        LogRows rows; // packed, as the import hands rows over
        for (const LogRow &r : sampleRows())
            rows.append(r);
        state.ResumeTiming();
        // The model is given the rows by move, which is why they are packed anew in each pass.
        grid->logModel()->appendRows(std::move(rows));
        paint(*grid);
        state.PauseTiming();
        grid.reset();
        // The timer must run again before the pass ends, because the next one begins by pausing
        // it.
        state.ResumeTiming();
    }
}

// The import hands its rows over in batches while the grid is on screen.
void BM_AppendInBatchesAndPaint(benchmark::State &state)
{
    const size_t batch = size_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto grid = std::make_unique<LogGrid>(false);
        grid->resize(686, 380);
        const std::vector<LogRow> &rows = sampleRows();
        // Rounds up so that a partly filled last batch gets a table: 100,000 rows by 1000 make
        // 100, and 100,001 would make 101.
        std::vector<LogRows> batches((rows.size() + batch - 1) / batch); // packed, each in a table of its own
        for (size_t i = 0; i < rows.size(); ++i)
            batches[i / batch].append(rows[i]);
        state.ResumeTiming();
        for (LogRows &b : batches)
            grid->logModel()->appendRows(std::move(b));
        // One paint after the last batch; none is timed between batches.
        paint(*grid);
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}

void sortBy(benchmark::State &state, int column)
{
    LoadedGrid g;
    for (auto _ : state) {
        g.grid.logModel()->clickSort(column);
        paint(g.grid);
        state.PauseTiming();
        // Without this, later passes would sort a model that is already sorted.
        g.grid.logModel()->removeSort();
        state.ResumeTiming();
    }
}

void BM_SortByDate(benchmark::State &state)
{
    sortBy(state, LogCol::DateTime);
}

void BM_SortByCall(benchmark::State &state)
{
    sortBy(state, LogCol::Call);
}

void BM_FilterChecked(benchmark::State &state)
{
    LoadedGrid g;
    for (auto _ : state) {
        g.grid.applyFilter(MarkFilter::Checked);
        paint(g.grid);
        state.PauseTiming();
        g.grid.applyFilter(MarkFilter::All);
        state.ResumeTiming();
    }
}

void BM_FilterBackToAll(benchmark::State &state)
{
    LoadedGrid g;
    for (auto _ : state) {
        state.PauseTiming();
        // Not painted here, so work that the grid leaves to its next paint counts in the timed
        // part.
        g.grid.applyFilter(MarkFilter::Checked);
        state.ResumeTiming();
        g.grid.applyFilter(MarkFilter::All);
        paint(g.grid);
    }
}

void BM_MarkAll(benchmark::State &state)
{
    LoadedGrid g;
    for (auto _ : state) {
        g.grid.logModel()->setAllShownChecked(true);
        paint(g.grid);
        state.PauseTiming();
        // Clears the marks untimed, so that the next pass has boxes to change again.
        g.grid.logModel()->setAllShownChecked(false);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_AppendAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendInBatchesAndPaint)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByCall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterChecked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterBackToAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkAll)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must precede QApplication, whose constructor picks the platform plugin; offscreen needs no
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DateText::setLocale(QLocale(QLocale::Russian));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
