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
    QByteArrayView call, date, time, band, mode, submode;
};

// Reads a record as this file writes it: "<NAME:length>value" one after another, "<EOR>" last.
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
        while (gt < n && r[gt] >= '0' && r[gt] <= '9')
            length = length * 10 + (r[gt++] - '0');
        if (gt >= n || r[gt] != '>' || gt + 1 + length > n)
            return;
        onField(r.sliced(i + 1, colon - i - 1), r.sliced(gt + 1, length));
        i = gt + 1 + length;
    }
}

Key keyOf(QByteArrayView r)
{
    Key k;
    forEachWritten(r, [&k](QByteArrayView name, QByteArrayView value) {
        switch (name.size()) {
        case 4:
            if (name == "CALL")
                k.call = value;
            else if (name == "BAND")
                k.band = value;
            else if (name == "MODE")
                k.mode = value;
            break;
        case 7:
            if (name == "TIME_ON")
                k.time = value.first(std::min<qsizetype>(4, value.size()));
            else if (name == "SUBMODE")
                k.submode = value;
            break;
        case 8:
            if (name == "QSO_DATE")
                k.date = value;
            break;
        default:
            break;
        }
    });
    return k;
}

// Case and blanks of the band, mode and submode and the case of the call are not counted: the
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

quint64 hashOf(const Key &k)
{
    quint64 h = 0xcbf29ce484222325ULL;
    hashPart(h, k.call, true);
    hashPart(h, k.date, false);
    hashPart(h, k.time, false);
    hashPart(h, k.band, true);
    hashPart(h, k.mode, true);
    hashPart(h, k.submode, true);
    return h ^ (h >> 29);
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

bool sameKey(const Key &a, const Key &b)
{
    return samePart(a.call, b.call) && a.date == b.date && a.time == b.time && samePart(a.band, b.band)
        && samePart(a.mode, b.mode) && samePart(a.submode, b.submode);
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

void appendField(QByteArray &out, QByteArrayView name, QByteArrayView value)
{
    out.append('<');
    out.append(name);
    out.append(':');
    appendNumber(out, value.size());
    out.append('>');
    out.append(value);
}

// Builds a record from the fields of a line: those the log gave (names in capitals, empty
// values left out, our two fields taken out), then ours. False without a call sign or a
// readable QSO time. `given`: the bytes of the first part.
class RecordBuilder
{
public:
    RecordBuilder(QByteArray &out, const QDate &importDay)
        : m_out(out)
        , m_day(importDay)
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
        if (n == "EQSL_QSLRDATE" || n == "QSLRDATE") {
            if (!m_rdateSet && dateOf(value)) {
                m_rdate = value.toByteArray();
                m_rdateSet = true;
            }
            if (n == "EQSL_QSLRDATE")
                return;
        }
        if (n == "CALL" && m_call.isEmpty())
            m_call = trimmed(value).toByteArray();
        else if (n == "QSO_DATE" && !m_date)
            m_date = dateOf(value);
        else if (n == "TIME_ON" && !m_time)
            m_time = timeOf(value);
        appendField(m_out, n, value);
    }

    bool finish(quint32 &given)
    {
        if (m_call.isEmpty() || !m_date || !m_time)
            return false;
        given = quint32(m_out.size());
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
    QByteArray m_call, m_rdate;
    bool m_rdateSet = false;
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

// A line exactly as this file writes a record (what RecordBuilder would make of it again):
// names in capitals with the values' true lengths, no "<" inside a value, no blanks around one,
// our two fields last and "<EOR>" at the end. Read by the lengths, so the values are skipped
// rather than searched: most of a file is its values. `given`: the bytes before our fields.
// The end of the line that begins at `from` (its first CR or LF, or `n`) and the number of
// "<" in it, in one pass: sixteen bytes at a time where the processor has the instructions.
qsizetype lineEnd(const char *p, qsizetype from, qsizetype n, int &tags)
{
    tags = 0;
    qsizetype i = from;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), lt = _mm_set1_epi8('<');
    for (; i + 16 <= n; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const unsigned breaks
            = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf))));
        unsigned opens = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lt)));
        if (breaks != 0) {
            const int at = qCountTrailingZeroBits(breaks);
            opens &= (1u << at) - 1;
            tags += qPopulationCount(opens);
            return i + at;
        }
        tags += qPopulationCount(opens);
    }
#endif
    for (; i < n; ++i) {
        if (p[i] == '\r' || p[i] == '\n')
            return i;
        tags += p[i] == '<';
    }
    return n;
}

