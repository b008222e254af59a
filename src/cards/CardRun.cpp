// SPDX-License-Identifier: GPL-3.0-or-later
#include "cards/CardRun.h"

#include "common/UserError.h"
#include <algorithm>

#include "cards/CardImage.h"
#include "common/DateText.h"
#include "common/Job.h"
#include "common/Pacing.h"
#include "common/SafeFile.h"
#include "log/CardFile.h"

#include <cstdlib>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

constexpr int MaxAttempts = 7;

// `numerator / denominator` rounded half away from zero to `decimals` places, formatted like
// "#0.0" / "#0.00" with the user's decimal separator. Integer arithmetic, so 0.25 is "0.3".
QString fixedText(qint64 numerator, qint64 denominator, int decimals)
{
    qint64 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const qint64 magnitude = (2 * std::llabs(numerator) * scale + denominator) / (2 * denominator);
    QString text = QString::number(magnitude / scale);
    if (decimals > 0)
        text += DateText::locale().decimalPoint()
            + u"%1"_s.arg(magnitude % scale, decimals, 10, QLatin1Char('0'));
    if (numerator < 0 && magnitude != 0)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString twoDigits(qint64 value)
{
    return u"%1"_s.arg(value, 2, 10, QLatin1Char('0'));
}

// A wrong password refuses every card alike: the run ends at the first, in the service's words.
void endOnRefusal(const Answers::CardPageVerdict &page)
{
    if (page.refusal)
        throw UserError(u"Изображения карточек не загружены: сервер ответил \"%1\"."_s.arg(*page.refusal));
}

} // namespace

CardRun::CardRun(CardRowSource &rows, CardService &service, Clock &clock, CardRunSettings settings,
    std::shared_ptr<const std::atomic<bool>> stop)
    : m_rows(rows)
    , m_service(service)
    , m_clock(clock)
    , m_settings(std::move(settings))
    , m_stop(std::move(stop))
{
    // A negative base pause would turn into a wait of weeks once taken as unsigned ticks;
    // no pause is ever derived from one.
    m_settings.timeout = std::max(0, m_settings.timeout);
}

QString CardRun::noMarkedRowsText()
{
    return u"Не отмечено eQSL-карточек для загрузки изображений."_s;
}

QString CardRun::stopHintText()
{
    return u"Для останова нажать Ctrl+C"_s;
}

QString CardRun::closingMessage(int stored, quint32 elapsedMs)
{
    if (stored < 1)
        return u"Новых изображений eQSL-карточек не загружено"_s;
    // A duration of a day or more shows only its part below 24 hours.
    const qint64 seconds = (elapsedMs / 1000) % 86400;
    const QString hms = twoDigits(seconds / 3600) + QLatin1Char(':') + twoDigits(seconds / 60 % 60)
        + QLatin1Char(':') + twoDigits(seconds % 60);
    return u"Загружено новых изображений eQSL-карточек: "_s + QString::number(stored) + u",\r\nзатрачено: "_s
        + hms + u" ("_s + fixedText(elapsedMs, qint64(1000) * stored, 2) + u" сек на изображение)."_s;
}

QString CardRun::timeoutStatus(quint32 elapsedMs, int stored, qint64 curTimeoutMs)
{
    return fixedText(elapsedMs, qint64(1000) * stored, 1) + u" ("_s + fixedText(curTimeoutMs, 1000, 1)
        + QLatin1Char(')');
}

QString CardRun::unstorableMessage(const QStringList &calls)
{
    constexpr int Named = 10;
    QString list = calls.mid(0, Named).join(u", "_s);
    if (calls.size() > Named)
        list += u" и еще %1"_s.arg(calls.size() - Named);
    return u"Имя файла карточки слишком длинное для файловой системы, изображение не сохранено "
           "(позывные: %1). Эти записи отмечены как ошибочные (\"?\")."_s.arg(list);
}

CardRunResult CardRun::run()
{
    CardRunResult result;
    // The stop flag belongs to the window, which clears it before the run starts.
    m_rows.showAllRows();
    const int recordsRead = m_rows.count();
    m_marked = m_rows.markedCount();
    result.marked = m_marked;
    if (m_marked == 0) {
        result.noMarkedRows = true;
        return result;
    }
    // A card being written when an earlier run was killed stays behind as a hidden temporary.
    removeStaleTemporaries(m_settings.folder);
    Q_EMIT timeoutText(QString());
    Q_EMIT hint(stopHintText());
    m_curTimeout = m_settings.timeout;
    m_stored = 0;
    m_unstorable.clear();
    m_left.fill(0);
    waitSince(m_tStart, 0, m_clock);
    m_startTick = m_clock.tickCount();

    int s = 1;
    std::optional<int> endRow; // the row at which the loop ended, if it is a grid row
    try {
        for (; s <= recordsRead; ++s) {
            const std::optional<RunRow> row = m_rows.rowAt(s);
            endRow = row ? std::optional<int>(row->id) : std::nullopt;
            if (row && row->checked)
                workOn(*row);
            if (m_stop && m_stop->load()) {
                result.stopped = true;
                break;
            }
        }
        if (s > recordsRead)
            endRow.reset(); // a full pass: the view does not move
    } catch (const OperationStopped &) {
        throw;
    } catch (const std::exception &e) {
        result.error = errorText(e);
    }

    Q_EMIT progress(0);
    Q_EMIT meter(1);
    if (endRow)
        Q_EMIT rowShown(*endRow, false);
    Q_EMIT hint(QString());
    result.stored = m_stored;
    result.unstorable = m_unstorable;
    int most = -1;
    for (int k = 0; k < int(Left::Count); ++k) {
        result.left += m_left[size_t(k)];
        if (m_left[size_t(k)] > 0 && (most < 0 || m_left[size_t(k)] > m_left[size_t(most)]))
            most = k;
    }
    if (most >= 0)
        result.leftWhy = leftText(Left(most));
    result.elapsedMs = m_clock.tickCount() - m_startTick;
    return result;
}

