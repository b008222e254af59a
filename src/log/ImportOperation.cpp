#include "log/ImportOperation.h"

#include "common/uCommon.h"
#include "log/AdifImport.h"
#include "log/CardFile.h"
#include "service/Answers.h"
#include "service/Requests.h"
#include "service/ServiceClient.h"

ImportOutcome runImport(ServiceClient &client, const ImportParams &p, const ImportEvents &ev, int batchSize)
{
    ImportOutcome out;
    auto meter = [&](int v) {
        if (ev.meter)
            ev.meter(v);
    };

    meter(3);
    const auto inbox = client.ServiceGet(Requests::inbox(p.login, p.password, p.rcvdSince), HttpVersion::V1_1);
    if (!inbox)
        return out;
    meter(2);
    const auto fileName = Answers::inboxFileName(Answers::answerText(*inbox));
    client.clear();
    if (!fileName)
        return out;  // wrong password, or nothing new

    meter(3);
    auto file = client.ServiceGet(Requests::inboxFile(*fileName), HttpVersion::V1_1);
    if (!file)
        return out;
    meter(2);
    const QStringList lines = Answers::answerText(*file);
    file.reset();  // the lines hold the log now; a large log need not stay in memory twice
    client.clear();
    const qsizetype n = lines.size();
    if (n < 8)
        return out;

    const QString folder = p.cardFolder;
    AdifRowBuilder builder(
        p.unique,
        [&folder](const QString &call, const QString &stamp) {
            return CardFile::present(CardFile::filePath(folder, call, stamp));
        },
        int(n - 7));
    std::vector<LogRow> batch;
    batch.reserve(size_t(batchSize));
    auto flush = [&] {
        if (!batch.empty() && ev.rows)
            ev.rows(std::move(batch));
        batch.clear();
        if (ev.counters)
            ev.counters(builder.numRead(), builder.numLoad());
    };
    int lastPercent = -1;
    try {
        for (qsizetype k = 7; k < n; ++k) {
            // A stop keeps the rows made so far, as an error at a record does.
            if (ev.stopped && ev.stopped())
                break;
            if (auto row = builder.addLine(lines[k]))
                batch.push_back(std::move(*row));
            if (int(batch.size()) >= batchSize)
                flush();
            const int percent = int(k * 100 / (n - 1));
            if (percent != lastPercent && ev.progress) {
                lastPercent = percent;
                ev.progress(percent);
            }
        }
    } catch (const ConversionError &e) {
        out.error = QString::fromUtf8(e.what());
    }
    flush();
    out.numRead = builder.numRead();
    out.numLoad = builder.numLoad();
    return out;
}
