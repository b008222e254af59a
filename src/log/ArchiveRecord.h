// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One record of the archive of confirmations as its file holds it: "<NAME:length>value..." ended
// by "<EOR>", the fields the log gave (names in capitals, values as given), then ours. How a
// record line of the inbox log is built into that form, how such a line is read back, and the
// fields that name the QSO. Shared by the archive in memory and the import's merge into the
// file.
#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QTime>
#include <QtGlobal>

#include <algorithm>
#include <optional>

namespace ArchiveRecord {
inline char upperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

inline bool digits(QByteArrayView v, qsizetype n)
{
    if (v.size() < n)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (v[i] < '0' || v[i] > '9')
            return false;
    return true;
}

inline int number(QByteArrayView v, qsizetype from, qsizetype n)
{
    int x = 0;
    for (qsizetype i = from; i < from + n; ++i)
        x = x * 10 + (v[i] - '0');
    return x;
}

inline std::optional<QDate> dateOf(QByteArrayView v)
{
    if (!digits(v, 8))
        return std::nullopt;
    const QDate d(number(v, 0, 4), number(v, 4, 2), number(v, 6, 2));
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

inline std::optional<QTime> timeOf(QByteArrayView v)
{
    if (!digits(v, 4))
        return std::nullopt;
    const QTime t(number(v, 0, 2), number(v, 2, 2));
    return t.isValid() ? std::optional<QTime>(t) : std::nullopt;
}

inline QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype a = 0, b = v.size();
    while (a < b && uchar(v[a]) <= 32)
        ++a;
    while (b > a && uchar(v[b - 1]) <= 32)
        --b;
    return v.sliced(a, b - a);
}

// The fields that name a confirmation, as views into a record.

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

Key keyOf(QByteArrayView r);

inline bool samePart(QByteArrayView a, QByteArrayView b)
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
inline QByteArrayView accountOf(const Key &k, QByteArrayView fileAccount)
{
    return k.account.isEmpty() ? fileAccount : k.account;
}

// `ascii`: the value is known to be ASCII (no blanks follow it).
void appendField(QByteArray &out, QByteArrayView name, QByteArrayView value, bool ascii = false);

// The bytes of `v` beyond its characters: the blanks that follow a value with other than ASCII
// letters, so that a reader counting characters ends it where one counting bytes does.
inline qsizetype extraBytes(QByteArrayView v)
{
    qsizetype extra = 0;
    for (const char c : v)
        extra += (uchar(c) & 0xC0) == 0x80;
    return extra;
}

// Whether a value that ends at `end` is followed by the next tag (or the line's end), blanks
// between them allowed.
inline bool endsAtTag(QByteArrayView line, qsizetype end)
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
// `ascii`: the line is known to hold nothing beyond ASCII (characters are bytes).
template <typename F> void forEachDeclared(QByteArrayView line, F &&onField, bool ascii = false)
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
        if (ascii) {
            onField(name, line.sliced(from, byBytes - from));
            i = byBytes;
            continue;
        }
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
// the bytes of the first part. `dayText`: the confirmation date (yyyyMMdd) of a record that
// gives none. The values it keeps are views into the line until finish().
class RecordBuilder
{
public:
    RecordBuilder(QByteArray &out, QByteArrayView dayText, bool ascii = false)
        : m_out(out)
        , m_day(dayText)
        , m_ascii(ascii)
    {
        m_out.resize(0); // its room is kept from record to record
    }
    // The day's text is held as a view: it must outlive the builder.
    RecordBuilder(QByteArray &out, QByteArray &&dayText, bool ascii = false) = delete;