void CardRun::workOn(const RunRow &row)
{
    const qint64 T = m_settings.timeout;

    // Begin the row.
    quint32 rowStamp = 0;
    waitSince(rowStamp, 0, m_clock);
    Q_EMIT meter(2);
    Q_EMIT rowShown(row.id, true);

    // The card file of the row.
    const std::optional<QDateTime> qso = DateText::textToDateTime(row.dateText);
    if (!qso)
        throw ConversionError(u"\"%1\" не является правильной датой и временем"_s.arg(row.dateText));
    const QString qsoStamp = CardFile::qsoStamp(*qso);
    const QString cardPath = CardFile::filePath(m_settings.folder, row.call, qsoStamp);
    const QString band = row.band.trimmed();

    // The flags are cleared once per row, not per attempt.
    bool notFound = false;
    bool overloaded = false;
    bool filePresent = false;
    bool storable = true;
    bool answered = false; // a card page came
    bool imageNamed = false; // a page named an image
    bool imageCame = false;
    int attempts = 0;

    do {
        // The pause is measured from the row stamp; a delay at or below zero makes none.
        waitSince(rowStamp, m_curTimeout > 0 ? quint32(m_curTimeout) : 0, m_clock);
        ++attempts;
        // The card page with the mode, then the image when the page names one.
        Q_EMIT meter(3);
        if (const auto page = m_service.cardPage(row.call, band, row.mode, qsoStamp, false)) {
            Q_EMIT meter(2);
            endOnRefusal(*page);
            answered = true;
            notFound = page->notFound;
            overloaded = page->overloaded;
            if (!notFound && !overloaded && page->imagePath) {
                imageNamed = true;
                storable = fetchAndStore(*page->imagePath, cardPath, filePresent, imageCame);
            }
        }
        // Not found: once more with the submode. The flags as they stand now, possibly from an
        // earlier attempt when this one got no answer.
        if (storable && notFound && !overloaded) {
            Q_EMIT meter(3);
            if (const auto page = m_service.cardPage(row.call, band, row.submode, qsoStamp, true)) {
                Q_EMIT meter(2);
                endOnRefusal(*page);
                answered = true;
                notFound = page->notFound;
                overloaded = page->overloaded;
                if (!overloaded && page->imagePath) {
                    imageNamed = true;
                    storable = fetchAndStore(*page->imagePath, cardPath, filePresent, imageCame);
                }
            }
        }
        // An overloaded service gets more time between requests.
        if (overloaded)
            m_curTimeout += 2 * T;
        // At most seven attempts, and a further one only after an overload.
    } while (storable && !notFound && !filePresent && overloaded && attempts < MaxAttempts);

    // Outcome: stored, failed ("?"), or still marked. A card whose file name the file system
    // cannot hold would fail the same way in every run: it gets "?" like a card not found, so
    // one such row does not end every run before the rows after it.
    if (!storable) {
        Q_EMIT rowFailed(row.id);
        m_unstorable.append(row.call);
    } else if (filePresent && !notFound) {
        Q_EMIT cardStored(cardPath);
        Q_EMIT rowStored(row.id);
        stampCardFile(cardPath, *qso);
        ++m_stored;
        // Held at zero: a delay far below zero after a long lucky streak would swallow the
        // increases that overload answers make, and the run would stop pacing itself.
        m_curTimeout = std::max<qint64>(0, m_curTimeout - T / 5);
    } else if (notFound) {
        Q_EMIT rowFailed(row.id);
    } else {
        // Still marked: why, so that a run nobody watches can say what is left.
        const Left why = overloaded                   ? Left::Overloaded
            : !answered || (imageNamed && !imageCame) ? Left::NoAnswer
                                                      : Left::NoImage;
        ++m_left[size_t(why)];
    }

    // Progress and the pace shown in the status bar.
    Q_EMIT progress(int(qint64(m_stored) * 100 / m_marked));
    if (m_stored > 0)
        Q_EMIT timeoutText(timeoutStatus(m_clock.tickCount() - m_startTick, m_stored, m_curTimeout));

    // The long pause, also after every failed row while S is a multiple of ten.
    if (m_stored % 10 == 0)
        waitSince(m_tStart, quint32(10 * T), m_clock);
}

QString CardRun::leftText(Left why)
{
    switch (why) {
    case Left::Overloaded:
        return u"сервер перегружен"_s;
    case Left::NoImage:
        return u"сервер не дал изображения"_s;
    default:
        return u"сервер не ответил"_s;
    }
}

bool CardRun::fetchAndStore(const QString &imagePath, const QString &cardPath, bool &filePresent, bool &came)
{
    Q_EMIT meter(3);
    const QString url = m_service.imageUrl(imagePath);
    if (const auto bytes = m_service.cardImage(imagePath)) {
        came = true;
        try {
            storeCardImage(url, *bytes, cardPath, m_settings.quality);
        } catch (const CardFileNameTooLong &) {
            return false;
        }
        // An address that names neither PNG nor JPEG stores nothing; a card file from an
        // earlier run at the path then still counts.
        filePresent = CardFile::present(cardPath);
    }
    return true;
}
