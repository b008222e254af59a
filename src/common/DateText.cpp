// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/DateText.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {
// Guards the object behind current(). locale() hands out a copy, so formatting runs without the
// lock; the mutex is not recursive, so locale() must not be called while it is held.
std::mutex localeMutex;
QLocale &current()
{
    static QLocale l = QLocale::system();
    return l;
}

// Qt reads a two-digit year as 19yy; widen it so a date survives a round trip.
QString widenYear(QString format)
{
    // A format that already has yyyy must stay as it is: replacing each yy in it would give eight
    // letters.
    if (!format.contains(u"yyyy"))
        format.replace(u"yy"_s, u"yyyy"_s);
    return format;
}
} // namespace

namespace DateText {
void setLocale(const QLocale &locale)
{
    std::lock_guard lock(localeMutex);
    current() = locale;
}

QLocale locale()
{
    std::lock_guard lock(localeMutex);
    return current();
}

QString shortDateFormat()
{
    return widenYear(locale().dateFormat(QLocale::ShortFormat));
}

QString shortTimeFormat()
{
    // Seconds are never part of the short time here.
    QString f = locale().timeFormat(QLocale::ShortFormat);
    f.remove(u":ss"_s);
    return f;
}

QString dateToText(const QDate &date)
{
    return locale().toString(date, shortDateFormat());
}

std::optional<QDate> textToDate(const QString &text)
{
    const QDate d = locale().toDate(text.trimmed(), shortDateFormat());
    if (!d.isValid())
        return std::nullopt;
    return d;
}

std::optional<QDate> storedTextToDate(const QString &text, const QDate &today)
{
    if (const auto d = textToDate(text))
        return d;
    // The short format with one-letter day and month (which read one or two digits), once with
    // a four-digit and once with a two-digit year.
    const QLocale l = locale();
    const QString format = l.dateFormat(QLocale::ShortFormat);
    QString loose, twoDigitYear;
    // The format is walked in runs of one repeated character. Only a run of exactly two d or M
    // shrinks, since ddd and MMM stand for names. From dd.MM.yyyy come d.M.yyyy in `loose` and
    // d.M.yy in `twoDigitYear`.
    for (qsizetype i = 0; i < format.size();) {
        qsizetype n = 1;
        while (i + n < format.size() && format[i + n] == format[i])
            ++n;
        const QString run = format.mid(i, n);
        if ((format[i] == u'd' || format[i] == u'M') && n == 2) {
            loose += format[i];
            twoDigitYear += format[i];
        } else if (format[i] == u'y') {
            loose += u"yyyy";
            twoDigitYear += u"yy";
        } else {
            loose += run;
            twoDigitYear += run;
        }
        i += n;
    }
    const QString t = text.trimmed();
    QDate d = l.toDate(t, loose);
    if (!d.isValid()) {
        d = l.toDate(t, twoDigitYear); // Qt reads "yy" as 19yy
        if (d.isValid()) {
            // Only the last two digits of the year read count; they are placed in the hundred
            // years that start 80 years before `today`. With today in 2025 the window starts at
            // 1945: 17 gives (17 - 45 + 100) % 100 = 72, so 2017; 45 gives 1945 and 44 gives 2044.
            // Adding 100 keeps the left side of % from being negative.
            int year = today.year() - 80 + ((d.year() % 100) - (today.year() - 80) % 100 + 100) % 100;
            d = QDate(year, d.month(), d.day()); // 29 February may not exist in that year
        }
    }
    if (!d.isValid())
        return std::nullopt;
    return d;
}

QString dateTimeText(const QDateTime &dt)
{
    const QLocale l = locale();
    return l.toString(dt.date(), shortDateFormat()) + u"   " + l.toString(dt.time(), shortTimeFormat());
}

QString dateTimeShort(const QDateTime &dt)
{
    const QLocale l = locale();
    return l.toString(dt.date(), shortDateFormat()) + u' ' + l.toString(dt.time(), shortTimeFormat());
}

std::optional<QDateTime> textToDateTime(const QString &text)
{
    return DateTimeReader().read(text);
}

std::optional<QDateTime> DateTimeReader::read(const QString &text)
{
    const QString t = text.trimmed();
    // Date and time are read apart (a wall-clock value never meets local daylight saving);
    // the date part may hold blanks itself ("d MMM yyyy"), so every blank is tried as the gap.
    for (qsizetype i = t.indexOf(u' '); i > 0; i = t.indexOf(u' ', i + 1)) {
        const QString datePart = t.left(i).trimmed();
        auto d = m_dates.constFind(datePart);
        // Unreadable parts are remembered too, as invalid values, so a repeated one costs a lookup
        // and not another parse. With the format d MMM yyyy, "5 Jan 2017 14:30" is tried as "5",
        // then "5 Jan", then "5 Jan 2017", which leaves "14:30" as the time.
        if (d == m_dates.cend())
            d = m_dates.insert(datePart, m_locale.toDate(datePart, m_dateFormat));
        if (!d->isValid())
            continue;
        const QString rest = t.mid(i + 1).trimmed();
        auto tm = m_times.constFind(rest);
        if (tm == m_times.cend()) {
            QTime read = m_locale.toTime(rest, m_timeFormat);
            // Where the locale's short time has another form, such as a 12-hour one, plain 24-hour
            // text like 9:05 or 14:30 still reads.
            if (!read.isValid())
                read = QTime::fromString(rest, u"H:mm"_s);
            tm = m_times.insert(rest, read);
        }
        // An invalid time does not end the search: the loop goes on to the next blank.
        if (tm->isValid())
            return QDateTime(*d, *tm, Qt::UTC);
    }
    return std::nullopt;
}

QString toYmd(const QDate &date)
{
    return date.toString(u"yyyyMMdd"_s);
}

QString formatPattern(const QDateTime &dt, const QString &pattern)
{
    const QLocale l = locale();
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        if (pattern.mid(i, 5).compare(u"ddddd"_s, Qt::CaseInsensitive) == 0) {
            out += l.toString(dt.date(), shortDateFormat());
            i += 5;
        } else if (pattern[i] == u't' || pattern[i] == u'T') {
            // A t outside quotes becomes the time even inside a word, so literal text containing
            // that letter has to be quoted.
            out += l.toString(dt.time(), shortTimeFormat());
            ++i;
        } else if (pattern[i] == u'\'' || pattern[i] == u'"') {
            const QChar quote = pattern[i];
            const qsizetype end = pattern.indexOf(quote, i + 1);
            // A quotation closes only with the mark that opened it, so the other mark can stand
            // inside. Without a closing mark the rest of the pattern is literal, and i then passes
            // the end and stops the loop.
            const qsizetype stop = end < 0 ? pattern.size() : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
        } else {
            out += pattern[i];
            ++i;
        }
    }
    return out;
}
} // namespace DateText

QDate ymdToDate(const QString &ymd)
{
    bool okY = false, okM = false, okD = false;
    const int y = ymd.mid(0, 4).toInt(&okY);
    const int m = ymd.mid(4, 2).toInt(&okM);
    const int d = ymd.mid(6, 2).toInt(&okD);
    const QDate date(y, m, d);
    // A text too short to reach the day leaves an empty piece, which fails toInt. 20230230 passes
    // all three conversions and is caught by isValid(), as February has no 30th day.
    if (!okY || !okM || !okD || !date.isValid())
        throw ConversionError(u"\"%1\" — неверная дата"_s.arg(ymd));
    return date;
}
