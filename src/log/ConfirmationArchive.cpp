// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ConfirmationArchive.h"

#include "common/ErrorTexts.h"
#include "common/SafeFile.h"
#include "common/VersionInfo.h"
#include "log/AdifImport.h"
#include "log/CardFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringDecoder>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace {
constexpr qsizetype ChunkBytes = qsizetype(1) << 20;
// How long a merge waits for another's: a merge of a million records takes seconds.
constexpr int MergeLockWaitMs = 5 * 60 * 1000;

char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

bool digits(QByteArrayView v, qsizetype n)
{
    if (v.size() < n)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (v[i] < '0' || v[i] > '9')
            return false;
    return true;
}

int number(QByteArrayView v, qsizetype from, qsizetype n)
{
    int x = 0;
    for (qsizetype i = from; i < from + n; ++i)
        x = x * 10 + (v[i] - '0');
    return x;
}

std::optional<QDate> dateOf(QByteArrayView v)
{
    if (!digits(v, 8))
        return std::nullopt;
    const QDate d(number(v, 0, 4), number(v, 4, 2), number(v, 6, 2));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<QTime> timeOf(QByteArrayView v)
{
    if (!digits(v, 4))
        return std::nullopt;
    const QTime t(number(v, 0, 2), number(v, 2, 2));
    return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype a = 0, b = v.size();
    while (a < b && uchar(v[a]) <= 32)
        ++a;
    while (b > a && uchar(v[b - 1]) <= 32)
        --b;
    return v.sliced(a, b - a);
}

// The fields that name a confirmation, as views into a record.
struct Key
{
    QByteArrayView call, date, time, band, mode, submode, account;
};

constexpr QByteArrayView AccountField("APP_QUORVANE_ACCOUNT");

// Reads a record as this file writes it: "<NAME:length>value" one after another, "<EOR>" last;
// text between them (the blanks after a value that holds other than ASCII letters) is skipped.
template <typename F> void forEachWritten(QByteArrayView r, F &&onField)
{
    qsizetype i = 0;
    const qsizetype n = r.size();
    while (i < n) {
        if (r[i] != '<') {
            ++i;
            continue;
        }
        qsizetype colon = i + 1;
        while (colon < n && r[colon] != ':' && r[colon] != '>')
            ++colon;
        if (colon >= n || r[colon] == '>')
            return; // <EOR>
        qsizetype gt = colon + 1;
        qsizetype length = 0;
        while (gt < n && r[gt] >= '0' && r[gt] <= '9' && length <= n)
            length = length * 10 + (r[gt++] - '0');
        if (gt >= n || r[gt] != '>' || gt + 1 + length > n)
            return;
        onField(r.sliced(i + 1, colon - i - 1), r.sliced(gt + 1, length));
        i = gt + 1 + length;
    }
}

// The first of a repeated field names the QSO, as the grid reads it. Which field it was (0 none,
// 1 CALL, 2 QSO_DATE, 3 TIME_ON, others 4).
Q_ALWAYS_INLINE int keyField(Key &k, QByteArrayView name, QByteArrayView value)
{
    const auto take = [&value](QByteArrayView &part, int which) {
        if (part.isNull())
            part = trimmed(value);
        return which;
    };
    switch (name.size()) {
    case 4:
        if (name == "CALL")
            return take(k.call, 1);
        if (name == "BAND")
            return take(k.band, 4);
        if (name == "MODE")
            return take(k.mode, 4);
        break;
    case 7:
        if (name == "TIME_ON")
            return take(k.time, 3);
        if (name == "SUBMODE")
            return take(k.submode, 4);
        break;
    case 8:
        if (name == "QSO_DATE")
            return take(k.date, 2);
        break;
    case 20:
        if (name == AccountField)
            return take(k.account, 4);
        break;
    default:
        break;
    }
    return 0;
}

Key keyOf(QByteArrayView r)
{
    Key k;
    forEachWritten(r, [&k](QByteArrayView name, QByteArrayView value) { keyField(k, name, value); });
    return k;
}

// Case and blanks of the band, mode and account and the case of the call are not counted: the
// grid shows a band in capitals, with blanks around "70CM".
void hashPart(quint64 &h, QByteArrayView v, bool fold)
{
    for (const char c : trimmed(v)) {
        h ^= uchar(fold ? upperAscii(c) : c);
        h *= 0x100000001b3ULL;
    }
    h ^= 0x1f;
    h *= 0x100000001b3ULL;
}

bool samePart(QByteArrayView a, QByteArrayView b)
{
    a = trimmed(a);
    b = trimmed(b);
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i]))
            return false;
    return true;
}

