// The log import at scale: record lines to rows, and the whole import over loopback.
//
//   build/bench_import                      every case, medians of five runs
//   build/bench_import --benchmark_filter=Whole
//
// Targets: the inbox file's bytes to rows, 100,000 records with the card check against a
// folder of 10,000 files, fresh buffers per run, in at most 150 ms, with a flat time per record
// from 1,000 to 1,000,000 records (FileBytesToRows); the whole import of 100,000 records over
// loopback in at most 250 ms, with a peak memory growth of at most 60 MB (counter
// peak_growth_MB: the process's high-water mark during the import above its resident size
// before it, the largest of the runs). RecordsToRows times the row making alone.
#include "DemoData.h"
#include "FakeService.h"
#include "ProcessMemory.h"
#include "common/DateText.h"
#include "log/AdifImport.h"
#include "log/CardFile.h"
#include "log/ImportOperation.h"
#include "service/Answers.h"
#include "service/ServiceClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>

namespace {
// Realistic inbox logs, made once per size: ~10% repeated calls in mixed case, 5% submodes,
// some long messages and "/" calls.
const std::vector<DemoData::Qso> &qsos(int n)
{
    static std::map<int, std::vector<DemoData::Qso>> made;
    auto it = made.find(n);
    if (it == made.end())
        it = made.emplace(n, DemoData::generate(n, 7)).first;
    return it->second;
}

const QByteArray &adif(int n)
{
    static std::map<int, QByteArray> made;
    auto it = made.find(n);
    if (it == made.end())
        it = made.emplace(n, DemoData::inboxAdif(qsos(n))).first;
    return it->second;
}

using ProcessMemory::resetPeak;
using ProcessMemory::statusKb;

void BM_RecordsToRows(benchmark::State &state, bool unique)
{
    const int n = int(state.range(0));
    const QStringList lines = Answers::answerText(adif(n));
    for (auto _ : state) {
        AdifRowBuilder builder(unique, [](const QString &, const QString &) { return false; }, int(lines.size() - 7));
        for (qsizetype k = 7; k < lines.size(); ++k)
            builder.add(lines[k]);
        LogRows rows = builder.takeRows();
        benchmark::DoNotOptimize(rows.size());
        state.PauseTiming();
        rows.clear();
        state.ResumeTiming();
    }
    state.counters["per_record"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A card folder of 10,000 files for the log of n records: the cards of every tenth record (as
// far as they go), then files of other names up to 10,000. Made once per size.
QString cardFolder(int n)
{
    static std::map<int, std::unique_ptr<QTemporaryDir>> made;
    auto &dir = made[n];
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>();
        int files = 0;
        const auto &all = qsos(n);
        for (size_t i = 0; i < all.size() && files < 10000; i += 10, ++files)
            QFile(CardFile::filePath(dir->path(), all[i].call, CardFile::qsoStamp(all[i].qso))).open(QIODevice::WriteOnly);
        for (; files < 10000; ++files)
            QFile(dir->filePath(u"ZZ%1_201001010000.jpg"_qs.arg(files))).open(QIODevice::WriteOnly);
    }
    return dir->path();
}

// The import's rows part as the user waits for it: the inbox file's bytes, in a buffer freshly
// allocated for each run, to rows (card check against the folder of 10,000 files included).
void BM_FileBytesToRows(benchmark::State &state)
{
    const int n = int(state.range(0));
    const QByteArray &file = adif(n);
    ImportParams p;
    p.cardFolder = cardFolder(n);
    p.unique = false;
    int loaded = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray fresh(file.constData(), file.size());  // new pages, as a download leaves them
        LogRows grid;  // the grid's table, as the model keeps it
        ImportEvents ev;
        ev.rows = [&grid](LogRows &&batch) { grid.append(std::move(batch)); };
        state.ResumeTiming();

        const ImportOutcome out = readLogFile(std::move(fresh), p, ev);

        state.PauseTiming();
        loaded = out.numLoad;
        grid.clear();
        state.ResumeTiming();
    }
    if (loaded != n)
        state.SkipWithError("not every record made a row");
    state.counters["per_record"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WholeImport(benchmark::State &state)
{
    const int n = int(state.range(0));
    FakeService service;
    service.setAnswer("/qslcard/DownloadInbox.cfm", FakeAnswer::ok(DemoData::inboxPage(QStringLiteral("DEMO.adi"))));
    service.setAnswer("/qslcard/downloadedfiles/DEMO.adi", FakeAnswer::ok(adif(n)));
    QTemporaryDir cards;
    const auto &all = qsos(n);
    for (size_t i = 0; i < all.size(); i += 10) {
        QFile f(CardFile::filePath(cards.path(), all[i].call, CardFile::qsoStamp(all[i].qso)));
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write a card file");
    }
    ImportParams p;
    p.login = QStringLiteral("DEMO");
    p.password = QStringLiteral("demo");
    p.cardFolder = cards.path();
    p.unique = false;

    // Memory freed by one run stays with the allocator and serves the next, so later runs
    // grow less: the counter keeps the largest growth seen (that of the first run).
    static double growthMb = 0;
    int loaded = 0;
    for (auto _ : state) {
        LogRows grid;
        ImportEvents ev;
        ev.rows = [&grid](LogRows &&batch) { grid.append(std::move(batch)); };
        state.PauseTiming();
        const bool peakReset = resetPeak();
        const qint64 before = statusKb("VmRSS:");
        state.ResumeTiming();

        ServiceClient client(service.baseUrl());
        const ImportOutcome out = runImport(client, p, ev);

        state.PauseTiming();
        if (peakReset)
            growthMb = std::max(growthMb, double(statusKb("VmHWM:") - before) / 1024.0);
        loaded = out.numLoad;
        grid.clear();
        state.ResumeTiming();
    }
    if (loaded != n)
        state.SkipWithError("not every record made a row");
    state.counters["peak_growth_MB"] = growthMb;
    state.counters["per_record"] =
        benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
}  // namespace

// The minimum beside the median: on a shared machine it shows the cost without interference.
double minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK_CAPTURE(BM_RecordsToRows, unique_off, false)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum);
BENCHMARK_CAPTURE(BM_RecordsToRows, unique_on, true)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum);
BENCHMARK(BM_FileBytesToRows)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum);
BENCHMARK(BM_WholeImport)
    ->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)
    ->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min", minimum)->ComputeStatistics("max", maximum);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);  // the fake service's sockets want an application object
    DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
