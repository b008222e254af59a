// SPDX-License-Identifier: GPL-3.0-or-later
// The card gallery at scale: one card decoded to its thumbnail, the gallery of an account with
// 10,000 stored cards opened (first screen decoded and painted), the longest the UI thread is
// held while the rest around it are decoded, and memory while scrolling through every tile.
#include "cards/CardThumbnail.h"
#include "common/DateText.h"
#include "gallery/GalleryModel.h"
#include "gallery/GalleryView.h"
#include "gallery/GalleryWindow.h"
#include "gallery/StoredCards.h"
#include "gallery/ThumbnailCache.h"
#include "log/CardFile.h"
#include "log/ConfirmationArchive.h"
#include "view/LogGrid.h"

#include "DemoData.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <time.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int CardCount = 10000;

// Resident memory of this process in KiB (Linux; 0 elsewhere).
long residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = 0;
            status >> kib;
            return kib;
        }
        std::getline(status, key);
    }
    return 0;
}

// 10,000 rows of an account, every one with its card on disk: the service's 528 x 336 cards,
// 64 different pictures linked under the rows' names (the disk holds 64 files' worth).
struct Account
{
    Account()
    {
        folder = dir.path();
        const std::vector<DemoData::Qso> qsos = DemoData::generate(CardCount, 7, 0.0, 0.05);
        std::vector<QString> originals;
        for (int i = 0; i < 64; ++i) {
            originals.push_back(dir.filePath(u"original-%1.bin"_s.arg(i)));
            QFile f(originals.back());
            f.open(QIODevice::WriteOnly);
            f.write(DemoData::cardJpeg(qsos[size_t(i)]));
        }
        std::vector<LogRow> rows;
        rows.reserve(qsos.size());
        for (size_t i = 0; i < qsos.size(); ++i) {
            const DemoData::Qso &q = qsos[i];
            LogRow r;
            r.cells[LogCol::Call] = q.call;
            r.cells[LogCol::Mark] = u"N"_s;
            r.checkBox = true;
            r.cells[LogCol::DateTime] = DateText::dateTimeText(q.qso);
            r.cells[LogCol::Band] = q.band;
            r.cells[LogCol::Mode] = q.mode;
            r.cells[LogCol::Comment] = q.msg;
            const QString path = CardFile::filePath(folder, q.call, CardFile::qsoStamp(q.qso));
            std::error_code ec;
            std::filesystem::create_hard_link(
                originals[i % originals.size()].toStdString(), path.toStdString(), ec);
            if (ec)
                QFile::copy(originals[i % originals.size()], path);
            rows.push_back(std::move(r));
        }
        grid.logModel()->appendRows(std::move(rows));
    }
    QTemporaryDir dir;
    QString folder;
    LogGrid grid { false };
};

Account &account()
{
    static Account a;
    return a;
}

bool firstScreenReady(GalleryWindow &w)
{
    const QList<int> shown = w.view()->shownTiles();
    if (shown.isEmpty())
        return false;
    for (int i : shown) {
        const auto s = w.cache()->state(w.model()->pathAt(i));
        if (s != ThumbnailCache::State::Ready && s != ThumbnailCache::State::Failed)
            return false;
    }
    return true;
}

void spinUntil(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// How long the UI thread is held at a time while `done` is not yet true: the longest gap
// between two turns of its event loop (wall clock: on a busy machine this includes time the
// system gave to other programs) and the most CPU time the thread spent within one such gap.
struct Stall
{
    double wallMs = 0;
    double cpuMs = 0;
    void add(const Stall &o)
    {
        wallMs = std::max(wallMs, o.wallMs);
        cpuMs = std::max(cpuMs, o.cpuMs);
    }
};

Stall longestStall(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    Stall s;
    double lastWall = 0, lastCpu = threadCpuMs();
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double wall = double(t.nsecsElapsed()) / 1e6, cpu = threadCpuMs();
        s.add({ wall - lastWall, cpu - lastCpu });
        lastWall = wall;
        lastCpu = cpu;
    });
    tick.start();
    spinUntil(done);
    s.add({ double(t.nsecsElapsed()) / 1e6 - lastWall, threadCpuMs() - lastCpu });
    return s;
}

