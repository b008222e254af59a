#include "log/AdifImport.h"

#include "common/DateText.h"
#include "common/uCommon.h"

namespace {
QString asciiUpper(const QString &s)
{
    QString r = s;
    for (QChar &c : r) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return r;
}

// Trim as the import does: blanks and control characters at both ends.
QString trimControls(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b).toString();
}

QString valueAt(const QString &line, qsizetype lt)
{
    if (lt < 0)
        return {};
    const QStringView window = QStringView(line).mid(lt, 255);
    const qsizetype gt = window.indexOf(u'>');
    if (gt < 0)
        return {};
    const QStringView rest = window.mid(gt + 1);
    const qsizetype next = rest.indexOf(u'<');
    if (next <= 0)
        return {};  // no closing "<" within the window, or an empty value
    return trimControls(rest.left(next));
}
}  // namespace

QString GetAdifValue(const QString &line, const QString &field)
{
    const int pos = PosNoCase(u'<' + field, line);
    return valueAt(line, pos - 1);
}

AdifRecord::AdifRecord(const QString &line) : m_line(line), m_upper(asciiUpper(line)) {}

QString AdifRecord::value(QLatin1StringView upperField) const
{
    // "<" + field, searched in the upper-cased copy; the value comes from the original line.
    qsizetype from = 0;
    for (;;) {
        const qsizetype lt = m_upper.indexOf(u'<', from);
        if (lt < 0)
            return {};
        if (QStringView(m_upper).mid(lt + 1).startsWith(upperField))
            return valueAt(m_line, lt);
        from = lt + 1;
    }
}

AdifRowBuilder::AdifRowBuilder(bool unique, CardPresent cardPresent)
    : m_unique(unique), m_cardPresent(std::move(cardPresent))
{
}

static int piece(const QString &text, qsizetype from, qsizetype length, bool &ok)
{
    bool good = false;
    const int v = QStringView(text).mid(from, length).toInt(&good);
    ok = ok && good;
    return v;
}

std::optional<LogRow> AdifRowBuilder::addLine(const QString &line)
{
    ++m_numRead;
    const AdifRecord rec(line);
    const QString call = rec.value(QLatin1StringView("CALL"));
    if (call.trimmed().isEmpty())
        return std::nullopt;
    const QString folded = asciiUpper(call);
    const bool repeated = m_seen.contains(folded);
    if (repeated && m_unique)
        return std::nullopt;

    const QString qsoDate = rec.value(QLatin1StringView("QSO_DATE"));
    const QString timeOn = rec.value(QLatin1StringView("TIME_ON"));
    bool ok = true;
    const int year = piece(qsoDate, 0, 4, ok);
    const int month = piece(qsoDate, 4, 2, ok);
    const int day = piece(qsoDate, 6, 2, ok);
    const int hour = piece(timeOn, 0, 2, ok);
    const int minute = piece(timeOn, 2, 2, ok);  // seconds of TIME_ON are not used
    const QDate date(year, month, day);
    const QTime time(hour, minute);
    if (!ok || !date.isValid() || !time.isValid()) {
        throw ConversionError(
            (u"Неверные дата или время QSO в записи журнала (позывной %1): QSO_DATE «%2», TIME_ON «%3»."_qs)
                .arg(call, qsoDate, timeOn)
                .toStdString());
    }
    // The log's times are UTC: kept as such, an hour that the local zone skips for daylight
    // saving is still a valid QSO time with its own card file name.
    const QDateTime qso(date, time, Qt::UTC);

    const QString band = rec.value(QLatin1StringView("BAND"));
    const QString submode = rec.value(QLatin1StringView("SUBMODE"));

    LogRow row;
    row.cells[LogCol::Call] = call;
    row.cells[LogCol::DateTime] = DateText::dateTimeText(qso);
    row.cells[LogCol::Band] = band.contains(u"CM") ? u' ' + asciiUpper(band) + u' ' : asciiUpper(band);
    row.cells[LogCol::Mode] = rec.value(QLatin1StringView("MODE"));
    row.cells[LogCol::Rst] = rec.value(QLatin1StringView("RST_SENT"));
    row.cells[LogCol::Locator] = asciiUpper(rec.value(QLatin1StringView("GRIDSQUARE")));
    row.cells[LogCol::Comment] = rec.value(QLatin1StringView("QSLMSG"));
    row.cells[LogCol::Submode] = submode;
    if (repeated)
        row.rowColor = repeatColor();
    if (!submode.isEmpty()) {
        row.modeBold = true;
        row.modeColor = repeated ? repeatSubmodeColor() : submodeColor();
    }
    const QString stamp = qso.toString(u"yyyyMMddHHmm"_qs);
    row.checkBox = true;
    row.cells[LogCol::Mark] = m_cardPresent && m_cardPresent(call, stamp) ? u"N"_qs : u"Y"_qs;

    m_seen.insert(folded);
    ++m_numLoad;
    return row;
}