// `tags`: the "<" of the line, one for each tag when no value holds one.
bool asWritten(QByteArrayView r, int tags, quint32 &given, Key &key)
{
    int fields = 0;
    static constexpr QByteArrayView Tail("<EQSL_QSL_RCVD:1>Y<EQSL_QSLRDATE:8>");
    static constexpr qsizetype TailBytes = 35 + 8 + 5; // the tail, the date, "<EOR>"
    if (r.size() <= TailBytes || !r.endsWith("<EOR>"))
        return false;
    const qsizetype tailAt = r.size() - TailBytes;
    if (r.sliced(tailAt, Tail.size()) != Tail || !dateOf(r.sliced(tailAt + Tail.size(), 8)))
        return false;
    bool call = false, date = false, time = false;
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
        if (!upperName(name) || uchar(value.front()) <= 32 || uchar(value.back()) <= 32)
            return false;
        ++fields;
        if ((name.size() == 3 && (name == "EOR" || name == "EOH"))
            || (name.size() == 13 && (name == "EQSL_QSL_RCVD" || name == "EQSL_QSLRDATE")))
            return false;
        // The fields that must read as RecordBuilder reads them (its first CALL, QSO_DATE,
        // TIME_ON), and those that name the confirmation, as keyOf() takes them (the last).
        switch (name.size()) {
        case 4:
            if (name == "CALL") {
                call = true;
                key.call = value;
            } else if (name == "BAND") {
                key.band = value;
            } else if (name == "MODE") {
                key.mode = value;
            }
            break;
        case 7:
            if (name == "TIME_ON") {
                time = time || bool(timeOf(value));
                key.time = value.first(std::min<qsizetype>(4, value.size()));
            } else if (name == "SUBMODE") {
                key.submode = value;
            }
            break;
        case 8:
            if (name == "QSO_DATE") {
                date = date || bool(dateOf(value));
                key.date = value;
            }
            break;
        default:
            break;
        }
        i = gt + 1 + length;
    }
    given = quint32(tailAt);
    return call && date && time && tags == fields + 3; // and our two fields and "<EOR>"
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
        if (sameKey(*key, keyOf(bytes(r))))
            return m_slots[s];
    }
    return -1;
}

ConfirmationArchive::Added ConfirmationArchive::addBuilt(QByteArrayView built, quint32 given)
{
    const quint64 hash = hashOf(keyOf(built));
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
    forEachAdifField(
        line, [&b](QStringView name, QStringView value) { b.field(name.toLatin1(), value.toUtf8()); });
    quint32 given = 0;
    return b.finish(given) ? addBuilt(m_scratch, given) : Added::None;
}

ConfirmationArchive::Added ConfirmationArchive::addInboxLine(QByteArrayView asciiLine, const QDate &importDay)
{
    RecordBuilder b(m_scratch, importDay);
    forEachAdifField(asciiLine, [&b](QByteArrayView name, QByteArrayView value) { b.field(name, value); });
    quint32 given = 0;
    return b.finish(given) ? addBuilt(m_scratch, given) : Added::None;
}

ConfirmationArchive::MergeCount ConfirmationArchive::merge(const ConfirmationArchive &other)
{
    MergeCount count;
    m_slots.reserve(m_records.size() + other.m_records.size());
    for (const Rec &r : other.m_records) {
        switch (addBuilt(other.bytes(r), r.given)) {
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
    QStringView mode, QStringView submode) const
{
    QByteArray probe;
    appendField(probe, "CALL", call.toUtf8());
    appendField(probe, "QSO_DATE", date.toString(u"yyyyMMdd").toLatin1());
    appendField(probe, "TIME_ON", time.toString(u"HHmm").toLatin1());
    appendField(probe, "BAND", band.trimmed().toUtf8());
    appendField(probe, "MODE", mode.trimmed().toUtf8());
    appendField(probe, "SUBMODE", submode.trimmed().toUtf8());
    probe.append("<EOR>");
    return lookup(probe, hashOf(keyOf(probe)));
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
    head += "Account: " + account.toUtf8() + "\r\n";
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
// CR LF, CR or LF, a NUL ends the text), the fields read by the import's own reader without its
// 255-character window (a comment in Cyrillic letters is longer in bytes). A record line that
// this program wrote is kept as it lies in the file; any other is written out anew.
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
            int tags = 0;
            const qsizetype end = lineEnd(p, at, n, tags);
            qsizetype next = end + 1;
            if (end < n && p[end] == '\r' && end + 1 < n && p[end + 1] == '\n')
                next = end + 2;
            const QByteArrayView line(p + at, end - at);
            at = next;
            if (header) {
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
            if (asWritten(line, tags, given, key)) {
                const ConfirmationArchive::Rec r { 0, quint32(line.data() - p), quint32(line.size()), given,
                    hashOf(key) };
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
            forEachAdifField(
                line, [&b](QByteArrayView name, QByteArrayView value) { b.field(name, value); }, 0);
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

std::optional<QString> mergeIntoArchive(
    const QString &path, const QString &account, const ConfirmationArchive &incoming)
{
    ArchiveFile found = readArchive(path);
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
        const QString parent = QFileInfo(path).absolutePath();
        QDir().mkpath(parent);
        archive.write(path, account);
    } catch (const FileWriteError &e) {
        const QString text = u"Не удалось записать файл \"%1\": %2"_s.arg(placeOf(path), e.cause());
        return note ? *note + u'\n' + text : text;
    }
    return note;
}
