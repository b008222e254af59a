// SPDX-License-Identifier: GPL-3.0-or-later
// Memory of the log import for any input: the whole import over loopback into the grid's
// model, in a fresh process per case, against a log of about 64 MiB of each kind:
//   breaks     seven header lines, then nothing but line breaks (no row at all);
//   realistic  the service's export form, ~10% repeated calls, some long messages;
//   shortest   the shortest records that make rows, every call sign a new one;
//   days       the same, every record on a day of its own;
//   messages   short records, each with a message as long as a value can be.
// Target: the process's peak growth during the import stays below 3 times the log's size
// (counter growth_per_log_byte), and the import ends in time proportional to the log.
//
// BM_WindowImportMemory is the import as the window runs it: the same road, with the account's
// archive of confirmations beside it, for realistic logs of 100,000 and 1,000,000 records, with
// no archive yet (archive:0), with the archive of that log already there (archive:1) and, to
// tell the archive's share, without one (archive:2). Goal: growth_per_log_byte at most 1.5 with
// an archive. ms is the whole import, request to rows in the grid's model and archive written;
// compare BM_WindowBytesToRows (bench_import) for the time from the bytes on.
//
//   build/bench_import_memory
//
// Each case starts this program again (`--case=<log file>`): a process that has run other cases
// keeps their freed memory in its allocator and would measure less than a user's program
// does. The service is a child process of its own that writes the log straight from memory
// shared with the measuring process before the measurement, so only the client's side counts.
#include "DemoData.h"
#include "ProcessMemory.h"
#include "log/ImportOperation.h"
#include "log/LogModel.h"
#include "service/ServiceClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

#include <array>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 LogBytes = qint64(64) << 20;
const char *const Kinds[] = { "breaks", "realistic", "shortest", "days", "messages" };

QByteArray header()
{
    return "ADIF 2 Export from eQSL.cc\r\nReceived eQSLs\r\nGenerated\r\n\r\n<PROGRAMID:21>eQSL.cc "
           "DownloadInBox\r\n"
           "<ADIF_Ver:1>2\r\n<EOH>\r\n";
}

QByteArray makeLog(int kind)
{
    QByteArray log = header();
    if (kind == 0) {
        log.append(QByteArray(LogBytes - log.size(), '\n'));
    } else if (kind == 1) {
        // ~190 bytes a record
        log = DemoData::inboxAdif(DemoData::generate(int(LogBytes / 190), 11));
    } else {
        log.reserve(LogBytes + 64);
        static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (qint64 k = 0; log.size() < LogBytes; ++k) {
            char call[8];
            int n = 0;
            for (qint64 v = k; n == 0 || v > 0; v /= 36)
                call[n++] = digits[v % 36];
            log.append("<CALL>").append(call, n);
            if (kind == 2)
                log.append("<QSO_DATE>2020011<TIME_ON>0000<\n");
            else if (kind == 4)
                log.append("<QSO_DATE>2020011<TIME_ON>0000<QSLMSG>")
                    .append(QByteArray(245, 'm'))
                    .append("<\n");
            else
                log.append("<QSO_DATE>")
                    .append(QDate(1900, 1, 1).addDays(k).toString(u"yyyyMMdd").toLatin1())
                    .append("<TIME_ON>0000<\n");
        }
    }
    return log;
}

// A service on loopback in a child process: every request gets the inbox page, except the
// log's own address, which gets the log. Plain sockets, so the child touches no Qt state.
pid_t serve(const QByteArray &page, const QByteArray &log, quint16 &port)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || listen(listener, 8) != 0
        || getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
        return -1;
    port = ntohs(addr.sin_port);
    const pid_t child = fork();
    if (child != 0) {
        close(listener);
        return child;
    }
    for (;;) {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0)
            _exit(0);
        char request[4096];
        ssize_t got = 0;
        while (got < ssize_t(sizeof request) - 1) {
            const ssize_t n = read(c, request + got, sizeof request - 1 - size_t(got));
            if (n <= 0)
                break;
            got += n;
            request[got] = 0;
            if (std::strstr(request, "\r\n\r\n"))
                break;
        }
        const bool file = std::strstr(request, "downloadedfiles") != nullptr;
        const QByteArray &body = file ? log : page;
        char head[160];
        const int headLength = std::snprintf(head, sizeof head,
            "HTTP/1.1 200 OK\r\nContent-Length: %lld\r\nConnection: close\r\n\r\n",
            static_cast<long long>(body.size()));
        bool ok = write(c, head, size_t(headLength)) == headLength;
        for (qsizetype at = 0; ok && at < body.size();) {
            const ssize_t n = write(c, body.constData() + at, size_t(body.size() - at));
            ok = n > 0;
            at += n;
        }
        close(c);
    }
}

