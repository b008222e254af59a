// (a) Storing a card: a 528 × 336 RGBA PNG converted to a JPEG at quality 75 and written
// atomically into a folder (target: at most 5 ms).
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
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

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
    const QString path = dir.filePath(QStringLiteral("DL1ABC_201503071405.jpg"));
    for (auto _ : state)
        StoreCardImage(QStringLiteral("http://service/pics/card.png"), png, path, 75);
    state.counters["png_bytes"] = double(png.size());
}
BENCHMARK(BM_StorePngCard)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// ---------------------------------------------------------------------------------------------
// (b) Run overhead.

constexpr int RunRowCount = 50;
constexpr int RunTimeout = 100;  // T

// The grid in memory: every row marked, nothing shown.
class MemoryRows : public RunRows
{
public:
    MemoryRows()
    {
        const QString date = DateText::dateTimeText(QDateTime(QDate(2015, 3, 7), QTime(14, 5)));
        for (int i = 0; i < RunRowCount; ++i)
            m_rows.push_back(RunRow{i, true, QStringLiteral("DL%1BEN").arg(i), date, QStringLiteral(" 20M "),
                                    QStringLiteral("MFSK"), QStringLiteral("FT4")});
    }
    void showAllRows() override {}
    int count() override { return int(m_rows.size()); }
    int markedCount() override { return int(m_rows.size()); }
    std::optional<RunRow> rowAt(int s) override { return m_rows[size_t(s - 1)]; }
    void setStored(int id) override { m_rows[size_t(id)].checked = false; }
    void setFailed(int id) override { m_rows[size_t(id)].checked = false; }
    void showRow(int, bool) override {}
    void meter(int) override {}
    void progress(int) override {}
    void timeoutText(const QString &) override {}
    void hint(const QString &) override {}
    bool stopRequested() override { return false; }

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
        return FakeRoute::prefix("/qslcard/GeteQSL.cfm").withQuery("CallsignFrom=DL" + QByteArray::number(row) + "BEN&");
    };
    for (int row : {7, 23, 23, 41})
        service.queueAnswer(page(row), FakeAnswer::ok(DemoData::overloadPage()));
    service.queueAnswer(page(12), FakeAnswer::ok(DemoData::cardNotFoundPage()));
    service.setAnswer(page(33), FakeAnswer::ok(DemoData::cardNotFoundPage()));
    service.setAnswer(FakeRoute::prefix("/qslcard/GeteQSL.cfm"),
                      FakeAnswer::ok(DemoData::cardPage(QStringLiteral("/CFFileServlet/_cf_image/card.jpg"))));
    service.setAnswer("/CFFileServlet/_cf_image/card.jpg", FakeAnswer::ok(jpeg));
}

struct TimedRun
{
    CardRunResult result;
    double ms = 0;  // the run alone, without the fixture around it
};

TimedRun runOnce(FakeService &service, const QByteArray &jpeg, Clock &clock)
{
    scriptService(service, jpeg);
    QTemporaryDir folder;
    MemoryRows rows;
    ServiceClient client(service.baseUrl(), 5000);
    ServiceCardSource source(client, QStringLiteral("K1BEN"), [] { return QStringLiteral("secret"); });
    CardRunSettings settings;
    settings.folder = folder.path();
    settings.timeout = RunTimeout;
    CardRun run(rows, source, clock, settings);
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
    qso.call = QStringLiteral("DL1BEN");
    qso.qso = QDateTime(QDate(2015, 3, 7), QTime(14, 5));
    qso.band = QStringLiteral("20M");
    qso.mode = QStringLiteral("MFSK");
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

}  // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
