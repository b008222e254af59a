// SPDX-License-Identifier: GPL-3.0-or-later
// (a) Storing a card: a 528 × 336 RGBA PNG converted to a JPEG at quality 75 and written
// atomically into a folder (target: at most 5 ms).
// (a') The same for photo-like cards (plasma, gradients, text): 528 × 336 RGBA with a
// transparent border and 1100 × 700 RGB, "warm" (memory that the previous card freed is used
// again) and "cold" (the freed memory is handed back to the system before each card, as it is
// between two cards of a real run, which stores one every 100 ms or more). Targets: cold at most
// 7 ms and 25 ms, warm no slower than before. The card is written into a temporary folder:
// with TMPDIR=/dev/shm the atomic write's sync costs nothing, and what is left is the
// conversion and the write itself; on a disk the sync comes on top and depends on the disk.
// (b) The run's overhead: 50 marked rows against the fake service on loopback, answering at
// once, T = 100 ms, a few overload and not-found answers; the real run against the schedule
// that the pacing rules give (target: at most 5% longer).
#include "cards/CardImage.h"
#include "cards/CardRun.h"
#include "cards/ServiceCardSource.h"
#include "common/DateText.h"
#include "service/ServiceClient.h"

#include "DemoData.h"
#include "FakeService.h"

#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/resource.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Something card-like: gradients, text-sized detail and a transparent margin.
QByteArray cardPng()
{
    QImage image(528, 336, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 528, 336);
    gradient.setColorAt(0, QColor(30, 80, 160));
    gradient.setColorAt(1, QColor(240, 200, 60));
    painter.fillRect(8, 8, 512, 320, gradient);
    for (int y = 20; y < 320; y += 9)
        for (int x = 20; x < 500; x += 7)
            painter.fillRect(x, y, 4, 5, QColor((x * 7) % 256, (y * 3) % 256, (x + y) % 256, 180));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_StorePngCard(benchmark::State &state)
{
    const QByteArray png = cardPng();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"DL1ABC_201503071405.jpg"_s);
    for (auto _ : state)
        storeCardImage(u"http://service/pics/card.png"_s, png, path, 75);
    state.counters["png_bytes"] = double(png.size());
}
BENCHMARK(BM_StorePngCard)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A photo-like card: plasma, a gradient sky, lines of text; with `border` a transparent margin
// (the PNG is RGBA), otherwise an opaque RGB PNG.
QByteArray photoCard(int width, int height, bool border)
{
    QImage image(width, height, border ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double v = std::sin(x / 37.0) + std::sin(y / 23.0) + std::sin((x + y) / 51.0)
                + std::sin(std::hypot(x - width / 2.0, y - height / 3.0) / 29.0);
            const int r = int(128 + 30 * v + 60.0 * y / height);
            const int g = int(128 + 31 * std::sin(v * 2.1));
            const int b = int(128 + 31 * std::cos(v * 1.7) + 40.0 * x / width);
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, height / 3.0);
    sky.setColorAt(0, QColor(20, 60, 150, 200));
    sky.setColorAt(1, QColor(250, 250, 255, 0));
    painter.fillRect(0, 0, width, height / 3, sky);
    QFont font = painter.font();
    font.setPixelSize(height / 14);
    painter.setFont(font);
    painter.setPen(QColor(250, 240, 200));
    for (int line = 0; line < 5; ++line)
        painter.drawText(width / 12, height / 2 + line * height / 11,
            u"DL1ABC  QSO 2015-03-07 14:05 UTC  20M FT4  TNX 73"_s);
    if (border) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        const int margin = width / 40;
        painter.fillRect(0, 0, width, margin, Qt::transparent);
        painter.fillRect(0, height - margin, width, margin, Qt::transparent);
        painter.fillRect(0, 0, margin, height, Qt::transparent);
        painter.fillRect(width - margin, 0, margin, height, Qt::transparent);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Page faults of this thread so far (memory touched for the first time); 0 where not known.
long minorFaults()
{
#if defined(__linux__)
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
#else
    return 0;
#endif
}

// Arguments: width, height, transparent border (RGBA) or not (RGB), cold (1) or warm (0).
void BM_StorePhotoCard(benchmark::State &state)
{
    const QByteArray png = photoCard(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
    const bool cold = state.range(3) != 0;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"DL1ABC_201503071405.jpg"_s);
    double faults = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
#if defined(__GLIBC__)
            malloc_trim(0); // every freed page goes back to the system: the next card faults it in
#endif
            state.ResumeTiming();
        }
        const long before = minorFaults();
        storeCardImage(u"http://service/pics/card.png"_s, png, path, 75);
        faults += double(minorFaults() - before);
    }
    state.counters["png_bytes"] = double(png.size());
    state.counters["jpeg_bytes"] = double(QFileInfo(path).size());
    state.counters["faults_per_card"] = faults / double(state.iterations());
}

