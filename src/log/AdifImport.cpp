// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/AdifImport.h"

#include "common/DateText.h"
#include "log/CardFile.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

QString asciiUpper(QString text)
{
    for (QChar &c : text) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    }
    return text;
}

int positionNoCase(const QString &what, const QString &where)
{
    if (what.isEmpty())
        return 0;
    return int(asciiUpper(where).indexOf(asciiUpper(what))) + 1;
}

namespace {
char16_t unit(QChar c)
{
    return c.unicode();
}
char16_t unit(char c)
{
    return char16_t(uchar(c));
}

// Whether the text at `at` begins with `upperField`, ASCII letters of the text folded.
template <typename Char>
bool startsWithFolded(const Char *text, qsizetype length, qsizetype at, QLatin1StringView upperField)
{
    if (at + upperField.size() > length)
        return false;
    const Char *p = text + at;
    for (qsizetype i = 0; i < upperField.size(); ++i) {
        char16_t c = unit(p[i]);
        if (c >= u'a' && c <= u'z')
            c -= 32;
        if (c != char16_t(uchar(upperField[i].toLatin1())))
            return false;
    }
    return true;
}

// The value of the tag whose "<" is at `lt`: after the tag's ">" up to the next "<", both
// within the 255 characters from `lt`, trimmed as the import does (blanks and control
// characters at both ends). Plain loops: values are a few characters long (a one-character
// indexOf costs more here than it saves).
template <typename Char>
std::pair<qsizetype, qsizetype> valueAt(
    const Char *p, qsizetype length, qsizetype lt, qsizetype nameLength = 0, qsizetype window = 255)
{
    if (lt < 0)
        return { 0, 0 };
    const qsizetype end = window > 0 ? std::min(length, lt + window) : length;
    qsizetype i = lt + nameLength;
    while (i < end && unit(p[i]) != u'>')
        ++i;
    if (i >= end)
        return { 0, 0 };
    qsizetype from = ++i;
    while (i < end && unit(p[i]) != u'<')
        ++i;
    // Without a window, a value may also end with the line (a header field on a line of its own).
    if ((i >= end && window > 0) || i == from)
        return { 0, 0 }; // no closing "<" within the window, or an empty value
    while (from < i && unit(p[from]) <= 32)
        ++from;
    while (i > from && unit(p[i - 1]) <= 32)
        --i;
    return { from, i - from };
}

QString bandText(QStringView band)
{
    // One blank on each side when the band as received holds "CM" in capitals (70CM).
    const QString upper = asciiUpper(band.toString());
    return band.contains(u"CM") ? u' ' + upper + u' ' : upper;
}

QString sameText(QStringView received)
{
    return received.toString();
}

qsizetype nextTag(const QChar *p, qsizetype length, qsizetype from)
{
    return QStringView(p, length).indexOf(u'<', from);
}

qsizetype nextTag(const char *p, qsizetype length, qsizetype from)
{
    if (from >= length)
        return -1;
    const void *hit = std::memchr(p + from, '<', size_t(length - from));
    return hit ? static_cast<const char *>(hit) - p : -1;
}

// Calls onTag(position) for every "<" of the line in order, until it answers false.
template <typename Char, typename F> void forEachTag(const Char *p, qsizetype n, F &&onTag)
{
    qsizetype from = 0;
#if defined(__SSE2__) || defined(_M_X64)
    if constexpr (std::is_same_v<Char, char>) {
        // Sixteen bytes at a time: a record line has a dozen tags a few bytes apart, where a
        // search call per tag would cost more than it finds.
        const __m128i lt = _mm_set1_epi8('<');
        for (; from + 16 <= n; from += 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + from));
            for (unsigned hits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lt))); hits != 0;
                 hits &= hits - 1) {
                if (!onTag(from + qCountTrailingZeroBits(hits)))
                    return;
            }
        }
    }
#endif
    // The rest: the search jumps from "<" to "<" with vector code.
    for (qsizetype i = nextTag(p, n, from); i >= 0; i = nextTag(p, n, i + 1)) {
        if (!onTag(i))
            return;
    }
}
} // namespace