// A record without an account field is the account the file's header names.
QByteArrayView accountOf(const Key &k, QByteArrayView fileAccount)
{
    return k.account.isEmpty() ? fileAccount : k.account;
}

// The time to the minute and no submode: seconds and a submode count only when both records
// give them (sameKey), so they cannot be part of the hash.
quint64 hashOf(const Key &k, QByteArrayView fileAccount)
{
    quint64 h = 0xcbf29ce484222325ULL;
    hashPart(h, k.call, true);
    hashPart(h, k.date, false);
    hashPart(h, k.time.first(std::min<qsizetype>(4, k.time.size())), false);
    hashPart(h, k.band, true);
    hashPart(h, k.mode, true);
    // The file's own account (nearly every record) adds nothing: the same for a record that
    // names it and one that names none.
    if (!k.account.isEmpty() && !samePart(k.account, fileAccount))
        hashPart(h, k.account, true);
    return h ^ (h >> 29);
}

// One QSO: the same call, day, minute, band, mode and account; the same second and submode
// where both records give one (the service adds a submode to a QSO it had without).
bool sameKey(const Key &a, const Key &b, QByteArrayView fileAccount)
{
    if (!samePart(a.call, b.call) || a.date != b.date || !samePart(a.band, b.band)
        || !samePart(a.mode, b.mode) || !samePart(accountOf(a, fileAccount), accountOf(b, fileAccount)))
        return false;
    if (a.time.first(std::min<qsizetype>(4, a.time.size()))
        != b.time.first(std::min<qsizetype>(4, b.time.size())))
        return false;
    if (digits(a.time, 6) && digits(b.time, 6) && a.time.sliced(4, 2) != b.time.sliced(4, 2))
        return false;
    return a.submode.isEmpty() || b.submode.isEmpty() || samePart(a.submode, b.submode);
}

