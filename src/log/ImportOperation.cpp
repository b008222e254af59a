// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ImportOperation.h"

#include "common/DateText.h"
#include "common/ErrorTexts.h"
#include "common/UserError.h"
#include "log/AdifImport.h"
#include "log/ArchiveUpdate.h"
#include "log/CardFile.h"
#include "service/AnswerLines.h"
#include "service/Answers.h"
#include "service/Requests.h"
#include "service/ServiceClient.h"

#include <algorithm>
#include <climits>

using namespace Qt::StringLiterals;

namespace {
QString unreadablePageText(const QString &firstLine)
{
    QString text = u"Ответ сервера не удалось разобрать: в нем нет ссылки на файл журнала."_s;
    if (!firstLine.isEmpty())
        text += u" Начало ответа: \"%1\"."_s.arg(firstLine);
    return text;
}
} // namespace

ImportOutcome runImport(ServiceClient &client, const ImportParams &p, const ImportEvents &ev, int batchSize)
{
    ImportOutcome out;
    auto meter = [&](int v) {
        if (ev.meter)
            ev.meter(v);
    };

    meter(3);
    const auto inbox = client.get(Requests::inbox(p.login, p.password, p.rcvdSince), HttpVersion::V1_1);
    if (!inbox) {
        // Like the log below: an answer cut by our own bound is never passed over in silence.
        if (client.bodyLimitHit())
            out.error
                = u"Журнал не загружен: ответ сервера на запрос журнала больше %1 — это предел программы."_s
                      .arg(byteSizeText(client.maxBodyBytes()));
        return out;
    }
    meter(2);
    const int inboxStatus = client.lastStatus();
    Answers::InboxAnswer answer;
    { // the page's text is not kept beside the log
        const QStringList inboxText = Answers::answerText(*inbox);
        answer = Answers::inboxAnswer(inboxText, client.baseUrl());
    }
    client.clear();
    // Only a page that says so is "nothing new"; every other page without the log is said.
    switch (answer.kind) {
    case Answers::InboxAnswer::Kind::LogLink:
        break;
    case Answers::InboxAnswer::Kind::NothingNew:
        return out;
    case Answers::InboxAnswer::Kind::ServiceError:
        out.serviceError = answer.text;
        out.error = u"Журнал не загружен: сервер ответил \"%1\"."_s.arg(answer.text);
        return out;
    case Answers::InboxAnswer::Kind::Unreadable:
        if (inboxStatus >= 400)
            out.error = u"Журнал не загружен: сервер ответил на запрос журнала ошибкой %1."_s.arg(
                ErrorTexts::httpStatus(inboxStatus));
        else
            out.error = unreadablePageText(answer.text);
        return out;
    }
    // Throws when the link would lead out of the service's download folder.
    const QString logPath = Requests::inboxFile(answer.log.folder, answer.log.fileName, answer.log.link);

    meter(3);
    const qint64 usualBound = client.maxBodyBytes();
    client.setMaxBodyBytes(p.maxLogBytes);
    auto file = client.getLarge(logPath, HttpVersion::V1_1);
    client.setMaxBodyBytes(usualBound);
    if (!file) {
        // Any other missing answer ends the import quietly; a log cut by our own bound must not.
        if (client.bodyLimitHit())
            out.error
                = u"Журнал не загружен: файл журнала на сервере больше %1 — это предел программы."_s.arg(
                    byteSizeText(p.maxLogBytes));
        return out;
    }
    meter(2);
    // An error page is no log: its lines would be read as records.
    if (const int status = client.lastStatus(); status >= 400) {
        out.error = u"Журнал не загружен: сервер ответил на запрос файла журнала ошибкой %1."_s.arg(
            ErrorTexts::httpStatus(status));
        return out;
    }
    LargeBuffer bytes = std::move(*file);
    file.reset();
    client.clear();
    return readLogFile(
        std::move(bytes), p, ev, [&client] { return client.cancelled(); }, batchSize);
}

namespace {
// A short log asks about its cards one by one; a long one has its card folder listed.
constexpr int CardLookupsBeforeListing = 500;
// Lines of a header without <EOH>, as the service's export had them.
constexpr qsizetype HeaderLines = 7;
// How much of the next line is enough to read its call sign from: "<CALL:n>" and the call.
constexpr qsizetype LookAheadBytes = 64;
// Lines handed to the archive at a time, and the log from which its merge works beside the
// reading of rows (a short one is merged when the reading ends).
constexpr size_t ArchiveBatch = 1024;
constexpr qsizetype ArchiveInBackgroundFrom = 20000;

// `readUpTo(bytes)` after each batch: the log's bytes before that are not read again.
ImportOutcome readLines(AnswerLines &lines, const ImportParams &p, const ImportEvents &ev,
    const std::function<bool()> &stopped, int batchSize, const std::function<void(qsizetype)> &readUpTo = {});
} // namespace

ImportOutcome readLogFile(QByteArray file, const ImportParams &p, const ImportEvents &ev,
    const std::function<bool()> &stopped, int batchSize)
{
    AnswerLines lines(std::move(file)); // the log's one copy in memory
    return readLines(lines, p, ev, stopped, batchSize);
}

