// SPDX-License-Identifier: GPL-3.0-or-later
#include "update/CatchUp.h"

#include "common/FlatTextSet.h"
#include "common/SafeFile.h"
#include "log/AdifImport.h"
#include "log/CardFile.h"
#include "log/ConfirmationArchive.h"

#include <QFile>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {
const QByteArray Heading = "# Quorvane: cards the service had no image for (day asked, call sign, QSO, band, "
                           "mode, submode); each is asked again after seven days";

QString normal(QStringView text)
{
    return asciiUpper(text.trimmed().toString());
}
} // namespace

QString NotFoundMemory::pathFor(const QString &cardFolder)
{
    return CardFile::besideFolder(cardFolder, u".notfound.txt");
}

NotFoundMemory NotFoundMemory::read(const QString &path)
{
    NotFoundMemory memory;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return memory;
    // A memory of cards is small; more than this is no file of ours, and a damaged or foreign
    // line is passed over.
    constexpr qint64 MostBytes = 64 * 1024 * 1024;
    const QString text = QString::fromUtf8(file.read(MostBytes));
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (line.startsWith(u'#'))
            continue;
        const qsizetype tab = line.indexOf(u'\t');
        if (tab != 8)
            continue;
        const QDate day = QDate::fromString(line.first(8).toString(), u"yyyyMMdd"_s);
        QStringView rest = line.mid(tab + 1);
        if (rest.endsWith(u'\r'))
            rest.chop(1);
        const QString key = rest.toString(); // an empty submode ends it with a tab
        if (day.isValid() && key.count(u'\t') == 4)
            memory.m_days.insert(key, day);
    }
    return memory;
}

void NotFoundMemory::write(const QString &path) const
{
    if (m_days.isEmpty()) {
        QFile::remove(path);
        return;
    }
    QStringList lines;
    lines.reserve(m_days.size());
    for (auto it = m_days.cbegin(); it != m_days.cend(); ++it)
        lines << it.value().toString(u"yyyyMMdd"_s) + u'\t' + it.key();
    lines.sort(); // the same memory, the same bytes
    const QByteArray bytes = Heading + '\n' + lines.join(u'\n').toUtf8() + '\n';
    writeFileAtomically(path, bytes);
}

QString NotFoundMemory::key(
    QStringView call, QStringView qsoStamp, QStringView band, QStringView mode, QStringView submode)
{
    // A tab or line break inside a value would break the line apart: they are blanks here.
    QString key = normal(call) + u'\t' + qsoStamp.toString() + u'\t' + normal(band) + u'\t' + normal(mode)
        + u'\t' + normal(submode);
    for (QChar &c : key) {
        if (c == u'\n' || c == u'\r')
            c = u' ';
    }
    return key;
}

bool NotFoundMemory::due(const QString &key, const QDate &today) const
{
    const auto it = m_days.constFind(key);
    // A day in the future (a clock set back) counts as long ago: the card is asked for.
    return it == m_days.cend() || it.value().daysTo(today) >= AskAgainAfterDays || it.value() > today;
}

void NotFoundMemory::noteNotFound(const QString &key, const QDate &day)
{
    m_days.insert(key, day);
}

void NotFoundMemory::forget(const QString &key)
{
    m_days.remove(key);
}

CatchUpPlan planCatchUp(const ConfirmationArchive &archive, CardFolderIndex &cards, bool unique,
    const NotFoundMemory &memory, const QDate &today)
{
    CatchUpPlan plan;
    const int n = archive.size();
    FlatTextSet<char16_t> seen;
    if (unique)
        seen.reserve(size_t(n));
    // One number a record to sort: the QSO stamp (below 2^38) above the record's place counted
    // from the end, so that a descending sort keeps one minute's records in the archive's order.
    // Eight bytes a record, made room for once: the archive is held in memory beside it.
    constexpr int PlaceBits = 25;
    const bool packed = n < (1 << PlaceBits);
    std::vector<quint64> keys;
    std::vector<std::pair<qint64, int>> pairs; // an archive beyond 33 million records
    if (packed)
        keys.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const QString call = archive.value(i, "CALL");
        if (call.trimmed().isEmpty())
            continue; // the import makes no row of it either
        if (unique) {
            const QString upper = asciiUpper(call);
            const std::u16string_view view(
                reinterpret_cast<const char16_t *>(upper.utf16()), size_t(upper.size()));
            if (seen.contains(view))
                continue;
            seen.insert(view);
        }
        const qint64 stamp = archive.qsoStamp(i);
        const int minute = int(stamp % 100), hour = int(stamp / 100 % 100), day = int(stamp / 10000 % 100),
                  month = int(stamp / 1000000 % 100), year = int(stamp / 100000000);
        if (cards.present(call, year, month, day, hour, minute))
            continue;
        if (!memory.isEmpty()) {
            const QString key = NotFoundMemory::key(call, u"%1"_s.arg(stamp, 12, 10, QLatin1Char('0')),
                archive.value(i, "BAND"), archive.value(i, "MODE"), archive.value(i, "SUBMODE"));
            if (!memory.due(key, today)) {
                ++plan.deferred;
                continue;
            }
        }
        if (packed)
            keys.push_back(quint64(stamp) << PlaceBits | quint64((1 << PlaceBits) - 1 - i));
        else
            pairs.emplace_back(stamp, i);
    }
    // Newest first; one minute's records in the archive's order.
    if (packed) {
        std::sort(keys.begin(), keys.end(), std::greater<>());
        plan.records.reserve(keys.size());
        for (const quint64 k : keys)
            plan.records.push_back((1 << PlaceBits) - 1 - int(k & ((quint64(1) << PlaceBits) - 1)));
    } else {
        std::stable_sort(
            pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        plan.records.reserve(pairs.size());
        for (const auto &d : pairs)
            plan.records.push_back(d.second);
    }
    return plan;
}
