// SPDX-License-Identifier: GPL-3.0-or-later
// The log import at scale: record lines to rows, and the whole import over loopback.
//
//   build/bench_import                      every case, medians of five runs
//   build/bench_import --benchmark_filter=Whole
//
// Targets: the inbox file's bytes to rows, 100,000 records with the card check against a
// folder of 10,000 files, as the first import of a fresh process (FileBytesToRows/cold: the
// bytes written into a fresh buffer as the download does, every page new), in about 120 ms,
// with a flat time per record from 10,000 to 1,000,000 records; the whole import of 100,000
// records over loopback in at most 70 ms, with a peak memory growth of at most 60 MB (counter
// peak_growth_MB: the process's high-water mark during the import above its resident size
// before it, the largest of the runs). `faults` counts the minor page faults of a run: each is
// the first touch of a new page, several microseconds on a virtual machine. The warm cases keep
// what the allocator freed between runs. RecordsToRows times the row making alone.
// WindowBytesToRows is the same road as the window takes it, with the grid's model and the
// archive of confirmations (none yet, or that of the same log), beside FileBytesToRows/cold. Times and
// `per_record` are wall times: the card folder is listed on a thread of its own meanwhile.
#include "DemoData.h"
#include "FakeService.h"
#include "ProcessMemory.h"
#include "common/DateText.h"
#include "log/AdifImport.h"
#include "log/CardFile.h"
#include "log/ImportOperation.h"
#include "log/LogModel.h"
#include "service/Answers.h"
#include "service/ServiceClient.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#if __has_include("common/LargeBuffer.h")
#include "common/LargeBuffer.h"
#define HAVE_LARGE_BUFFER 1
#else
#define HAVE_LARGE_BUFFER 0
#endif

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>

using namespace Qt::StringLiterals;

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
        it = made.emplace(n, DemoData::inboxAdif(qsos(n), DemoData::ServiceForm::Earlier)).first;
    return it->second;
}

using ProcessMemory::resetPeak;
using ProcessMemory::statusKb;

// Minor page faults of the process so far: each is a first touch of a new page (several
// microseconds on a virtual machine), the cost that a fresh process pays for its memory.
qint64 minorFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_minflt);
}

// Counts the minor faults of the timed parts of a case; `faults` in the results is the average
// per run.
class FaultCount
{
public:
    void start() { m_at = minorFaults(); }
    void stop() { m_total += minorFaults() - m_at; }
    void report(benchmark::State &state) const
    {
        state.counters["faults"] = benchmark::Counter(double(m_total), benchmark::Counter::kAvgIterations);
    }

private:
    qint64 m_at = 0;
    qint64 m_total = 0;
};

// Hands what the allocator holds free back to the system, so that the next run touches new
// pages as the first import of a fresh process does.
void forgetFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void BM_RecordsToRows(benchmark::State &state, bool unique)
{
    const int n = int(state.range(0));
    const QStringList lines = Answers::answerText(adif(n));
    for (auto _ : state) {
        AdifRowBuilder builder(
            unique, [](const QString &, const QString &) { return false; }, int(lines.size() - 7));
        for (qsizetype k = 7; k < lines.size(); ++k)
            builder.add(lines[k]);
        LogRows rows = builder.takeRows();
        benchmark::DoNotOptimize(rows.size());
        state.PauseTiming();
        rows.clear();
        state.ResumeTiming();
    }
    state.counters["per_record"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
            QFile(CardFile::filePath(dir->path(), all[i].call, CardFile::qsoStamp(all[i].qso)))
                .open(QIODevice::WriteOnly);
        for (; files < 10000; ++files)
            QFile(dir->filePath(u"ZZ%1_201001010000.jpg"_s.arg(files))).open(QIODevice::WriteOnly);
    }
    return dir->path();
}