void appendNumber(QByteArray &out, qsizetype n)
{
    char buf[24];
    int k = 0;
    do {
        buf[k++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (k > 0)
        out.append(buf[--k]);
}

// The bytes of `v` beyond its characters: the blanks that follow a value with other than ASCII
// letters, so that a reader counting characters ends it where one counting bytes does.
qsizetype extraBytes(QByteArrayView v)
{
    qsizetype extra = 0;
    for (const char c : v)
        extra += (uchar(c) & 0xC0) == 0x80;
    return extra;
}

void appendField(QByteArray &out, QByteArrayView name, QByteArrayView value)
{
    out.append('<');
    out.append(name);
    out.append(':');
    appendNumber(out, value.size());
    out.append('>');
    out.append(value);
    if (const qsizetype extra = extraBytes(value))
        out.append(extra, ' ');
}

// Whether a value that ends at `end` is followed by the next tag (or the line's end), blanks
// between them allowed.
bool endsAtTag(QByteArrayView line, qsizetype end)
{
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t'))
        ++end;
    return end >= line.size() || line[end] == '<';
}

// Every tag of a record line as ADIF reads it: a value is as long as its tag declares, cut at
// the line's end. A length counts characters, as ADIF means it; where a value holds other
// than ASCII letters the writer may have counted bytes, and the count that ends the value at the
// next tag is taken (bytes where both do and only blanks lie between). A tag without a length
// has no value.
template <typename F> void forEachDeclared(QByteArrayView line, F &&onField)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    while (i < n) {
        if (line[i] != '<') {
            ++i;
            continue;
        }
        qsizetype e = i + 1;
        while (e < n && line[e] != ':' && line[e] != '>' && line[e] != '<')
            ++e;
        if (e >= n || line[e] == '<' || e == i + 1) {
            i = e;
            continue;
        }
        const QByteArrayView name = line.sliced(i + 1, e - i - 1);
        if (line[e] == '>') {
            onField(name, QByteArrayView());
            i = e + 1;
            continue;
        }
        qsizetype d = e + 1, length = 0;
        while (d < n && line[d] >= '0' && line[d] <= '9') {
            length = std::min<qsizetype>(length * 10 + (line[d] - '0'), n);
            ++d;
        }
        qsizetype t = d;
        if (t < n && line[t] == ':')
            while (t < n && line[t] != '>' && line[t] != '<')
                ++t;
        if (t >= n || line[t] != '>') {
            i = t;
            continue;
        }
        const qsizetype from = t + 1;
        const qsizetype byBytes = std::min(from + length, n);
        qsizetype byChars = from;
        for (qsizetype k = 0; k < length && byChars < n; ++k) {
            ++byChars;
            while (byChars < n && (uchar(line[byChars]) & 0xC0) == 0x80)
                ++byChars;
        }
        qsizetype end = byChars;
        if (byBytes != byChars && endsAtTag(line, byBytes)) {
            bool blanks = true;
            for (qsizetype k = byBytes; k < byChars && blanks; ++k)
                blanks = line[k] == ' ' || line[k] == '\t';
            if (blanks || !endsAtTag(line, byChars))
                end = byBytes;
        }
        onField(name, line.sliced(from, end - from));
        i = end;
    }
}

// Builds a record from the fields of a line: those the log gave (names in capitals, empty
// values left out, our fields taken out), then ours: the account when the record has one of
// its own, the confirmation's two. False without a call sign or a readable QSO time. `given`:
// the bytes of the first part.
class RecordBuilder
{
public:
    RecordBuilder(QByteArray &out, const QDate &importDay, QByteArrayView account = {})
        : m_out(out)
        , m_day(importDay)
        , m_account(account.toByteArray())
    {
        m_out.clear();
    }

    void field(QByteArrayView rawName, QByteArrayView value)
    {
        char name[64];
        if (rawName.size() >= qsizetype(sizeof name) || rawName.isEmpty())
            return;
        for (qsizetype i = 0; i < rawName.size(); ++i)
            name[i] = upperAscii(rawName[i]);
        const QByteArrayView n(name, rawName.size());
        if (n == "EOR") {
            m_eor = true;
            return;
        }
        if (n == "EOH" || value.isEmpty())
            return;
        if (n == "EQSL_QSL_RCVD")
            return; // ours: always "Y"
        if (n == AccountField) {
            if (!m_accountSet && !trimmed(value).isEmpty())
                m_account = trimmed(value).toByteArray();
            m_accountSet = true;
            return;
        }
        if (n == "EQSL_QSLRDATE" || n == "QSLRDATE") {
            if (!m_rdateSet && dateOf(trimmed(value))) {
                m_rdate = trimmed(value).toByteArray();
                m_rdateSet = true;
            }
            if (n == "EQSL_QSLRDATE")
                return;
        }
        if (n == "CALL" && m_call.isEmpty())
            m_call = trimmed(value).toByteArray();
        else if (n == "QSO_DATE" && !m_date)
            m_date = dateOf(trimmed(value));
        else if (n == "TIME_ON" && !m_time)
            m_time = timeOf(trimmed(value));
        appendField(m_out, n, value);
    }

    bool finish(quint32 &given)
    {
        if (m_call.isEmpty() || !m_date || !m_time)
            return false;
        given = quint32(m_out.size());
        if (!m_account.isEmpty())
            appendField(m_out, AccountField, m_account);
        appendField(m_out, "EQSL_QSL_RCVD", "Y");
        appendField(m_out, "EQSL_QSLRDATE", m_rdateSet ? QByteArrayView(m_rdate) : QByteArrayView(dayText()));
        m_out.append("<EOR>");
        return true;
    }
    bool sawEor() const { return m_eor; }

private:
    QByteArray dayText() const
    {
        return (m_day.isValid() ? m_day : QDate::currentDate()).toString(u"yyyyMMdd").toLatin1();
    }

    QByteArray &m_out;
    QDate m_day;
    QByteArray m_call, m_rdate, m_account;
    bool m_rdateSet = false, m_accountSet = false;
    bool m_eor = false;
    std::optional<QDate> m_date;
    std::optional<QTime> m_time;
};

QString placeOf(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

bool upperName(QByteArrayView n)
{
    for (const char c : n)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return !n.isEmpty();
}

// The end of the line that begins at `from` (its first CR or LF, or `n`) and whether it holds
// a byte beyond ASCII, in one pass: sixteen bytes at a time where the processor has the
// instructions.
qsizetype lineEnd(const char *p, qsizetype from, qsizetype n, bool &beyondAscii)
{
    unsigned high = 0;
    qsizetype i = from;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    for (; i + 16 <= n; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const unsigned breaks
            = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf))));
        const unsigned highs = unsigned(_mm_movemask_epi8(chunk));
        if (breaks != 0) {
            const int at = qCountTrailingZeroBits(breaks);
            beyondAscii = (high | (highs & ((1u << at) - 1))) != 0;
            return i + at;
        }
        high |= highs;
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == '\r' || p[i] == '\n')
            break;
        high |= uchar(p[i]) & 0x80;
    }
    beyondAscii = high != 0;
    return i;
}