    void field(QByteArrayView rawName, QByteArrayView value)
    {
        char name[64];
        if (rawName.size() >= qsizetype(sizeof name) || rawName.isEmpty())
            return;
        for (qsizetype i = 0; i < rawName.size(); ++i)
            name[i] = upperAscii(rawName[i]);
        const QByteArrayView n(name, rawName.size());
        // By length first: most fields are none of ours.
        switch (n.size()) {
        case 3:
            if (n == "EOR") {
                m_eor = true;
                return;
            }
            if (n == "EOH")
                return;
            break;
        case 8:
            if (n == "QSLRDATE")
                takeConfirmationDate(value);
            break;
        case 13:
            if (n == "EQSL_QSL_RCVD")
                return; // ours: always "Y"
            if (n == "EQSL_QSLRDATE") {
                takeConfirmationDate(value);
                return;
            }
            break;
        case AccountField.size():
            if (n == AccountField) {
                if (!m_accountSet && !trimmed(value).isEmpty())
                    m_account = trimmed(value);
                m_accountSet = !value.isEmpty() || m_accountSet;
                return;
            }
            break;
        default:
            break;
        }
        if (value.isEmpty())
            return;
        switch (keyField(m_key, n, value)) {
        case 1:
            if (m_call.isEmpty())
                m_call = trimmed(value);
            break;
        case 2:
            if (!m_date)
                m_date = dateOf(trimmed(value));
            break;
        case 3:
            if (!m_time)
                m_time = timeOf(trimmed(value));
            break;
        default:
            break;
        }
        appendField(m_out, n, value, m_ascii);
    }

    bool finish(quint32 &given)
    {
        if (m_call.isEmpty() || !m_date || !m_time)
            return false;
        given = quint32(m_out.size());
        if (!m_account.isEmpty()) {
            appendField(m_out, AccountField, m_account);
            m_key.account = m_account;
        }
        appendField(m_out, "EQSL_QSL_RCVD", "Y");
        appendField(m_out, "EQSL_QSLRDATE", m_rdateSet ? m_rdate : m_day);
        m_out.append("<EOR>");
        return true;
    }
    bool sawEor() const { return m_eor; }
    // The fields that name the record's QSO, as keyOf() reads them from the record built (views
    // into the line; valid as long as it is).
    const Key &key() const { return m_key; }

private:
    void takeConfirmationDate(QByteArrayView value)
    {
        if (!m_rdateSet && dateOf(trimmed(value))) {
            m_rdate = trimmed(value);
            m_rdateSet = true;
        }
    }

    QByteArray &m_out;
    QByteArrayView m_day;
    bool m_ascii = false;
    QByteArrayView m_call, m_rdate, m_account;
    Key m_key;
    bool m_rdateSet = false, m_accountSet = false;
    bool m_eor = false;
    std::optional<QDate> m_date;
    std::optional<QTime> m_time;
};

// The confirmation date of a record that gives none: the import's day, else today.
inline QByteArray dayText(const QDate &day)
{
    return (day.isValid() ? day : QDate::currentDate()).toString(u"yyyyMMdd").toLatin1();
}

// The end of the line that begins at `from` (its first CR or LF, or `n`) and whether it holds
// a byte beyond ASCII, in one pass.
qsizetype lineEnd(const char *p, qsizetype from, qsizetype n, bool &beyondAscii);

// A line exactly as the file writes a record (what RecordBuilder would make of it again):
// names in capitals with the values' true lengths, the blanks after a value beyond ASCII, our
// fields last and "<EOR>" at the end. `given`: the bytes before our fields; `key`: its QSO.
bool asWritten(QByteArrayView r, bool beyondAscii, quint32 &given, Key &key);

// The first seven lines of the file, naming `account` (the account of the records that name
// none of their own).
QByteArray fileHeader(QByteArrayView account);

QByteArray programId();

// The lines of an archive file, one at a time, once its text rules are applied (a byte-order
// mark taken off, UTF-16 made UTF-8, the text ended at a NUL, lines ended by CR LF, CR or LF):
// the header, then the records.
class FileLines
{
public:
    enum class Line { Header, Blank, Written, Built, Damaged };
    explicit FileLines(const QDate &today)
        : m_today(today)
    {
    }
    // Written: a record as this program writes it (`given` and `key` of the line itself);
    // Built: any other record, made anew into `built` (`given` and `key` of that).
    Line take(QByteArrayView line, bool beyondAscii, quint32 &given, Key &key, QByteArray &built);
    // The account the header names; empty when it names none.
    const QByteArray &account() const { return m_account; }
    // At the end of the file: why it cannot be used, empty when it can. `empty`: it had no text.
    QString why(bool empty) const;
    static QString damagedWhy();

private:
    QDate m_today;
    QByteArray m_dayText;
    QByteArray m_account;
    bool m_header = true;
    bool m_ours = false;
};

// A path as the user's system writes it, for the program's messages.
QString placeOf(const QString &path);
} // namespace ArchiveRecord