// The import's rows part as the user waits for it: the inbox file's bytes to rows (card check
// against the folder of 10,000 files included). Warm: the bytes lie in a buffer filled before
// the timing, and the allocator keeps what earlier runs freed. Cold, as the first import of a
// fresh process: the timing includes filling a fresh buffer with the bytes (as the download
// does), and freed memory goes back to the system after each run, so that every page is new.
void BM_FileBytesToRows(benchmark::State &state, bool cold)
{
    const int n = int(state.range(0));
    const QByteArray &file = adif(n);
    ImportParams p;
    p.cardFolder = cardFolder(n);
    p.unique = false;
    int loaded = 0;
    FaultCount faults;
    for (auto _ : state) {
        state.PauseTiming();
        LogRows grid; // the grid's table, as the model keeps it
        ImportEvents ev;
        ev.rows = [&grid](LogRows &&batch) { grid.append(std::move(batch)); };
        if (cold)
            forgetFreedMemory();
#if HAVE_LARGE_BUFFER
        LargeBuffer fresh;
        if (!cold)
            fresh.append(file.constData(), file.size());
#else
        QByteArray fresh;
        if (!cold)
            fresh = QByteArray(file.constData(), file.size()); // new pages, as a download leaves them
#endif
        faults.start();
        state.ResumeTiming();

        if (cold) {
            fresh.reserve(file.size()); // the announced length
            fresh.append(file.constData(), file.size());
        }
        const ImportOutcome out = readLogFile(std::move(fresh), p, ev);

        state.PauseTiming();
        faults.stop();
        loaded = out.rowsMade;
        grid.clear();
        state.ResumeTiming();
    }
    if (loaded != n)
        state.SkipWithError("not every record made a row");
    faults.report(state);
    state.counters["per_record"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The import as the window runs it, from the inbox file's bytes on: rows into the grid's
// model and every record merged into the account's archive of confirmations (<folder>.adi),
// which is written before the import ends; archive 0: none there yet, 1: the archive of this
// log already there (the next import of the same account). As FileBytesToRows/cold otherwise,
// so the two stand side by side: the difference is the archive's and the model's share.
void BM_WindowBytesToRows(benchmark::State &state)
{
    const int n = int(state.range(0));
    const bool existing = state.range(1) != 0;
    const QByteArray &file = adif(n);
    QTemporaryDir dir;
    ImportParams p;
    p.cardFolder = cardFolder(n);
    p.unique = false;
    p.login = u"DEMO"_s;
    p.archivePath = dir.filePath(u"DEMO.adi"_s);
    const auto import = [&](LogModel &model) {
        ImportEvents ev;
        ev.rows = [&model](LogRows &&batch) { model.appendRows(std::move(batch)); };
#if HAVE_LARGE_BUFFER
        LargeBuffer fresh;
#else
        QByteArray fresh;
#endif
        fresh.reserve(file.size()); // the announced length
        fresh.append(file.constData(), file.size());
        return readLogFile(std::move(fresh), p, ev);
    };
    if (existing) {
        LogModel model;
        if (import(model).archiveNote)
            state.SkipWithError("the archive was not written");
    }
    int loaded = 0;
    std::optional<QString> note;
    FaultCount faults;
    for (auto _ : state) {
        state.PauseTiming();
        if (!existing)
            QFile::remove(p.archivePath);
        auto model = std::make_unique<LogModel>();
        forgetFreedMemory();
        faults.start();
        state.ResumeTiming();

        const ImportOutcome out = import(*model);

        state.PauseTiming();
        faults.stop();
        loaded = out.rowsMade;
        note = out.archiveNote;
        model.reset();
        state.ResumeTiming();
    }
    if (loaded != n)
        state.SkipWithError("not every record made a row");
    if (note || !QFileInfo::exists(p.archivePath))
        state.SkipWithError("the archive was not written");
    faults.report(state);
    state.counters["archive_MB"] = double(QFileInfo(p.archivePath).size()) / (1 << 20);
}

// The whole import over loopback; cold: freed memory goes back to the system before each run.
void BM_WholeImport(benchmark::State &state, bool cold)
{
    const int n = int(state.range(0));
    FakeService service;
    service.setAnswer("/qslcard/DownloadInbox.cfm", FakeAnswer::ok(DemoData::inboxPage(u"DEMO.adi"_s)));
    service.setAnswer(DemoData::inboxFilePath(u"DEMO.adi"_s), FakeAnswer::ok(adif(n)));
    QTemporaryDir cards;
    const auto &all = qsos(n);
    for (size_t i = 0; i < all.size(); i += 10) {
        QFile f(CardFile::filePath(cards.path(), all[i].call, CardFile::qsoStamp(all[i].qso)));
        if (!f.open(QIODevice::WriteOnly))
            state.SkipWithError("cannot write a card file");
    }
    ImportParams p;
    p.login = u"DEMO"_s;
    p.password = u"demo"_s;
    p.cardFolder = cards.path();
    p.unique = false;

    // Memory freed by one run stays with the allocator and serves the next, so later runs
    // grow less: the counter keeps the largest growth seen (that of the first run).
    static double growthMb = 0;
    int loaded = 0;
    FaultCount faults;
    for (auto _ : state) {
        LogRows grid;
        ImportEvents ev;
        ev.rows = [&grid](LogRows &&batch) { grid.append(std::move(batch)); };
        state.PauseTiming();
        if (cold)
            forgetFreedMemory();
        const bool peakReset = resetPeak();
        const qint64 before = statusKb("VmRSS:");
        faults.start();
        state.ResumeTiming();

        ServiceClient client(service.baseUrl());
        const ImportOutcome out = runImport(client, p, ev);

        state.PauseTiming();
        faults.stop();
        if (peakReset)
            growthMb = std::max(growthMb, double(statusKb("VmHWM:") - before) / 1024.0);
        loaded = out.rowsMade;
        grid.clear();
        state.ResumeTiming();
    }
    if (loaded != n)
        state.SkipWithError("not every record made a row");
    faults.report(state);
    state.counters["peak_growth_MB"] = growthMb;
    state.counters["per_record"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
} // namespace

// The minimum beside the median: on a shared machine it shows the cost without interference.
double minimum(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}
double maximum(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK_CAPTURE(BM_RecordsToRows, unique_off, false)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);
BENCHMARK_CAPTURE(BM_RecordsToRows, unique_on, true)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);
BENCHMARK_CAPTURE(BM_FileBytesToRows, warm, false)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);
BENCHMARK_CAPTURE(BM_FileBytesToRows, cold, true)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);
BENCHMARK(BM_WindowBytesToRows)
    ->ArgsProduct({ { 100000, 1000000 }, { 0, 1 } })
    ->ArgNames({ "records", "archive" })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);
BENCHMARK_CAPTURE(BM_WholeImport, warm, false)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);
BENCHMARK_CAPTURE(BM_WholeImport, cold, true)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("min", minimum)
    ->ComputeStatistics("max", maximum);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv); // the fake service's sockets want an application object
    DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