// A line exactly as this file writes a record (what RecordBuilder would make of it again):
// names in capitals with the values' true lengths, the blanks after a value beyond ASCII, our
// fields last and "<EOR>" at the end. Read by the lengths, so the values of an ASCII line are
// skipped rather than searched: most of a file is its values. `given`: the bytes before our
// fields.
bool asWritten(QByteArrayView r, bool beyondAscii, quint32 &given, Key &key)
{
    static constexpr QByteArrayView Tail("<EQSL_QSL_RCVD:1>Y<EQSL_QSLRDATE:8>");
    static constexpr qsizetype TailBytes = 35 + 8 + 5; // the tail, the date, "<EOR>"
    if (r.size() <= TailBytes || !r.endsWith("<EOR>"))
        return false;
    const qsizetype tailAt = r.size() - TailBytes;
    if (r.sliced(tailAt, Tail.size()) != Tail || !dateOf(r.sliced(tailAt + Tail.size(), 8)))
        return false;
    bool call = false, date = false, time = false;
    given = quint32(tailAt);
    qsizetype i = 0;
    while (i < tailAt) {
        if (r[i] != '<')
            return false;
        qsizetype colon = i + 1;
        while (colon < tailAt && r[colon] != ':')
            ++colon;
        qsizetype gt = colon + 1;
        qsizetype length = 0;
        while (gt < tailAt && r[gt] >= '0' && r[gt] <= '9' && length < (1 << 20))
            length = length * 10 + (r[gt++] - '0');
        if (gt >= tailAt || r[gt] != '>' || gt == colon + 1 || length == 0 || gt + 1 + length > tailAt)
            return false;
        const QByteArrayView name = r.sliced(i + 1, colon - i - 1);
        const QByteArrayView value = r.sliced(gt + 1, length);
        if (!upperName(name))
            return false;
        qsizetype next = gt + 1 + length;
        if (beyondAscii) {
            const qsizetype extra = extraBytes(value);
            if (next + extra > tailAt)
                return false;
            for (qsizetype k = 0; k < extra; ++k)
                if (r[next + k] != ' ')
                    return false;
            next += extra;
        }
        if ((name.size() == 3 && (name == "EOR" || name == "EOH"))
            || (name.size() == 13 && (name == "EQSL_QSL_RCVD" || name == "EQSL_QSLRDATE")))
            return false;
        // The fields that must read as RecordBuilder reads them: some CALL, QSO_DATE, TIME_ON.
        switch (keyField(key, name, value)) {
        case 1:
            call = call || !trimmed(value).isEmpty();
            break;
        case 2:
            date = date || bool(dateOf(trimmed(value)));
            break;
        case 3:
            time = time || bool(timeOf(trimmed(value)));
            break;
        case 4:
            if (name.size() == AccountField.size() && name == AccountField) {
                // Ours, right before the confirmation's two, as RecordBuilder puts it.
                if (next != tailAt || trimmed(value) != value)
                    return false;
                given = quint32(i);
            }
            break;
        default:
            break;
        }
        i = next;
    }
    return call && date && time;
}
} // namespace

QByteArrayView ConfirmationArchive::bytes(const Rec &r) const
{
    return QByteArrayView(m_chunks[r.chunk].constData() + r.offset, r.length);
}