namespace {
// The fields of a line as forEachAdifField() gives them.
template <typename Char, typename View, typename F>
void fieldsOf(const Char *p, qsizetype n, qsizetype window, F &&onField)
{
    forEachTag(p, n, [&](qsizetype lt) {
        // The name runs to ":" or ">"; a "<" with neither before the next "<" is no tag.
        qsizetype e = lt + 1;
        while (e < n && unit(p[e]) != u':' && unit(p[e]) != u'>' && unit(p[e]) != u'<')
            ++e;
        if (e >= n || unit(p[e]) == u'<' || e == lt + 1)
            return true;
        const auto [from, length] = valueAt(p, n, lt, e - lt, window);
        onField(View(p + lt + 1, e - lt - 1), View(p + from, length));
        return true;
    });
}
} // namespace

void forEachAdifField(
    QStringView line, const std::function<void(QStringView, QStringView)> &onField, int window)
{
    fieldsOf<QChar, QStringView>(line.data(), line.size(), window, onField);
}

void forEachAdifField(
    QByteArrayView line, const std::function<void(QByteArrayView, QByteArrayView)> &onField, int window)
{
    fieldsOf<char, QByteArrayView>(line.data(), line.size(), window, onField);
}

QString adifValue(const QString &line, const QString &field)
{
    const int pos = positionNoCase(u'<' + field, line);
    const auto [from, length] = valueAt(line.constData(), line.size(), qsizetype(pos) - 1);
    return line.mid(from, length);
}

QStringView AdifRecord::view(QLatin1StringView upperField) const
{
    const QChar *p = m_line.constData();
    const qsizetype n = m_line.size();
    std::pair<qsizetype, qsizetype> at { 0, 0 };
    forEachTag(p, n, [&](qsizetype lt) {
        if (!startsWithFolded(p, n, lt + 1, upperField))
            return true;
        at = valueAt(p, n, lt);
        return false;
    });
    return QStringView(m_line).sliced(at.first, at.second);
}

QString AdifRecord::value(QLatin1StringView upperField) const
{
    return view(upperField).toString();
}

AdifRowBuilder::AdifRowBuilder(bool unique, CardPresent cardPresent, int expectedLines)
    : m_unique(unique)
    , m_cardPresent(std::move(cardPresent))
{
    if (expectedLines > 0)
        m_seen.reserve(size_t(expectedLines));
}

void AdifRowBuilder::writeKeptMarks()
{
    if (m_cards)
        m_cards->answerKept([this](int row) { m_rows.setMarkYN(row, false); });
}

bool AdifRowBuilder::marksAtHand() const
{
    return !m_cards || !m_cards->keepsQuestions() || m_cards->namesAtHand();
}

LogRows AdifRowBuilder::takeRows()
{
    writeKeptMarks();
    ++m_batch; // the shared texts get references in the next batch's table
    return std::exchange(m_rows, LogRows());
}

LogRows::TextRef AdifRowBuilder::sharedRef(Shared &entry)
{
    if (entry.batch != m_batch) {
        entry.ref = m_rows.share(entry.text);
        entry.batch = m_batch;
    }
    return entry.ref;
}

size_t AdifRowBuilder::SeededHash::operator()(QStringView s) const noexcept
{
    return size_t(FlatTextSet<char16_t>::hash({ s.utf16(), size_t(s.size()) }));
}