double spreadMin(const std::vector<double> &v)
{
    return *std::min_element(v.begin(), v.end());
}
double spreadMax(const std::vector<double> &v)
{
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(BM_StorePhotoCard)
    ->ArgNames({ "w", "h", "rgba", "cold" })
    ->Args({ 528, 336, 1, 0 })
    ->Args({ 528, 336, 1, 1 })
    ->Args({ 1100, 700, 0, 0 })
    ->Args({ 1100, 700, 0, 1 })
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(9)
    ->ComputeStatistics("min", spreadMin)
    ->ComputeStatistics("max", spreadMax)
    ->ReportAggregatesOnly(true);

// ---------------------------------------------------------------------------------------------
// (b) Run overhead.

constexpr int RunRowCount = 50;
constexpr int RunTimeout = 100; // T

// The grid in memory: every row marked, nothing shown.
class MemoryRows : public CardRowSource
{
public:
    MemoryRows()
    {
        const QString date = DateText::dateTimeText(QDateTime(QDate(2015, 3, 7), QTime(14, 5)));
        for (int i = 0; i < RunRowCount; ++i)
            m_rows.push_back(RunRow { i, true, u"DL%1BEN"_s.arg(i), date, u" 20M "_s, u"MFSK"_s, u"FT4"_s });
    }
    void showAllRows() override { }
    int count() override { return int(m_rows.size()); }
    int markedCount() override { return int(m_rows.size()); }
    std::optional<RunRow> rowAt(int s) override { return m_rows[size_t(s - 1)]; }
    void setStored(int id) { m_rows[size_t(id)].checked = false; }
    void setFailed(int id) { m_rows[size_t(id)].checked = false; }

private:
    std::vector<RunRow> m_rows;
};

// The same answers for every run: overloads on three rows (one of them twice), a card found
// only with the submode, one that is not found at all; every other row gets its card at once.
void scriptService(FakeService &service, const QByteArray &jpeg)
{
    service.clearAnswers();
    service.clearRecord();
    const auto page = [](int row) {
        return FakeRoute::prefix("/qslcard/GeteQSL.cfm")
            .withQuery("CallsignFrom=DL" + QByteArray::number(row) + "BEN&");
    };
    for (int row : { 7, 23, 23, 41 })
        service.queueAnswer(page(row), FakeAnswer::ok(DemoData::overloadPage()));
    service.queueAnswer(page(12), FakeAnswer::ok(DemoData::cardNotFoundPage()));
    service.setAnswer(page(33), FakeAnswer::ok(DemoData::cardNotFoundPage()));
    service.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm"),
        FakeAnswer::ok(DemoData::cardPage(u"/CFFileServlet/_cf_image/card.jpg"_s)));
    service.setAnswer("/CFFileServlet/_cf_image/card.jpg", FakeAnswer::ok(jpeg));
}

struct TimedRun
{
    CardRunResult result;
    double ms = 0; // the run alone, without the fixture around it
};

TimedRun runOnce(FakeService &service, const QByteArray &jpeg, Clock &clock)
{
    scriptService(service, jpeg);
    QTemporaryDir folder;
    MemoryRows rows;
    ServiceClient client(service.baseUrl(), 5000);
    ServiceCardSource source(client, u"K1BEN"_s, [] { return u"secret"_s; });
    CardRunSettings settings;
    settings.folder = folder.path();
    settings.timeout = RunTimeout;
    CardRun run(rows, source, clock, settings);
    // The results land on the rows as the window's do: through the run's signals.
    QObject::connect(&run, &CardRun::rowStored, [&rows](int id) { rows.setStored(id); });
    QObject::connect(&run, &CardRun::rowFailed, [&rows](int id) { rows.setFailed(id); });
    TimedRun timed;
    const auto begin = std::chrono::steady_clock::now();
    timed.result = run.run();
    timed.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    return timed;
}

void BM_CardRunOverhead(benchmark::State &state)
{
    DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    DemoData::Qso qso;
    qso.call = u"DL1BEN"_s;
    qso.qso = QDateTime(QDate(2015, 3, 7), QTime(14, 5));
    qso.band = u"20M"_s;
    qso.mode = u"MFSK"_s;
    const QByteArray jpeg = DemoData::cardJpeg(qso);
    FakeService service;

    // The schedule: the same run on a clock that moves only by the pauses the rules ask for.
    FakeClock fake;
    const TimedRun planned = runOnce(service, jpeg, fake);
    const double scheduleMs = double(fake.totalSlept());

    std::vector<double> real;
    for (auto _ : state) {
        SteadyClock clock;
        const TimedRun timed = runOnce(service, jpeg, clock);
        state.SetIterationTime(timed.ms / 1000);
        real.push_back(timed.ms);
        if (timed.result.stored != planned.result.stored)
            state.SkipWithError("the real run stored another number of cards than the planned one");
    }
    std::sort(real.begin(), real.end());
    const double median = real[real.size() / 2];
    state.counters["schedule_ms"] = scheduleMs;
    state.counters["real_median_ms"] = median;
    state.counters["overhead_pct"] = (median - scheduleMs) * 100 / scheduleMs;
    state.counters["stored"] = planned.result.stored;
}
BENCHMARK(BM_CardRunOverhead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
