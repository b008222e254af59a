// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/ArchiveRecord.h"

#include "common/VersionInfo.h"
#include "log/AdifImport.h"

#include <QDateTime>
#include <QDir>

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace ArchiveRecord {
namespace {
bool upperName(QByteArrayView n)
{
    for (const char c : n)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return !n.isEmpty();
}
} // namespace

Key keyOf(QByteArrayView r)
{
    Key k;
    forEachWritten(r, [&k](QByteArrayView name, QByteArrayView value) { keyField(k, name, value); });
    return k;
}

void appendField(QByteArray &out, QByteArrayView name, QByteArrayView value, bool ascii)
{
    // Built in place: a record is some twelve of these, and the import builds a million.
    char digits[24];
    int count = 0;
    qsizetype n = value.size();
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    const qsizetype extra = ascii ? 0 : extraBytes(value);
    const qsizetype at = out.size();
    out.resize(at + name.size() + value.size() + extra + count + 3);
    char *p = out.data() + at;
    *p++ = '<';
    std::memcpy(p, name.data(), size_t(name.size()));
    p += name.size();
    *p++ = ':';
    while (count > 0)
        *p++ = digits[--count];
    *p++ = '>';
    if (!value.isEmpty())
        std::memcpy(p, value.data(), size_t(value.size()));
    p += value.size();
    std::memset(p, ' ', size_t(extra));
}

QString placeOf(const QString &path)
{
    return QDir::toNativeSeparators(path);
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

FileLines::Line FileLines::take(
    QByteArrayView line, bool beyondAscii, quint32 &given, Key &key, QByteArray &built)
{
    if (m_header) {
        if (line.startsWith("Account: ") && !line.contains('<'))
            m_account = trimmed(line.sliced(9)).toByteArray();
        forEachAdifField(
            line,
            [this](QByteArrayView name, QByteArrayView value) {
                if (name.compare("PROGRAMID", Qt::CaseInsensitive) == 0
                    && value == QByteArrayView(programId()))
                    m_ours = true;
                if (name.compare("EOH", Qt::CaseInsensitive) == 0)
                    m_header = false;
            },
            0);
        return Line::Header;
    }
    if (trimmed(line).isEmpty())
        return Line::Blank;
    key = Key();
    if (asWritten(line, beyondAscii, given, key))
        return Line::Written;
    if (m_dayText.isEmpty())
        m_dayText = dayText(m_today);
    RecordBuilder b(built, m_dayText);
    forEachDeclared(line, [&b](QByteArrayView name, QByteArrayView value) { b.field(name, value); });
    if (!b.finish(given) || !b.sawEor())
        return Line::Damaged;
    key = keyOf(built);
    return Line::Built;
}

QString FileLines::why(bool empty) const
{
    if (m_header)
        return empty ? u"файл пуст"_s : u"нет заголовка ADIF"_s;
    if (!m_ours)
        return u"записан другой программой"_s;
    return {};
}

QString FileLines::damagedWhy()
{
    return u"запись без позывного, даты или конца записи"_s;
}

QByteArray programId()
{
    return QByteArrayLiteral("Quorvane");
}

QByteArray fileHeader(QByteArrayView account)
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
    head += "Account: ";
    head += account;
    head += "\r\n";
    appendField(head, "ADIF_VER", "3.1.4");
    head += "\r\n";
    appendField(head, "PROGRAMID", programId());
    head += "\r\n";
    appendField(head, "PROGRAMVERSION", version.fileVersion().toUtf8());
    head += "\r\n";
    appendField(
        head, "CREATED_TIMESTAMP", QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd HHmmss").toLatin1());
    head += "\r\n<EOH>\r\n";
    return head;
}
} // namespace ArchiveRecord
