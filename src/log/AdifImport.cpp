#include "log/AdifImport.h"

#include "common/DateText.h"
#include "common/uCommon.h"
#include "log/CardFile.h"

#include <algorithm>

namespace {
// Whether the text at `at` begins with `upperField`, ASCII letters of the text folded.
bool startsWithFolded(const QString &text, qsizetype at, QLatin1StringView upperField)
{
    if (at + upperField.size() > text.size())
        return false;
    const QChar *p = text.constData() + at;
    for (qsizetype i = 0; i < upperField.size(); ++i) {
        char16_t c = p[i].unicode();
        if (c >= u'a' && c <= u'z')
            c -= 32;
        if (c != char16_t(uchar(upperField[i].toLatin1())))
            return false;
    }
    return true;
}

// Trim as the import does: blanks and control characters at both ends.
QStringView trimControls(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

// The value of the tag whose "<" is at `lt`: after the tag's ">" up to the next "<", both
// within the 255 characters from `lt`. Plain loops: values are a few characters long (a
// one-character indexOf costs more here than it saves).
QStringView viewAt(const QString &line, qsizetype lt)
{
    if (lt < 0)
        return {};
    const QChar *p = line.constData();
    const qsizetype end = std::min(line.size(), lt + 255);
    qsizetype i = lt;
    while (i < end && p[i] != u'>')
        ++i;
    if (i >= end)
        return {};
    const qsizetype from = ++i;
    while (i < end && p[i] != u'<')
        ++i;
    if (i >= end || i == from)
        return {};  // no closing "<" within the window, or an empty value
    return trimControls(QStringView(p + from, i - from));
}

QString bandText(QStringView band)
{
    // One blank on each side when the band as received holds "CM" in capitals (70CM).
    const QString upper = AsciiUpper(band.toString());
    return band.contains(u"CM") ? u' ' + upper + u' ' : upper;
}

QString sameText(QStringView received) { return received.toString(); }
}  // namespace

QString GetAdifValue(const QString &line, const QString &field)
{
    const int pos = PosNoCase(u'<' + field, line);
    return viewAt(line, pos - 1).toString();
}

namespace {
// The chain of a character: 0..25 for a letter A to Z (a to z folded), 26 for any other.
int letterChain(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        c -= 32;
    return c >= u'A' && c <= u'Z' ? int(c - u'A') : 26;
}
}  // namespace

AdifRecord::AdifRecord(const QString &line) : m_line(line)
{
    m_firstWithLetter.fill(-1);
    std::array<int, 27> last;
    const QChar *p = line.constData();
    const qsizetype n = line.size();
    // indexOf jumps from "<" to "<" with vector code; a record line has a dozen of them.
    for (qsizetype i = line.indexOf(u'<'); i >= 0; i = line.indexOf(u'<', i + 1)) {
        const int chain = letterChain(i + 1 < n ? p[i + 1].unicode() : u'<');
        const int index = int(m_tags.size());
        m_tags.append(i);
        m_nextSameLetter.append(-1);
        if (m_firstWithLetter[size_t(chain)] < 0)
            m_firstWithLetter[size_t(chain)] = index;
        else
            m_nextSameLetter[last[size_t(chain)]] = index;
        last[size_t(chain)] = index;
    }
}

QStringView AdifRecord::view(QLatin1StringView upperField) const
{
    // The first "<" followed by the field name, ASCII case ignored. Only tags that begin with
    // the name's first letter can match (a folded text has no small letters, so a name that
    // begins with one matches nothing; its chain holds no such tag either).
    if (upperField.isEmpty())
        return m_tags.isEmpty() ? QStringView() : viewAt(m_line, m_tags.front());
    const int chain = letterChain(char16_t(uchar(upperField.front().toLatin1())));
    for (int t = m_firstWithLetter[size_t(chain)]; t >= 0; t = m_nextSameLetter[t]) {
        if (startsWithFolded(m_line, m_tags[t] + 1, upperField))
            return viewAt(m_line, m_tags[t]);
    }
    return {};
}

QString AdifRecord::value(QLatin1StringView upperField) const { return view(upperField).toString(); }

AdifRowBuilder::AdifRowBuilder(bool unique, CardPresent cardPresent, int expectedLines)
    : m_unique(unique), m_cardPresent(std::move(cardPresent))
{
    if (expectedLines > 0)
        m_seen.reserve(size_t(expectedLines));
}

QString AdifRowBuilder::dateTimeText(const QDate &date, const QTime &time)
{
    QString &dateText = m_dateTexts[date.toJulianDay()];
    if (dateText.isEmpty())
        dateText = DateText::formatPattern(QDateTime(date, QTime(0, 0), Qt::UTC), u"ddddd"_qs);
    if (m_timeTexts.isEmpty())
        m_timeTexts.resize(24 * 60);
    QString &timeText = m_timeTexts[time.hour() * 60 + time.minute()];
    if (timeText.isEmpty())
        timeText = DateText::formatPattern(QDateTime(date, time, Qt::UTC), u"t"_qs);
    return dateText + u"   " + timeText;  // pattern "ddddd'   't"
}

size_t AdifRowBuilder::SeededHash::operator()(QStringView s) const noexcept
{
    // FNV-1a over the UTF-16 units from a per-process seed, then a final mix of all bits.
    static const quint64 seed = QHashSeed::globalSeed();
    quint64 h = 0xcbf29ce484222325ULL ^ seed;
    for (const QChar c : s) {
        h ^= c.unicode();
        h *= 0x100000001b3ULL;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return size_t(h);
}

void AdifRowBuilder::CallSet::reserve(size_t count)
{
    size_t slotCount = 16;
    while (slotCount < 2 * count)
        slotCount *= 2;
    if (slotCount > m_slots.size())
        rehash(slotCount);
    m_calls.reserve(count);
}

bool AdifRowBuilder::CallSet::contains(const QString &folded, quint64 hash) const
{
    if (m_slots.empty())
        return false;
    const size_t mask = m_slots.size() - 1;
    const quint64 tag = hash >> 32;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
        const quint64 slot = m_slots[i];
        if (slot == 0)
            return false;
        if (slot >> 32 == tag && m_calls[size_t(slot & 0xffffffffu) - 1] == folded)
            return true;
    }
}

void AdifRowBuilder::CallSet::insert(QString folded, quint64 hash)
{
    if (2 * (m_calls.size() + 1) > m_slots.size())
        rehash(std::max<size_t>(16, 2 * m_slots.size()));
    m_calls.push_back(std::move(folded));
    const size_t mask = m_slots.size() - 1;
    size_t i = size_t(hash) & mask;
    while (m_slots[i] != 0)
        i = (i + 1) & mask;
    m_slots[i] = (hash >> 32 << 32) | quint64(m_calls.size());
}

void AdifRowBuilder::CallSet::rehash(size_t slotCount)
{
    // Slots keep only half of each hash, so the texts are hashed once more here; the table
    // doubles, so that happens a few times per import at most.
    std::vector<quint64> table(slotCount, 0);
    const size_t mask = slotCount - 1;
    for (size_t k = 0; k < m_calls.size(); ++k) {
        const quint64 hash = SeededHash()(m_calls[k]);
        size_t i = size_t(hash) & mask;
        while (table[i] != 0)
            i = (i + 1) & mask;
        table[i] = (hash >> 32 << 32) | quint64(k + 1);
    }
    m_slots = std::move(table);
}

QString AdifRowBuilder::sharedText(TextCache &cache, QStringView received, QString (*make)(QStringView))
{
    auto it = cache.find(received);
    if (it == cache.end())
        it = cache.emplace(received.toString(), make(received)).first;
    return it->second;
}

static int piece(QStringView text, qsizetype from, qsizetype length, bool &ok)
{
    const QStringView part = text.mid(from, length);
    // Plain digits, the usual case, are read here; anything else as toInt() reads it.
    int v = 0;
    bool digits = !part.isEmpty();
    for (const QChar c : part) {
        if (c < u'0' || c > u'9') {
            digits = false;
            break;
        }
        v = v * 10 + (c.unicode() - u'0');
    }
    if (digits)
        return v;
    bool good = false;
    v = part.toInt(&good);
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
    QString folded = AsciiUpper(call);
    const quint64 foldedHash = SeededHash()(folded);
    const bool repeated = m_seen.contains(folded, foldedHash);
    if (repeated && m_unique)
        return std::nullopt;

    const QStringView qsoDate = rec.view(QLatin1StringView("QSO_DATE"));
    const QStringView timeOn = rec.view(QLatin1StringView("TIME_ON"));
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
                .arg(call, qsoDate.toString(), timeOn.toString())
                .toStdString());
    }

    const QString submode = sharedText(m_texts, rec.view(QLatin1StringView("SUBMODE")), sameText);

    LogRow row;
    row.cells[LogCol::Call] = call;
    row.cells[LogCol::DateTime] = dateTimeText(date, time);
    row.cells[LogCol::Band] = sharedText(m_bands, rec.view(QLatin1StringView("BAND")), bandText);
    row.cells[LogCol::Mode] = sharedText(m_texts, rec.view(QLatin1StringView("MODE")), sameText);
    row.cells[LogCol::Rst] = sharedText(m_texts, rec.view(QLatin1StringView("RST_SENT")), sameText);
    row.cells[LogCol::Locator] = AsciiUpper(rec.value(QLatin1StringView("GRIDSQUARE")));
    row.cells[LogCol::Comment] = rec.value(QLatin1StringView("QSLMSG"));
    row.cells[LogCol::Submode] = submode;
    if (repeated)
        row.rowColor = repeatColor();
    if (!submode.isEmpty()) {
        row.modeBold = true;
        row.modeColor = repeated ? repeatSubmodeColor() : submodeColor();
    }
    // The log's times are UTC and are used as they stand, never through the local zone: an
    // hour that daylight saving skips is still a valid QSO time with its own card file name.
    const QString stamp = CardFile::qsoStamp(date, time);
    row.checkBox = true;
    row.cells[LogCol::Mark] = m_cardPresent && m_cardPresent(call, stamp) ? u"N"_qs : u"Y"_qs;

    if (!repeated)
        m_seen.insert(std::move(folded), foldedHash);
    ++m_numLoad;
    return row;
}
