// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/MailDate.h"

#include "common/DateText.h"

#include <QLocale>
#include <QStringList>

#include <optional>

namespace {

struct ZoneName
{
    const char *name;
    int minutes; // ahead of UTC
};

// The zone names of RFC 822 and the abbreviations that pages commonly print. Names that mean
// different zones in different countries (IST, BST as Bangladesh, CST as China) are taken in
// their most common web sense or left out.
constexpr ZoneName kZones[] = {
    { "UT", 0 },
    { "UTC", 0 },
    { "GMT", 0 },
    { "Z", 0 },
    { "EST", -5 * 60 },
    { "EDT", -4 * 60 },
    { "CST", -6 * 60 },
    { "CDT", -5 * 60 },
    { "MST", -7 * 60 },
    { "MDT", -6 * 60 },
    { "PST", -8 * 60 },
    { "PDT", -7 * 60 },
    { "AKST", -9 * 60 },
    { "AKDT", -8 * 60 },
    { "HST", -10 * 60 },
    { "AST", -4 * 60 },
    { "ADT", -3 * 60 },
    { "NST", -3 * 60 - 30 },
    { "NDT", -2 * 60 - 30 },
    { "WET", 0 },
    { "WEST", 60 },
    { "BST", 60 },
    { "CET", 60 },
    { "CEST", 120 },
    { "MET", 60 },
    { "MEST", 120 },
    { "EET", 120 },
    { "EEST", 180 },
    { "MSK", 180 },
    { "MSD", 240 },
    { "SAMT", 240 },
    { "YEKT", 300 },
    { "OMST", 360 },
    { "NOVT", 420 },
    { "KRAT", 420 },
    { "IRKT", 480 },
    { "YAKT", 540 },
    { "VLAT", 600 },
    { "MAGT", 660 },
    { "PETT", 720 },
    { "HKT", 480 },
    { "SGT", 480 },
    { "AWST", 480 },
    { "JST", 540 },
    { "KST", 540 },
    { "ACST", 570 },
    { "ACDT", 630 },
    { "AEST", 600 },
    { "AEDT", 660 },
    { "NZST", 720 },
    { "NZDT", 780 },
};

// Three-letter month names, in capitals, per month: English, French, German, Czech
// (with and without their accents, as pages write both).
const QStringList &monthWords(int month)
{
    static const QList<QStringList> table = [] {
        const char *const rows[12] = {
            "JAN LED",
            "FEB FÉV FEV ÚNO UNO",
            "MAR MÄR MRZ BŘE BRE",
            "APR AVR DUB",
            "MAY MAI KVĚ KVE",
            "JUN ČER CER ČVN CVN",
            "JUL ČEC CEC ČVC CVC",
            "AUG AOÛ AOU SRP",
            "SEP ZÁŘ ZAR",
            "OCT OKT ŘÍJ RIJ",
            "NOV LIS",
            "DEC DÉC DEZ PRO",
        };
        QList<QStringList> t;
        for (const char *row : rows)
            t.append(QString::fromUtf8(row).split(u' '));
        return t;
    }();
    return table.at(month - 1);
}

QString withoutDot(QString s)
{
    if (s.endsWith(u'.'))
        s.chop(1);
    return s;
}

// The month a word names, or 0.
int monthOf(const QString &word)
{
    for (int m = 1; m <= 12; ++m)
        if (monthWords(m).contains(word))
            return m;
    // The short month names of the user's locale ("ЯНВ." / "ЯНВ", "MÄRZ" ...).
    const QString bare = withoutDot(word);
    for (const QLocale &loc : { QLocale::system(), DateText::locale() }) {
        for (int m = 1; m <= 12; ++m) {
            for (const QString &name : { loc.monthName(m, QLocale::ShortFormat),
                     loc.standaloneMonthName(m, QLocale::ShortFormat) }) {
                const QString n = withoutDot(name.toUpper());
                if (!n.isEmpty() && n == bare)
                    return m;
            }
        }
    }
    return 0;
}

bool allAsciiDigits(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// "+hhmm" / "-hhmm" or a zone name: minutes ahead of UTC. "-0000" means the local zone.
struct Zone
{
    int minutes = 0;
    bool local = false;
};
std::optional<Zone> zoneOf(const QString &word)
{
    if (word.size() == 5 && (word[0] == u'+' || word[0] == u'-')
        && allAsciiDigits(QStringView(word).mid(1))) {
        if (word == u"-0000")
            return Zone { 0, true };
        const int hh = QStringView(word).mid(1, 2).toInt();
        const int mm = QStringView(word).mid(3, 2).toInt();
        const int minutes = hh * 60 + mm;
        return Zone { word[0] == u'-' ? -minutes : minutes, false };
    }
    for (const ZoneName &z : kZones)
        if (word == QLatin1String(z.name))
            return Zone { z.minutes, false };
    return std::nullopt;
}

QDateTime fallback()
{
    return QDateTime(QDate(1980, 1, 1), QTime(0, 0), Qt::UTC).toLocalTime();
}

} // namespace

QDateTime readMailDate(const QString &text)
{
    // A "-" inside a word separates date parts ("01-Jan-2010"); after a blank it is the sign
    // of a zone offset.
    QString s = text;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (s[i] == u'-' && (i == 0 || s[i - 1] != u' '))
            s[i] = u' ';

    int day = 0, month = 0, year = 0;
    QTime time(0, 0);
    Zone zone;
    int dstHours = 0;

    const QStringList words = s.split(u' ', Qt::SkipEmptyParts);
    for (const QString &w : words) {
        const QString word = w.toUpper();
        if (const auto z = zoneOf(word)) {
            zone = *z;
            continue;
        }
        if (allAsciiDigits(word)) {
            bool ok = false;
            const int n = word.toInt(&ok);
            if (ok && n > 0) {
                if (n < 32 && day == 0) {
                    day = n;
                } else if (year == 0 && (month != 0 || n > 12)) {
                    year = n;
                    if (year < 32)
                        year += 2000;
                    if (year < 1000)
                        year += 1900;
                }
                continue;
            }
        }
        if (word.count(u':') >= 2) {
            const QStringList parts = word.split(u':');
            const QTime t(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
            if (t.isValid())
                time = t;
            continue;
        }
        if (word == u"DST") {
            ++dstHours;
            continue;
        }
        if (month == 0)
            month = monthOf(word);
    }

    if (year == 0)
        year = 1980;
    if (month == 0)
        month = 1;
    if (day == 0)
        day = 1;
    const QDate first(year, month, 1);
    if (!first.isValid())
        return fallback();
    const QDate date(year, month, qMin(day, first.daysInMonth()));

    QDateTime result;
    if (zone.local) {
        if (dstHours == 0) {
            // A year far beyond the clock's range gives no local time at all.
            const QDateTime local(date, time, Qt::LocalTime);
            return local.isValid() ? local : fallback();
        }
        const int localOffset = QDateTime(date, time, Qt::LocalTime).offsetFromUtc();
        result = QDateTime(date, time, Qt::OffsetFromUTC, localOffset + dstHours * 3600);
    } else {
        result = QDateTime(date, time, Qt::OffsetFromUTC, zone.minutes * 60 + dstHours * 3600);
    }
    result = result.toLocalTime();
    return result.isValid() ? result : fallback();
}
