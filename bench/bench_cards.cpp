// Storing a card: a 528 × 336 RGBA PNG converted to a JPEG at quality 75 and written
// atomically into a folder (target: at most 5 ms).
#include "cards/CardImage.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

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