QByteArrayView ConfirmationArchive::record(int i) const
{
    return bytes(m_records[size_t(i)]);
}

QString ConfirmationArchive::value(int i, QByteArrayView name) const
{
    QString out;
    forEachWritten(record(i), [&](QByteArrayView n, QByteArrayView v) {
        if (out.isNull() && n == name)
            out = QString::fromUtf8(v);
    });
    return out;
}

void ConfirmationArchive::grow()
{
    size_t n = 64;
    while (n < m_records.size() * 2 + 2)
        n *= 2;
    m_slots.assign(n, -1);
    for (size_t i = 0; i < m_records.size(); ++i)
        index(int(i));
}

void ConfirmationArchive::index(int i)
{
    const size_t mask = m_slots.size() - 1;
    for (size_t s = size_t(m_records[size_t(i)].hash) & mask;; s = (s + 1) & mask) {
        if (m_slots[s] < 0) {
            m_slots[s] = i;
            return;
        }
    }
}

std::vector<int> ConfirmationArchive::lookupAll(QByteArrayView record, quint64 hash) const
{
    std::vector<int> all;
    if (m_slots.empty())
        return all;
    const Key key = keyOf(record);
    const size_t mask = m_slots.size() - 1;
    for (size_t s = size_t(hash) & mask; m_slots[s] >= 0; s = (s + 1) & mask) {
        const Rec &r = m_records[size_t(m_slots[s])];
        if (r.hash == hash && sameKey(key, keyOf(bytes(r)), m_account))
            all.push_back(m_slots[s]);
    }
    std::sort(all.begin(), all.end());
    return all;
}

int ConfirmationArchive::lookup(QByteArrayView record, quint64 hash) const
{
    if (m_slots.empty())
        return -1;
    std::optional<Key> key;
    const size_t mask = m_slots.size() - 1;
    for (size_t s = size_t(hash) & mask; m_slots[s] >= 0; s = (s + 1) & mask) {
        const Rec &r = m_records[size_t(m_slots[s])];
        if (r.hash != hash)
            continue;
        if (!key)
            key = keyOf(record);
        if (sameKey(*key, keyOf(bytes(r)), m_account))
            return m_slots[s];
    }
    return -1;
}

ConfirmationArchive::Added ConfirmationArchive::addBuilt(QByteArrayView built, quint32 given)
{
    const quint64 hash = hashOf(keyOf(built), m_account);
    const int at = lookup(built, hash);
    if (at >= 0 && bytes(m_records[size_t(at)]).first(m_records[size_t(at)].given) == built.first(given))
        return Added::Same;
    // Records gather in blocks: a growing archive never copies what it holds.
    if (m_chunks.empty() || m_chunks.back().capacity() - m_chunks.back().size() < built.size()) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(std::max(ChunkBytes, built.size()));
    }
    QByteArray &chunk = m_chunks.back();
    const Rec r { quint32(m_chunks.size() - 1), quint32(chunk.size()), quint32(built.size()), given, hash };
    chunk.append(built);
    if (at >= 0) {
        m_records[size_t(at)] = r; // the same key: its slot stays
        return Added::Replaced;
    }
    m_records.push_back(r);
    if (m_slots.size() < m_records.size() * 2)
        grow();
    else
        index(int(m_records.size()) - 1);
    return Added::New;
}

ConfirmationArchive::Added ConfirmationArchive::addInboxLine(QStringView line, const QDate &importDay)
{
    RecordBuilder b(m_scratch, importDay);
    const QByteArray utf8 = line.toUtf8();
    forEachDeclared(
        QByteArrayView(utf8), [&b](QByteArrayView name, QByteArrayView value) { b.field(name, value); });
    quint32 given = 0;
    return b.finish(given) ? addBuilt(m_scratch, given) : Added::None;
}

ConfirmationArchive::Added ConfirmationArchive::addInboxLine(QByteArrayView asciiLine, const QDate &importDay)
{
    RecordBuilder b(m_scratch, importDay);
    forEachDeclared(asciiLine, [&b](QByteArrayView name, QByteArrayView value) { b.field(name, value); });
    quint32 given = 0;
    return b.finish(given) ? addBuilt(m_scratch, given) : Added::None;
}

