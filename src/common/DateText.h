// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Dates and times as the user's short formats write them. The short date format is widened
// to a four-digit year so that a date survives a round trip. The locale is injectable so tests
// run with fixed Russian formats (dd.MM.yyyy, HH:mm).
#include "common/UserError.h"
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>

#include <optional>
#include <stdexcept>

namespace DateText {
void setLocale(const QLocale &locale); // default: QLocale::system()
QLocale locale();
QString shortDateFormat(); // e.g. "dd.MM.yyyy"
QString shortTimeFormat(); // e.g. "HH:mm"

QString dateToText(const QDate &date); // "ddddd"
std::optional<QDate> textToDate(const QString &text); // nullopt when unreadable
// Also reads the short forms older or hand-edited files hold: day and month without a leading
// zero ("5.1.2017") and a two-digit year ("1/15/17"), which is taken in the century that puts
// it at most 80 years back and 19 years ahead of `today`.
std::optional<QDate> storedTextToDate(const QString &text, const QDate &today = QDate::currentDate());
QString dateTimeText(const QDateTime &dt); // "ddddd'   't" (grid column 2)
QString dateTimeShort(const QDateTime &dt); // "ddddd t" (captions, messages)
// Reads both of the above. The value is a wall-clock date and time (the log's UTC), so it
// carries Qt::UTC: a time that local daylight saving skips still reads as written.
std::optional<QDateTime> textToDateTime(const QString &text);
// textToDateTime for many texts in a row (a whole log): the same reading, with every date
// and time part read once and remembered, since a log repeats its days and minutes.
class DateTimeReader
{
public:
    std::optional<QDateTime> read(const QString &text);

private:
    QLocale m_locale = locale();
    QString m_dateFormat = shortDateFormat();
    QString m_timeFormat = shortTimeFormat();
    QHash<QString, QDate> m_dates;
    QHash<QString, QTime> m_times;
};
QString toYmd(const QDate &date); // "yyyymmdd"
// A Delphi-style pattern: "ddddd" short date, "t" short time, text in single quotes literal,
// other characters as they stand.
QString formatPattern(const QDateTime &dt, const QString &pattern);
} // namespace DateText

// A text that could not be converted (date, time, number); carries the user-facing text.
class ConversionError : public UserError
{
public:
    using UserError::UserError;
};

// "yyyymmdd" to a date; throws ConversionError for a piece that is no number or no valid date.
QDate ymdToDate(const QString &ymd);