void BM_DecodeOneCardThumbnail(benchmark::State &state)
{
    const QByteArray card = DemoData::cardJpeg(DemoData::generate(1, 5)[0]);
    const QSize box(int(state.range(0)), int((state.range(0) * 336 + 527) / 528));
    for (auto _ : state)
        benchmark::DoNotOptimize(CardThumbnail::fromJpeg(card, box));
}

void BM_DecodeOneCardFileThumbnail(benchmark::State &state)
{
    Account &a = account();
    const QString path = GalleryModel(a.grid.logModel(), a.folder).pathAt(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(CardThumbnail::fromFile(path, QSize(200, 128)));
}

// From the command to the first screen of thumbnails decoded and painted, a fresh cache each
// time; then, not timed, the rest around it decoded while the UI thread's stalls are watched.
void BM_OpenGallery10000(benchmark::State &state)
{
    Account &a = account();
    Stall stall;
    int tiles = 0;
    std::vector<double> cpu;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadCpuMs();
        auto w = std::make_unique<GalleryWindow>(&a.grid, u"BENCH"_s, a.folder, GalleryWindow::Hooks {});
        w->resize(900, 640);
        w->show();
        spinUntil([&] { return firstScreenReady(*w); });
        benchmark::DoNotOptimize(w->grab());
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        cpu.push_back(threadCpuMs() - cpuStart);
        tiles = int(w->view()->shownTiles().size());
        stall.add(longestStall([&] { return w->cache()->pendingCount() == 0; }));
        w.reset();
        QCoreApplication::processEvents();
    }
    state.counters["first_screen_tiles"] = tiles;
    std::sort(cpu.begin(), cpu.end());
    state.counters["first_screen_ui_cpu_ms"] = cpu.empty() ? 0.0 : cpu[cpu.size() / 2];
    state.counters["ui_stall_wall_ms"] = stall.wallMs;
    state.counters["ui_stall_cpu_ms"] = stall.cpuMs;
}

// Before any import: the account's 10,000 cards and an archive of 100,000 records that knows
// them (and 90,000 more). The archive is written once for all runs.
struct Shelf
{
    Shelf()
    {
        Account &a = account();
        archivePath = dir.filePath(u"BENCH.adi"_s);
        std::vector<DemoData::Qso> qsos = DemoData::generate(CardCount, 7, 0.0, 0.05);
        const std::vector<DemoData::Qso> others = DemoData::generate(90000, 9, 0.3, 0.1);
        qsos.insert(qsos.end(), others.begin(), others.end());
        ConfirmationArchive archive;
        const QList<QByteArray> lines = DemoData::inboxAdif(qsos, DemoData::ServiceForm::Earlier).split('\n');
        for (qsizetype i = 7; i < lines.size(); ++i)
            archive.addInboxLine(QString::fromUtf8(lines[i].trimmed()), QDate(2026, 12, 1));
        archive.write(archivePath, u"BENCH"_s);
        records = archive.size();
        folder = a.folder;
    }
    QTemporaryDir dir;
    QString archivePath, folder;
    int records = 0;
};

// From the command to the first screen painted, the grid holding no log: the folder is listed
// and the archive read off the UI thread. The UI thread's longest stall is watched from the
// window's creation until the archive's names are in and the first screen is decoded.
void BM_OpenGalleryBeforeImport10000(benchmark::State &state)
{
    static Shelf shelf;
    LogGrid empty(false);
    StoredCards stored;
    Stall stall;
    double constructMs = 0;
    int tiles = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        GalleryWindow::Hooks hooks;
        hooks.archivePath = shelf.archivePath;
        hooks.storedCards = &stored;
        auto w = std::make_unique<GalleryWindow>(&empty, u"BENCH"_s, shelf.folder, hooks);
        w->resize(900, 640);
        w->show();
        constructMs = std::max(constructMs, double(t.nsecsElapsed()) / 1e6);
        double firstMs = -1;
        const Stall one = longestStall([&] {
            if (firstMs < 0 && firstScreenReady(*w)) {
                benchmark::DoNotOptimize(w->grab());
                firstMs = double(t.nsecsElapsed()) / 1e6;
            }
            return firstMs >= 0 && !w->loadingShelf() && w->cache()->pendingCount() == 0;
        });
        stall.add(one);
        state.SetIterationTime(firstMs / 1e3);
        tiles = w->model()->rowCount();
        w.reset();
        QCoreApplication::processEvents();
    }
    state.counters["tiles"] = tiles;
    state.counters["archive_records"] = shelf.records;
    state.counters["window_made_ms"] = constructMs;
    state.counters["ui_stall_wall_ms"] = stall.wallMs;
    state.counters["ui_stall_cpu_ms"] = stall.cpuMs;
}

