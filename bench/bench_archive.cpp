// SPDX-License-Identifier: GPL-3.0-or-later
// The archive of confirmations at scale: an import of 100,000 records merged into an archive of
// 100,000 and written; the archive read back; the memory it takes against its file's size.
#include "common/DateText.h"
#include "log/ArchiveUpdate.h"
#include "log/ConfirmationArchive.h"

#include "DemoData.h"
#include "ProcessMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr int Records = 100000;

// The record lines of the demo service's log (its seven header lines left out).
QList<QByteArray> recordLines(int first, int count)
{
    const std::vector<DemoData::Qso> all = DemoData::generate(first + count, 11, 0.3, 0.1);
    const std::vector<DemoData::Qso> part(all.begin() + first, all.end());
    QList<QByteArray> lines = DemoData::inboxAdif(part, DemoData::ServiceForm::Earlier).split('\n');
    lines = lines.mid(7);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    for (QByteArray &l : lines)
        l = l.trimmed();
    return lines;
}

ConfirmationArchive archiveOf(const QList<QByteArray> &lines, const QDate &day)
{
    ConfirmationArchive a;
    for (const QByteArray &l : lines) {
        bool ascii = true;
        for (const char c : l)
            ascii = ascii && uchar(c) < 0x80;
        if (ascii)
            a.addInboxLine(QByteArrayView(l), day);
        else
            a.addInboxLine(QString::fromUtf8(l), day);
    }
    return a;
}

struct Setup
{
    Setup()
    {
        path = dir.filePath(u"K1ABC.adi"_s);
        // The archive: 100,000 confirmations. The import: the last half of them again (a tenth
        // of those changed on the service) and 50,000 new ones.
        const ConfirmationArchive held = archiveOf(recordLines(0, Records), QDate(2026, 1, 1));
        held.write(path, u"K1ABC"_s);
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        file = f.readAll();
        QList<QByteArray> lines = recordLines(Records / 2, Records);
        for (int i = 0; i < Records / 2; i += 10)
            lines[i].replace("<EOR>", "<QSLMSG:10>changed 73<EOR>");
        incoming = archiveOf(lines, QDate(2026, 2, 1));
    }
    QTemporaryDir dir;
    QString path;
    QByteArray file;
    ConfirmationArchive incoming;
};

Setup &setup()
{
    static Setup s;
    return s;
}

void restore(const Setup &s)
{
    QFile f(s.path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(s.file);
}

// The import's whole step: read, merge, write.
void BM_ArchiveImportStep(benchmark::State &state)
{
    Setup &s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        restore(s);
        state.ResumeTiming();
        benchmark::DoNotOptimize(mergeIntoArchive(s.path, u"K1ABC"_s, s.incoming));
    }
}

// Reading the archive of 100,000 records back; the memory it holds against the file's size.
void BM_ArchiveRead(benchmark::State &state)
{
    Setup &s = setup();
    restore(s);
    double peakRatio = 0, heldRatio = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ProcessMemory::resetPeak();
        const qint64 before = ProcessMemory::statusKb("VmRSS:");
        state.ResumeTiming();
        auto read = std::make_unique<ArchiveFile>(readArchive(s.path));
        benchmark::DoNotOptimize(read->archive.size());
        state.PauseTiming();
        const double fileKb = double(s.file.size()) / 1024.0;
        heldRatio = std::max(heldRatio, double(ProcessMemory::statusKb("VmRSS:") - before) / fileKb);
        peakRatio = std::max(peakRatio, double(ProcessMemory::statusKb("VmHWM:") - before) / fileKb);
        read.reset();
        state.ResumeTiming();
    }
    state.counters["file_MiB"] = double(s.file.size()) / (1024.0 * 1024.0);
    state.counters["held_x_file"] = heldRatio;
    state.counters["peak_x_file"] = peakRatio;
}
} // namespace

BENCHMARK(BM_ArchiveImportStep)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ArchiveRead)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