ConfirmationArchive::MergeCount ConfirmationArchive::merge(const ConfirmationArchive &other)
{
    MergeCount count;
    m_slots.reserve(m_records.size() + other.m_records.size());
    // Another account's records keep its name: two accounts may share a card folder.
    const bool otherAccount = !other.m_account.isEmpty() && !samePart(other.m_account, m_account);
    QByteArray named;
    for (const Rec &r : other.m_records) {
        QByteArrayView record = other.bytes(r);
        if (otherAccount && keyOf(record).account.isEmpty()) {
            named.clear();
            named.append(record.first(r.given));
            appendField(named, AccountField, other.m_account);
            named.append(record.sliced(r.given));
            record = named;
        }
        switch (addBuilt(record, r.given)) {
        case Added::New:
            ++count.added;
            break;
        case Added::Replaced:
            ++count.replaced;
            break;
        default:
            break;
        }
    }
    return count;
}

int ConfirmationArchive::find(QStringView call, const QDate &date, const QTime &time, QStringView band,
    QStringView mode, QStringView submode, QStringView account) const
{
    const std::vector<int> all = findAll(call, date, time, band, mode, submode, account);
    return all.empty() ? -1 : all.front();
}

std::vector<int> ConfirmationArchive::findAll(QStringView call, const QDate &date, const QTime &time,
    QStringView band, QStringView mode, QStringView submode, QStringView account) const
{
    QByteArray probe;
    appendField(probe, "CALL", call.toUtf8());
    appendField(probe, "QSO_DATE", date.toString(u"yyyyMMdd").toLatin1());
    appendField(probe, "TIME_ON", time.toString(u"HHmm").toLatin1());
    appendField(probe, "BAND", band.trimmed().toUtf8());
    appendField(probe, "MODE", mode.trimmed().toUtf8());
    if (!submode.trimmed().isEmpty())
        appendField(probe, "SUBMODE", submode.trimmed().toUtf8());
    if (!account.trimmed().isEmpty())
        appendField(probe, AccountField, account.trimmed().toUtf8());
    probe.append("<EOR>");
    return lookupAll(probe, hashOf(keyOf(probe), m_account));
}

qint64 ConfirmationArchive::qsoStamp(int i) const
{
    const Key k = keyOf(record(i));
    if (!digits(k.date, 8) || !digits(k.time, 4))
        return 0;
    qint64 stamp = 0;
    for (const char c : k.date.first(8))
        stamp = stamp * 10 + (c - '0');
    for (const char c : k.time.first(4))
        stamp = stamp * 10 + (c - '0');
    return stamp;
}