// Page by page through every tile; the cache and the process stay within bounds.
void BM_ScrollThrough10000(benchmark::State &state)
{
    Account &a = account();
    double cachePeakMiB = 0, rssGrowthMiB = 0;
    Stall stall;
    for (auto _ : state) {
        auto w = std::make_unique<GalleryWindow>(&a.grid, u"BENCH"_s, a.folder, GalleryWindow::Hooks {});
        w->resize(900, 640);
        w->show();
        spinUntil([&] { return firstScreenReady(*w); });
        const long before = residentKiB();
        long peak = before;
        QScrollBar *bar = w->view()->verticalScrollBar();
        while (true) {
            stall.add(longestStall([&] { return firstScreenReady(*w); }));
            cachePeakMiB = std::max(cachePeakMiB, double(w->cache()->bytes()) / (1024.0 * 1024.0));
            peak = std::max(peak, residentKiB());
            if (bar->value() >= bar->maximum())
                break;
            bar->setValue(bar->value() + bar->pageStep());
            w->view()->askNow();
        }
        rssGrowthMiB = std::max(rssGrowthMiB, double(peak - before) / 1024.0);
        w.reset();
        QCoreApplication::processEvents();
    }
    state.counters["cache_peak_MiB"] = cachePeakMiB;
    state.counters["cache_budget_MiB"] = double(ThumbnailCache::DefaultBudget) / (1024.0 * 1024.0);
    state.counters["rss_growth_MiB"] = rssGrowthMiB;
    state.counters["ui_stall_wall_ms"] = stall.wallMs;
    state.counters["ui_stall_cpu_ms"] = stall.cpuMs;
}

// The menu command's enabling in its worst case: no shown row's card is there but the last.
void BM_CommandEnablingWorstCase(benchmark::State &state)
{
    Account &a = account();
    QTemporaryDir other;
    const QString last = GalleryModel(a.grid.logModel(), a.folder).pathAt(CardCount - 1);
    QFile::copy(last, other.filePath(last.mid(last.lastIndexOf(QLatin1Char('/')) + 1)));
    for (auto _ : state)
        benchmark::DoNotOptimize(GalleryModel::anyStoredCard(*a.grid.logModel(), other.path()));
}

// The same as the window asks it at a change of tab or filter: from the folder's listing, kept
// per account and made off the UI thread (StoredCards), so no folder is listed here.
void BM_CommandEnablingFromListing(benchmark::State &state)
{
    Account &a = account();
    QTemporaryDir other;
    const QString last = GalleryModel(a.grid.logModel(), a.folder).pathAt(CardCount - 1);
    QFile::copy(last, other.filePath(last.mid(last.lastIndexOf(QLatin1Char('/')) + 1)));
    CardFolderIndex listing(other.path(), 0);
    listing.isEmpty(); // listed beforehand, as StoredCards does on its thread
    for (auto _ : state)
        benchmark::DoNotOptimize(GalleryModel::anyStoredCard(*a.grid.logModel(), listing));
}

// The tiles rebuilt after the grid is sorted (every sort and filter does this).
void BM_TilesAfterSort10000(benchmark::State &state)
{
    Account &a = account();
    GalleryModel g(a.grid.logModel(), a.folder);
    for (auto _ : state) {
        a.grid.logModel()->clickSort(LogCol::Call);
        benchmark::DoNotOptimize(g.rowCount());
        state.PauseTiming();
        a.grid.logModel()->removeSort();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_DecodeOneCardThumbnail)->Arg(200)->Arg(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeOneCardFileThumbnail)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenGallery10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenGalleryBeforeImport10000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollThrough10000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandEnablingWorstCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommandEnablingFromListing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TilesAfterSort10000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