AdifRowBuilder::Shared &AdifRowBuilder::sharedText(
    TextCache &cache, QStringView received, QString (*make)(QStringView))
{
    // The key: the length, then a byte per character.
    quint64 key = quint64(received.size());
    bool keyed = received.size() <= 7;
    for (qsizetype k = 0; keyed && k < received.size(); ++k) {
        const char16_t c = received[k].unicode();
        keyed = c <= 0xff;
        key |= quint64(c) << (8 * (k + 1));
    }
    std::pair<quint64, Shared *> *recent = nullptr;
    if (keyed) {
        recent = &cache.recent[size_t((key * 0x9e3779b97f4a7c15ULL) >> 58)];
        if (recent->first == key)
            return *recent->second;
    }
    auto it = cache.all.find(received);
    if (it == cache.all.end())
        it = cache.all.emplace(received.toString(), Shared { make(received), 0, 0 }).first;
    if (recent)
        *recent = { key, &it->second };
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

namespace {
// A value of a record line as a UTF-16 text: a view into a UTF-16 line, or the bytes of an
// ASCII line widened into `room`.
QStringView widened(const QChar *line, std::pair<qsizetype, qsizetype> at, char16_t *)
{
    return QStringView(line + at.first, at.second);
}

QStringView widened(const char *line, std::pair<qsizetype, qsizetype> at, char16_t *room)
{
    for (qsizetype k = 0; k < at.second; ++k)
        room[k] = char16_t(uchar(line[at.first + k]));
    return QStringView(room, at.second);
}

// The same with ASCII letters in capitals.
template <typename Char>
QStringView upperInto(const Char *line, std::pair<qsizetype, qsizetype> at, char16_t *room)
{
    for (qsizetype k = 0; k < at.second; ++k) {
        char16_t c = unit(line[at.first + k]);
        if (c >= u'a' && c <= u'z')
            c -= 32;
        room[k] = c;
    }
    return QStringView(room, at.second);
}

// The usual QSO_DATE and TIME_ON: eight and four (or more) digits, read at once.
bool digitsInto(QStringView date, QStringView time, int (&parts)[5])
{
    if (date.size() < 8 || time.size() < 4)
        return false;
    const auto digit = [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; };
    for (int k = 0; k < 8; ++k)
        if (!digit(date[k]))
            return false;
    for (int k = 0; k < 4; ++k)
        if (!digit(time[k]))
            return false;
    const auto two
        = [](QStringView s, int at) { return (s[at].unicode() - u'0') * 10 + (s[at + 1].unicode() - u'0'); };
    parts[0] = two(date, 0) * 100 + two(date, 2);
    parts[1] = two(date, 4);
    parts[2] = two(date, 6);
    parts[3] = two(time, 0);
    parts[4] = two(time, 2);
    return true;
}

// The fields a row is made of, found in one pass over a record line's tags: for each, the first
// tag whose name begins with the field's (ASCII case ignored), as AdifRecord::view() finds it.
enum RecordField { FCall, FQsoDate, FTimeOn, FSubmode, FBand, FMode, FRst, FGrid, FQslMsg, FieldCount };
constexpr std::array<QLatin1StringView, FieldCount> FieldNames { QLatin1StringView("CALL"),
    QLatin1StringView("QSO_DATE"), QLatin1StringView("TIME_ON"), QLatin1StringView("SUBMODE"),
    QLatin1StringView("BAND"), QLatin1StringView("MODE"), QLatin1StringView("RST_SENT"),
    QLatin1StringView("GRIDSQUARE"), QLatin1StringView("QSLMSG") };

template <typename Char> class RecordFields
{
public:
    RecordFields(const Char *line, qsizetype length)
        : m_line(line)
        , m_length(length)
    {
        m_at.fill(-1);
        forEachTag(line, length, [this](qsizetype lt) { return tag(lt); });
    }

    std::pair<qsizetype, qsizetype> value(RecordField f) const
    {
        // The name's letters hold no ">": the search for it starts after them.
        return m_at[f] < 0 ? std::pair<qsizetype, qsizetype> { 0, 0 }
                           : valueAt(m_line, m_length, m_at[f], FieldNames[f].size());
    }

private:
    // Notes the tag whose "<" is at lt; false once every field is found.
    bool tag(qsizetype lt)
    {
        if (lt + 1 >= m_length)
            return true;
        char16_t c = unit(m_line[lt + 1]);
        if (c >= u'a' && c <= u'z')
            c -= 32;
        switch (c) {
        case u'C':
            check(lt, FCall);
            break;
        case u'Q':
            check(lt, FQsoDate) || check(lt, FQslMsg);
            break;
        case u'T':
            check(lt, FTimeOn);
            break;
        case u'S':
            check(lt, FSubmode);
            break;
        case u'B':
            check(lt, FBand);
            break;
        case u'M':
            check(lt, FMode);
            break;
        case u'R':
            check(lt, FRst);
            break;
        case u'G':
            check(lt, FGrid);
            break;
        default:
            break;
        }
        return m_left > 0;
    }

    bool check(qsizetype lt, RecordField f)
    {
        if (m_at[f] >= 0 || !startsWithFolded(m_line, m_length, lt + 1, FieldNames[f]))
            return false;
        m_at[f] = lt;
        --m_left;
        return true;
    }

    const Char *m_line;
    qsizetype m_length;
    std::array<qsizetype, FieldCount> m_at;
    int m_left = FieldCount;
};

// A value's room: values end within 255 characters of their tag.
using ValueRoom = std::array<char16_t, 256>;
} // namespace

LogRows::TextRef AdifRowBuilder::ownText(const QChar *line, std::pair<qsizetype, qsizetype> at)
{
    return m_rows.own(QStringView(line + at.first, at.second));
}

LogRows::TextRef AdifRowBuilder::ownText(const char *line, std::pair<qsizetype, qsizetype> at)
{
    return m_rows.ownLatin1(QLatin1StringView(line + at.first, at.second));
}

LogRows::TextRef AdifRowBuilder::mark(
    QStringView call, const QDate &date, const QTime &time, const int (&parts)[5])
{
    bool present = false;
    if (m_cards) {
        // The row about to be made is the last of m_rows.
        const std::optional<bool> known
            = m_cards->presentOrKeep(call, parts[0], parts[1], parts[2], parts[3], parts[4], m_rows.size());
        if (!known)
            return LogRows::MarkY; // until the listing is in
        present = *known;
    } else {
        present = m_cardPresent && m_cardPresent(call.toString(), CardFile::qsoStamp(date, time));
    }
    return present ? LogRows::MarkN : LogRows::MarkY;
}

void AdifRowBuilder::reserve(int rows)
{
    m_seen.reserve(size_t(rows));
    // Measured: the look ahead saves some 10% of the time per record from about 300,000 calls
    // on (4 MiB of places) and costs 5% at 100,000, whose places the caches still hold.
    constexpr size_t LookAheadFromSlotBytes = size_t(4) << 20;
    m_lookAhead = m_seen.slotBytes() >= LookAheadFromSlotBytes;
}

void AdifRowBuilder::lookAhead(QByteArrayView next) const
{
    if (!m_lookAhead)
        return;
    const char *p = next.data();
    const qsizetype n = next.size();
    if (n < 8 || p[0] != '<' || !startsWithFolded(p, n, 1, FieldNames[FCall]))
        return;
    // Within the 255 characters a value is read from, as the record itself will be read.
    const auto callAt = valueAt(p, n, 0, FieldNames[FCall].size());
    if (callAt.second == 0)
        return; // the value does not end within `next`
    ValueRoom room;
    const QStringView folded = upperInto(p, callAt, room.data());
    m_seen.prefetch(FlatTextSet<char16_t>::hash({ folded.utf16(), size_t(folded.size()) }));
}

template <typename Char> bool AdifRowBuilder::addRecord(const Char *line, qsizetype length)
{
    ++m_recordsRead;
    const RecordFields<Char> fields(line, length);
    const auto field = [&](RecordField f) { return fields.value(f); };
    ValueRoom callRoom, foldedRoom, room;
    const auto callAt = field(FCall);
    const QStringView call = widened(line, callAt, callRoom.data());
    if (call.trimmed().isEmpty())
        return false;
    const QStringView foldedText = upperInto(line, callAt, foldedRoom.data());
    const std::u16string_view folded(foldedText.utf16(), size_t(foldedText.size()));
    const quint64 foldedHash = FlatTextSet<char16_t>::hash(folded);
    // The call sign's slot is fetched from memory (it is seldom in a cache) while the date and
    // the shared texts are read; whether the record makes a row is decided after that.
    m_seen.prefetch(foldedHash);

    const auto dateAt = field(FQsoDate);
    const auto timeAt = field(FTimeOn);
    ValueRoom dateRoom, timeRoom;
    const QStringView qsoDate = widened(line, dateAt, dateRoom.data());
    const QStringView timeOn = widened(line, timeAt, timeRoom.data());
    // year, month, day, hour, minute; the seconds of TIME_ON are not used.
    int parts[5];
    bool ok = true;
    if (!digitsInto(qsoDate, timeOn, parts)) {
        parts[0] = piece(qsoDate, 0, 4, ok);
        parts[1] = piece(qsoDate, 4, 2, ok);
        parts[2] = piece(qsoDate, 6, 2, ok);
        parts[3] = piece(timeOn, 0, 2, ok);
        parts[4] = piece(timeOn, 2, 2, ok);
    }
    const QDate date(parts[0], parts[1], parts[2]);
    const QTime time(parts[3], parts[4]);
    const auto shared = [&](TextCache &cache, RecordField f, QString (*make)(QStringView)) -> Shared & {
        return sharedText(cache, widened(line, field(f), room.data()), make);
    };
    Shared &submode = shared(m_texts, FSubmode, sameText);
    Shared &band = shared(m_bands, FBand, bandText);
    Shared &mode = shared(m_texts, FMode, sameText);
    Shared &rst = shared(m_texts, FRst, sameText);

    const bool repeated = m_seen.contains(folded, foldedHash);
    if (repeated && m_unique)
        return false; // a repeated call sign is passed over, whatever its date
    if (!ok || !date.isValid() || !time.isValid()) {
        throw ConversionError((
            u"Неверные дата или время QSO в записи журнала (позывной %1): QSO_DATE \"%2\", TIME_ON \"%3\"."_s)
                                  .arg(call.toString(), qsoDate.toString(), timeOn.toString()));
    }

    std::array<LogRows::TextRef, LogCol::Count> texts;
    texts[LogCol::Submode] = sharedRef(submode);
    texts[LogCol::Band] = sharedRef(band);
    texts[LogCol::Mode] = sharedRef(mode);
    texts[LogCol::Rst] = sharedRef(rst);
    texts[LogCol::Call] = m_rows.own(call);
    // The cell reads "<date>   <time>" (pattern "ddddd'   't"); the table writes it out.
    texts[LogCol::DateTime] = LogRows::qsoDay(date);
    texts[LogCol::Locator] = m_rows.own(upperInto(line, field(FGrid), room.data()));
    texts[LogCol::Comment] = ownText(line, field(FQslMsg));
    // The log's times are UTC and are used as they stand, never through the local zone: an
    // hour that daylight saving skips is still a valid QSO time with its own card file name.
    texts[LogCol::Mark] = mark(call, date, time, parts);
    const bool hasSubmode = !submode.text.isEmpty();
    const QColor rowColor = repeated ? repeatColor() : QColor();
    const QColor modeColor = !hasSubmode ? QColor() : repeated ? repeatSubmodeColor() : submodeColor();
    m_rows.appendRow(texts, true, hasSubmode, m_rows.colourIndex(rowColor), m_rows.colourIndex(modeColor),
        time.hour() * 60 + time.minute());

    if (!repeated)
        m_seen.insert(folded, foldedHash);
    ++m_rowsMade;
    return true;
}

bool AdifRowBuilder::add(const QString &line)
{
    return addRecord(line.constData(), line.size());
}

bool AdifRowBuilder::addAscii(QByteArrayView line)
{
    return addRecord(line.data(), line.size());
}

std::optional<LogRow> AdifRowBuilder::addLine(const QString &line)
{
    if (!add(line))
        return std::nullopt;
    writeKeptMarks();
    LogRow row = m_rows.row(m_rows.size() - 1);
    m_rows.clear();
    ++m_batch;
    return row;
}