template <typename Out>
void ConfirmationArchive::writeTo(Out &out, const QString &account, const std::vector<int> *records) const
{
    // Seven lines, as the service's own export has: the import's reader skips seven.
    const VersionInfo version;
    QByteArray head;
    // UTF-8 with its byte-order mark: a reader that meets a file without one (this program's own
    // import on Windows among them) takes the system's code page, and would read the letters of
    // a comment or a name wrongly.
    head += "\xEF\xBB\xBF";
    head += "Quorvane: eQSL confirmations\r\n";
    // The account of the records that name none (files written before name none at all).
    head += "Account: " + (m_account.isEmpty() ? account.toUtf8() : m_account) + "\r\n";
    appendField(head, "ADIF_VER", "3.1.4");
    head += "\r\n";
    appendField(head, "PROGRAMID", programId());
    head += "\r\n";
    appendField(head, "PROGRAMVERSION", version.fileVersion().toUtf8());
    head += "\r\n";
    appendField(
        head, "CREATED_TIMESTAMP", QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd HHmmss").toLatin1());
    head += "\r\n<EOH>\r\n";
    QByteArray block = head;
    block.reserve(ChunkBytes + 4096);
    const auto add = [&](const Rec &r) {
        block.append(bytes(r));
        block.append("\r\n");
        if (block.size() >= ChunkBytes) {
            out(block);
            block.clear();
        }
    };
    if (records) {
        for (const int i : *records)
            if (i >= 0 && i < size())
                add(m_records[size_t(i)]);
    } else {
        for (const Rec &r : m_records)
            add(r);
    }
    out(block);
}

QByteArray ConfirmationArchive::fileBytes(const QString &account) const
{
    QByteArray all;
    auto out = [&all](const QByteArray &b) { all += b; };
    writeTo(out, account, nullptr);
    return all;
}

void ConfirmationArchive::write(const QString &path, const QString &account) const
{
    AtomicFile file(path);
    file.open();
    auto out = [&file](const QByteArray &b) { file.write(b); };
    writeTo(out, account, nullptr);
    file.commit();
}

void ConfirmationArchive::write(
    const QString &path, const QString &account, const std::vector<int> &records) const
{
    AtomicFile file(path);
    file.open();
    auto out = [&file](const QByteArray &b) { file.write(b); };
    writeTo(out, account, &records);
    file.commit();
}

// Reading: the text rules of the inbox log (a UTF-8 or UTF-16 byte-order mark, lines ended by
// CR LF, CR or LF, a NUL ends the text), the fields read by the lengths their tags declare. A
// record line that this program wrote is kept as it lies in the file; any other is written out
// anew.
struct ArchiveReader
{
    static ArchiveFile read(QByteArray body)
    {
        ArchiveFile f;
        f.state = ArchiveFile::State::Unusable;
        if (body.startsWith("\xFF\xFE") || body.startsWith("\xFE\xFF")) {
            QStringDecoder utf16(
                body.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
            body = QString(utf16(QByteArrayView(body).sliced(2))).toUtf8();
        } else if (body.startsWith("\xEF\xBB\xBF")) {
            body.remove(0, 3);
        }
        if (const char *nul
            = static_cast<const char *>(std::memchr(body.constData(), 0, size_t(body.size()))))
            body.truncate(nul - body.constData());

        ConfirmationArchive &a = f.archive;
        a.m_chunks.push_back(body); // shared, not copied: the records that stand as written
        a.m_chunks.emplace_back(); // records written anew go here, never into the file's bytes
        const char *p = body.constData();
        const qsizetype n = body.size();
        const QDate today = QDate::currentDate();
        // Room for the records a file of this size holds (a record is some 200 bytes).
        a.m_records.reserve(size_t(n / 160 + 16));
        a.m_slots.assign(std::max<size_t>(64, std::bit_ceil(size_t(n / 160 + 16) * 2)), -1);
        qsizetype at = 0;
        bool header = true, ours = false;
        while (at < n) {
            bool beyondAscii = false;
            const qsizetype end = lineEnd(p, at, n, beyondAscii);
            qsizetype next = end + 1;
            if (end < n && p[end] == '\r' && end + 1 < n && p[end + 1] == '\n')
                next = end + 2;
            const QByteArrayView line(p + at, end - at);
            at = next;
            if (header) {
                if (line.startsWith("Account: ") && !line.contains('<'))
                    a.m_account = trimmed(line.sliced(9)).toByteArray();
                forEachAdifField(
                    line,
                    [&](QByteArrayView name, QByteArrayView value) {
                        if (name.compare("PROGRAMID", Qt::CaseInsensitive) == 0
                            && value == QByteArrayView(ConfirmationArchive::programId()))
                            ours = true;
                        if (name.compare("EOH", Qt::CaseInsensitive) == 0)
                            header = false;
                    },
                    0);
                continue;
            }
            if (trimmed(line).isEmpty())
                continue;
            quint32 given = 0;
            Key key;
            if (asWritten(line, beyondAscii, given, key)) {
                const ConfirmationArchive::Rec r { 0, quint32(line.data() - p), quint32(line.size()), given,
                    hashOf(key, a.m_account) };
                const int same = a.lookup(line, r.hash);
                if (same >= 0) {
                    a.m_records[size_t(same)] = r; // a repeated record: the later one holds
                } else {
                    a.m_records.push_back(r);
                    if (a.m_slots.size() < a.m_records.size() * 2)
                        a.grow();
                    else
                        a.index(a.size() - 1);
                }
                continue;
            }
            RecordBuilder b(a.m_scratch, today);
            forEachDeclared(line, [&b](QByteArrayView name, QByteArrayView value) { b.field(name, value); });
            if (!b.finish(given) || !b.sawEor()) {
                f.why = u"запись без позывного, даты или конца записи"_s;
                return f;
            }
            a.addBuilt(a.m_scratch, given);
        }
        if (header) {
            f.why = n == 0 ? u"файл пуст"_s : u"нет заголовка ADIF"_s;
            return f;
        }
        if (!ours) {
            f.why = u"записан другой программой"_s;
            return f;
        }
        f.state = ArchiveFile::State::Read;
        return f;
    }
};

ArchiveFile readArchive(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        ArchiveFile f;
        if (QFileInfo::exists(path)) {
            f.state = ArchiveFile::State::Unusable;
            f.why = u"это не файл"_s;
        }
        return f;
    }
    QByteArray bytes;
    if (const int err = readWholeFile(path, &bytes); err != 0) {
        ArchiveFile f;
        f.state = ArchiveFile::State::Unusable;
        f.why = ErrorTexts::fileError(err); // the program's words, not the system's
        return f;
    }
    ArchiveFile f = ArchiveReader::read(std::move(bytes));
    if (f.state != ArchiveFile::State::Read)
        f.archive = ConfirmationArchive();
    return f;
}

QString archivePathFor(const QString &cardFolder)
{
    return CardFile::besideFolder(cardFolder, u".adi");
}

namespace {
// A free name beside the file for setting it aside: "Station1.adi" -> "Station1.20261217-143800.adi".
QString asideName(const QString &path)
{
    const QFileInfo info(path);
    const QString stem = info.completeBaseName();
    const QString stamp = QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss");
    for (int k = 1; k < 1000; ++k) {
        const QString name
            = stem + u'.' + stamp + (k > 1 ? u'-' + QString::number(k) : QString()) + u'.' + info.suffix();
        const QString candidate = info.dir().filePath(name);
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
    return {};
}
} // namespace

QString archiveLockPath(const QString &archivePath)
{
    return archivePath + u".lock"_s;
}

std::optional<QString> mergeIntoArchive(
    const QString &path, const QString &account, const ConfirmationArchive &incoming)
{
    // One merge at a time into one file, whoever writes it: another tab, another copy of the
    // program (an unattended run of another settings file). The file is read under the lock,
    // so what the other wrote is merged, not written over.
    const QString parent = QFileInfo(path).absolutePath();
    QDir().mkpath(parent);
    QLockFile lock(archiveLockPath(path));
    lock.setStaleLockTime(0); // a long merge is no stale lock; a holder that died is
    if (!lock.tryLock(MergeLockWaitMs)) {
        return lock.error() == QLockFile::LockFailedError
            ? u"Архив подтверждений \"%1\" не обновлен: его записывает другая программа."_s.arg(placeOf(path))
            : u"Архив подтверждений \"%1\" не обновлен: не удалось создать файл блокировки \"%2\"."_s.arg(
                placeOf(path), placeOf(archiveLockPath(path)));
    }
    ArchiveFile found = readArchive(path);
    found.archive.nameAccount(account);
    std::optional<QString> note;
    if (found.state == ArchiveFile::State::Unusable) {
        // Never written over: it may be the user's own log, or the only copy of damaged records.
        const QString aside = asideName(path);
        if (aside.isEmpty() || !QFile::rename(path, aside)) {
            return u"Файл архива подтверждений \"%1\" не прочитан (%2) и не переименован; "
                   "архив не обновлен."_s.arg(placeOf(path), found.why);
        }
        note = u"Файл архива подтверждений \"%1\" не прочитан (%2). Он сохранен под именем "
               "\"%3\", архив начат заново."_s.arg(placeOf(path), found.why, placeOf(aside));
    }
    if (incoming.isEmpty() && found.state != ArchiveFile::State::Unusable)
        return note;
    ConfirmationArchive &archive = found.archive;
    const auto count = archive.merge(incoming);
    if (count.added == 0 && count.replaced == 0 && found.state == ArchiveFile::State::Read)
        return note;
    try {
        archive.write(path, account);
    } catch (const FileWriteError &e) {
        const QString text = u"Не удалось записать файл \"%1\": %2"_s.arg(placeOf(path), e.cause());
        return note ? *note + u'\n' + text : text;
    }
    return note;
}