// One case in this process, the log read from a file that the parent made (so that making it
// leaves nothing in this process's allocator); prints the figures on one line for the parent.
int runCase(const QString &logPath, const QString &archivePath)
{
    quint16 port = 0;
    pid_t server = -1;
    qint64 logSize = 0;
    {
        QFile file(logPath);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray log = file.readAll();
        logSize = log.size();
        server = serve(DemoData::inboxPage(u"DEMO.adi"_s), log, port);
        if (server < 0)
            return 1;
    } // the log's pages go back to the system here; the child keeps its copy

    // The network library's set-up is the window's once its first frame is drawn.
    ServiceClient::prepareLibrary();
    LogModel model;
    ImportParams p;
    p.login = u"DEMO"_s;
    p.password = u"demo"_s;
    p.cardFolder = u"/nonexistent-card-folder"_s;
    p.archivePath = archivePath;
    ImportEvents ev;
    ev.rows = [&model](LogRows &&rows) { model.appendRows(std::move(rows)); };

    const bool reset = ProcessMemory::resetPeak();
    const qint64 before = ProcessMemory::statusKb("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    ServiceClient client(u"http://127.0.0.1:%1"_s.arg(port));
    const ImportOutcome out = runImport(client, p, ev);
    const qint64 ms = timer.elapsed();
    const qint64 peak = ProcessMemory::statusKb("VmHWM:");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    if (!reset)
        return 1;
    if (out.archiveNote) {
        std::fprintf(stderr, "%s\n", qPrintable(*out.archiveNote));
        return 1;
    }
    std::printf("growth_kb %lld log_bytes %lld rows %d ms %lld\n", static_cast<long long>(peak - before),
        static_cast<long long>(logSize), model.totalRows(), static_cast<long long>(ms));
    return out.error ? 1 : 0;
}

void BM_ImportMemory(benchmark::State &state)
{
    const int kind = int(state.range(0));
    state.SetLabel(Kinds[kind]);
    double growth = 0, logBytes = 0, rows = 0, ms = 0;
    QTemporaryFile logFile;
    if (!logFile.open() || logFile.write(makeLog(kind)) < 0 || !logFile.flush()) {
        state.SkipWithError("cannot write the log");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { u"--case="_s + logFile.fileName() });
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        const QList<QByteArray> f = child.readAllStandardOutput().simplified().split(' ');
        growth = f.value(1).toDouble() * 1024;
        logBytes = f.value(3).toDouble();
        rows = f.value(5).toDouble();
        ms = f.value(7).toDouble();
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["growth_per_log_byte"] = growth / logBytes;
    state.counters["log_MB"] = logBytes / (1 << 20);
    state.counters["peak_growth_MB"] = growth / (1 << 20);
    state.counters["rows"] = rows;
}
} // namespace

BENCHMARK(BM_ImportMemory)
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

namespace {
// Runs one measuring process; false when it failed. Figures: growth (bytes), log bytes, rows, ms.
bool measureCase(const QStringList &arguments, std::array<double, 4> &figures)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return false;
    const QList<QByteArray> f = child.readAllStandardOutput().simplified().split(' ');
    figures = { f.value(1).toDouble() * 1024, f.value(3).toDouble(), f.value(5).toDouble(),
        f.value(7).toDouble() };
    return true;
}

void BM_WindowImportMemory(benchmark::State &state)
{
    const int records = int(state.range(0));
    const bool existing = state.range(1) == 1;
    QTemporaryDir dir;
    QFile logFile(dir.filePath(u"inbox.adi"_s));
    if (!dir.isValid() || !logFile.open(QIODevice::WriteOnly)
        || logFile.write(DemoData::inboxAdif(DemoData::generate(records, 11))) < 0 || !logFile.flush()) {
        state.SkipWithError("cannot write the log");
        return;
    }
    logFile.close();
    const QString archive = dir.filePath(u"cards.adi"_s);
    // archive:2, the same import without an archive: the rows' own share.
    QStringList arguments { u"--case="_s + logFile.fileName() };
    if (state.range(1) != 2)
        arguments << u"--archive="_s + archive;
    std::array<double, 4> figures {};
    // The archive a first import of this log leaves, made by a process of its own.
    if (existing && !measureCase(arguments, figures)) {
        state.SkipWithError("the import that makes the archive failed");
        return;
    }
    for (auto _ : state) {
        if (!existing)
            QFile::remove(archive);
        if (!measureCase(arguments, figures)) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        state.SetIterationTime(figures[3] / 1000.0);
    }
    state.counters["growth_per_log_byte"] = figures[0] / figures[1];
    state.counters["log_MB"] = figures[1] / (1 << 20);
    state.counters["peak_growth_MB"] = figures[0] / (1 << 20);
    state.counters["rows"] = figures[2];
    state.counters["archive_MB"] = double(QFileInfo(archive).size()) / (1 << 20);
}
} // namespace

BENCHMARK(BM_WindowImportMemory)
    ->ArgsProduct({ { 100000, 1000000 }, { 2, 0, 1 } })
    ->ArgNames({ "records", "archive" })
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString logPath, archivePath;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--case=", 7) == 0)
            logPath = QString::fromLocal8Bit(argv[i] + 7);
        else if (std::strncmp(argv[i], "--archive=", 10) == 0)
            archivePath = QString::fromLocal8Bit(argv[i] + 10);
    }
    if (!logPath.isEmpty())
        return runCase(logPath, archivePath);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