ImportOutcome readLogFile(LargeBuffer file, const ImportParams &p, const ImportEvents &ev,
    const std::function<bool()> &stopped, int batchSize)
{
    // The lines are read in place: `file` stays the log's one copy until the reading ends.
    AnswerLines lines(QByteArray::fromRawData(file.data(), file.size()));
    // What is read goes back to the system as the reading goes on: the log and the rows made
    // of it are not held in full at the same time.
    return readLines(
        lines, p, ev, stopped, batchSize, [&file](qsizetype bytes) { file.discardBefore(bytes); });
}

namespace {
ImportOutcome readLines(AnswerLines &lines, const ImportParams &p, const ImportEvents &ev,
    const std::function<bool()> &stopped, int batchSize, const std::function<void(qsizetype)> &readUpTo)
{
    ImportOutcome out;
    const qsizetype bytes = lines.bytes();
    const qsizetype n = lines.count();
    QString line;
    // The header ends at its <EOH> tag; a header without one is the first seven lines. The
    // service's export has had six and seven lines: no record after the header is lost.
    while (lines.index() < HeaderLines && lines.next(line)) {
        if (line.contains(u"<EOH>", Qt::CaseInsensitive))
            break;
    }
    const qsizetype first = lines.index();
    if (first >= n)
        return out;
    QByteArrayView bytesOfLine;
    bool ascii = false;

    // A long log asks about many cards: the folder is listed at once. (A log of 128-byte
    // records holds no more records than this; one of bare line breaks holds none at all.)
    constexpr qsizetype ShortestRecord = 128;
    const qsizetype likely = std::min<qsizetype>(n - first, bytes / ShortestRecord + 1);
    // Every record read goes to the archive, the Unique switch notwithstanding; a long log's
    // merge works beside the reading of rows. Its records are this account's, also in a shared
    // folder.
    std::optional<ArchiveUpdate> archive;
    if (!p.archivePath.isEmpty())
        archive.emplace(p.archivePath, p.login, p.importDay, likely, likely >= ArchiveInBackgroundFrom);
    ArchiveUpdate::Lines archiveLines;
    const auto handOn = [&] {
        archiveLines.logEnd = lines.bytesRead();
        archive->add(std::move(archiveLines));
        archiveLines = {};
    };
    // The bytes that neither the rows nor the archive need any more.
    const auto readBehind
        = [&] { return archive ? std::min(lines.bytesRead(), archive->doneWith()) : lines.bytesRead(); };
    CardFolderIndex cards(p.cardFolder, CardLookupsBeforeListing);
    // Its listing takes a few milliseconds for ten thousand cards, more on a network share:
    // it is made on a thread of its own while the rows are read, their marks written when it
    // is in.
    if (likely > CardLookupsBeforeListing)
        cards.listInBackground();
    AdifRowBuilder builder(p.unique, {});
    builder.useCardFolder(&cards);
    // Room for the call signs of the rows to come, once the first rows show how long a record
    // is: never more than the log can hold, and nothing for a log that makes no rows.
    constexpr int RowsBeforeReserving = 1024;
    bool reserved = false;
    auto flush = [&] {
        if (builder.rowCount() > 0 && ev.rows)
            ev.rows(builder.takeRows());
        if (ev.counters)
            ev.counters(builder.recordsRead(), builder.rowsMade());
        if (readUpTo)
            readUpTo(readBehind());
    };
    int lastPercent = -1;
    try {
        for (qsizetype k = first; !(stopped && stopped()) && lines.next(line, bytesOfLine, ascii); ++k) {
            // A stop keeps the rows made so far, as an error at a record does.
            if (ev.stopped && ev.stopped())
                break;
            if (archive) {
                if (ascii)
                    archiveLines.add(bytesOfLine);
                else
                    archiveLines.hold(line.toUtf8());
                if (archiveLines.size() >= ArchiveBatch)
                    handOn();
            }
            if (ascii) {
                // The next record's call sign is looked for while this one is made.
                builder.lookAhead(lines.upcoming(LookAheadBytes));
                builder.addAscii(bytesOfLine);
            } else {
                builder.add(line);
            }
            if (!reserved && builder.rowsMade() >= RowsBeforeReserving) {
                reserved = true;
                const double perRow = double(lines.bytesRead()) / builder.rowsMade();
                builder.reserve(
                    int(std::min<double>({ double(n - first), lines.bytes() / perRow, INT_MAX })));
            }
            // A batch is handed on once its marks are known; the reading goes on meanwhile, and
            // the bytes read are given back as they would be.
            if (builder.rowCount() >= batchSize) {
                if (builder.marksAtHand())
                    flush();
                else if (readUpTo)
                    readUpTo(readBehind());
            }
            const int percent = int(k * 100 / (n - 1));
            if (percent != lastPercent && ev.progress) {
                lastPercent = percent;
                ev.progress(percent);
            }
        }
    } catch (const ConversionError &e) {
        out.error = errorText(e);
    }
    if (archive)
        handOn();
    flush();
    out.recordsRead = builder.recordsRead();
    out.rowsMade = builder.rowsMade();
    // What was read counts, also when a stop or a bad record ended the reading.
    if (archive)
        out.archiveNote = archive->finish();
    return out;
}
} // namespace
