// SPDX-License-Identifier: GPL-3.0-or-later
// The nightly run's catch-up planning at scale: an archive of 1,000,000 confirmations read, the
// card folder of 100,000 cards listed, the "Уникальные позывные" rule and the not-found memory
// applied, the cards to fetch ordered newest first. Target: at most 1 s and at most 1.5 times
// the archive file's size in memory.
#include "common/DateText.h"
#include "log/CardFile.h"
#include "log/ConfirmationArchive.h"
#include "update/CatchUp.h"

#include "DemoData.h"
#include "ProcessMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr int Records = 1000000;
constexpr int Cards = 100000;

struct Setup
{
    Setup()
    {
        path = dir.filePath(u"K1ABC.adi"_s);
        folder = dir.filePath(u"K1ABC"_s);
        QDir().mkpath(folder);
        {
            // The inner block ends the life of the records, the log text and the archive before
            // malloc_trim runs, so that their pages can go back to the system.
            const std::vector<DemoData::Qso> qsos = DemoData::generate(Records, 7, 0.14, 0.05);
            const QByteArray log = DemoData::inboxAdif(qsos, DemoData::ServiceForm::Earlier);
            ConfirmationArchive a;
            qsizetype at = 0;
            // Walks the log by byte offset, so the lines are not all held as separate arrays. A
            // last line without a newline takes the log's size as its end, and the step past it
            // ends the loop.
            for (int line = 0; at < log.size(); ++line) {
                qsizetype end = log.indexOf('\n', at);
                if (end < 0)
                    end = log.size();
                if (line >= 7)
                    a.addInboxLine(QString::fromUtf8(log.mid(at, end - at).trimmed()), QDate(2026, 1, 1));
                at = end + 1;
            }
            a.write(path, u"K1ABC"_s);
            // Every tenth confirmation's card is on disk.
            for (int i = 0; i < Records && cards < Cards; i += 10, ++cards) {
                const DemoData::Qso &q = qsos[size_t(i)];
                QFile f(CardFile::filePath(folder, q.call, CardFile::qsoStamp(q.qso.date(), q.qso.time())));
                // Opening for writing creates the file and the destructor closes it at zero bytes:
                // the folder gets names, not picture data.
                f.open(QIODevice::WriteOnly);
            }
        }
        fileBytes = QFileInfo(path).size();
#ifdef __GLIBC__
        malloc_trim(0); // what the setup held is not counted as the step's
#endif
    }
    QTemporaryDir dir;
    QString path;
    QString folder;
    qint64 fileBytes = 0;
    int cards = 0;
};

Setup &setup()
{
    // Built at the first call, ahead of the timed loop, and shared by the repetitions.
    static Setup s;
    return s;
}

void BM_CatchUpPlan(benchmark::State &state)
{
    Setup &s = setup();
    double peakRatio = 0;
    size_t planned = 0;
    int archived = 0;
    for (auto _ : state) {
        state.PauseTiming();
#ifdef __GLIBC__
        // Pages freed by the previous iteration could otherwise stay resident, raise `before` and
        // be used again, making the growth look too small. The reset comes after this, so the mark
        // starts from the trimmed size.
        malloc_trim(0);
#endif
        ProcessMemory::resetPeak();
        const qint64 before = ProcessMemory::statusKb("VmRSS:");
        state.ResumeTiming();
        {
            const ArchiveFile file = readArchive(s.path);
            CardFolderIndex cards(s.folder);
            const CatchUpPlan plan
                = planCatchUp(file.archive, cards, true, NotFoundMemory(), QDate(2026, 3, 1));
            planned = plan.records.size();
            archived = file.archive.size();
            state.PauseTiming();
            // Read while the archive, the index and the plan are still alive. Kilobytes become
            // bytes first: a growth of 150,000 kB over a file of 102,400,000 bytes gives 1.5. The
            // worst iteration is kept.
            peakRatio = std::max(
                peakRatio, double(ProcessMemory::statusKb("VmHWM:") - before) * 1024.0 / double(s.fileBytes));
            // The clock runs again before the block closes, so freeing the three objects counts as
            // part of the step.
            state.ResumeTiming();
        }
    }
    state.counters["archive_records"] = archived;
    state.counters["cards_on_disk"] = s.cards;
    state.counters["planned"] = double(planned);
    state.counters["file_MiB"] = double(s.fileBytes) / (1024.0 * 1024.0);
    state.counters["peak_x_file"] = peakRatio;
}
} // namespace

BENCHMARK(BM_CatchUpPlan)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
