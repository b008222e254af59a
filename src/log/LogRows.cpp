// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/LogRows.h"

#include "common/DateText.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include <QVarLengthArray>

using namespace Qt::StringLiterals;

namespace {
// A reference: bit 31 set, the day of a QSO time in its other 31 bits (days from 1 January of
// the year 1); else bit 30 tells a shared text (0) from an own one (1), and the rest is its place.
constexpr quint32 KindShift = 30;
constexpr quint32 ValueMask = (quint32(1) << KindShift) - 1;
enum Kind : quint32 { Shared = 0, Own = 1, QsoTime = 2 };
constexpr qint64 FirstDay = 1721426; // Julian day of 1 January of the year 1

constexpr quint32 kindOf(quint32 ref)
{
    return ref >> 31 ? QsoTime : ref >> KindShift;
}
constexpr quint32 valueOf(quint32 ref)
{
    return ref & ValueMask;
}
constexpr quint32 make(Kind kind, quint32 value)
{
    return quint32(kind) << KindShift | value;
}
} // namespace

LogRows::BlockStore::BlockStore(size_t blockBytes, size_t heapBlocks)
    : m_blockBytes(blockBytes)
    , m_heapBlocks(heapBlocks)
    , m_pieceBytes(blockBytes * 2 * std::max<size_t>(heapBlocks, 1))
{
    // The largest pieces: whole blocks in whole huge pages.
    const size_t unit = std::lcm(blockBytes, LargeBuffer::HugePage);
    m_largestPiece = (LargeBuffer::HugeFrom + unit - 1) / unit * unit;
}

void *LogRows::BlockStore::add()
{
    if (m_heap.size() < m_heapBlocks) {
        m_heap.emplace_back(new std::byte[m_blockBytes]);
        return m_heap.back().get();
    }
    if (m_pieces.empty() || m_pieceUsed + m_blockBytes > size_t(m_pieces.back().capacity())) {
        // Each piece twice the last: a small table stays in small pages, a large one gets huge
        // ones.
        LargeBuffer piece;
        piece.reserve(qsizetype(m_pieceBytes));
        m_pieces.push_back(std::move(piece));
        m_pieceUsed = 0;
        m_pieceBytes = m_pieceBytes * 2 >= LargeBuffer::HugeFrom ? m_largestPiece : m_pieceBytes * 2;
    }
    void *block = m_pieces.back().data() + m_pieceUsed;
    m_pieceUsed += m_blockBytes;
    return block;
}

// A batch of the import stays on the heap (its memory serves the next batch); a grid's table
// of more rows takes pieces.
LogRows::LogRows()
    : m_rowStore(sizeof(Packed) * RowBlock, 2)
    , m_textStore(sizeof(char16_t) * TextBlock, 64)
{
    // The texts every table has, at fixed references: the empty text and the marks.
    addShared(QString());
    for (const QString &t : { u"Y"_s, u"N"_s, u"?"_s })
        m_sharedIndex.insert(t, addShared(t));
    m_palette.emplace_back();
}

LogRows::LogRows(LogRows &&other) noexcept = default;
LogRows &LogRows::operator=(LogRows &&other) noexcept = default;
LogRows::~LogRows() = default;

void LogRows::clear()
{
    *this = LogRows();
}

quint8 LogRows::colourIndex(const QColor &colour)
{
    if (!colour.isValid())
        return 0;
    for (size_t k = 1; k < m_palette.size(); ++k) {
        if (m_palette[k] == colour)
            return quint8(k);
    }
    if (m_palette.size() > 255)
        return 0; // a grid shows a handful of colours; beyond 255 a row keeps the window's
    m_palette.push_back(colour);
    return quint8(m_palette.size() - 1);
}

LogRows::TextRef LogRows::addShared(const QString &text)
{
    m_shared.push_back(text);
    return make(Shared, quint32(m_shared.size() - 1));
}

LogRows::TextRef LogRows::share(const QString &text)
{
    if (text.isEmpty())
        return Empty;
    auto it = m_sharedIndex.constFind(text);
    if (it == m_sharedIndex.cend())
        it = m_sharedIndex.insert(text, addShared(text));
    return *it;
}

LogRows::TextRef LogRows::ownText(qsizetype length, bool narrow, const void *chars)
{
    // An own text is a head unit (its length, the top bit set when its characters are kept
    // one byte each: Latin-1, as most logs' texts are) and then its characters.
    const qsizetype units = narrow ? (length + 1) / 2 : length;
    // A very long text, or a table whose own texts would outgrow the references, keeps it shared.
    if (length > LongestOwnText
        || (m_texts.size() >= (size_t(1) << (KindShift - TextBlockBits))
            && m_textUsed + units + 1 > TextBlock)) {
        return addShared(narrow ? QString::fromLatin1(static_cast<const char *>(chars), length)
                                : QString(static_cast<const QChar *>(chars), length));
    }
    if (m_textUsed + units + 1 > TextBlock) {
        m_texts.push_back(static_cast<char16_t *>(m_textStore.add())); // written before it is read
        m_textUsed = 0;
    }
    char16_t *p = m_texts.back() + m_textUsed;
    *p = char16_t(length | (narrow ? NarrowText : 0));
    std::memcpy(p + 1, chars, size_t(narrow ? length : 2 * length));
    const TextRef ref = make(Own, quint32((m_texts.size() - 1) << TextBlockBits | size_t(m_textUsed)));
    m_textUsed += int(units) + 1;
    return ref;
}

LogRows::TextRef LogRows::own(QStringView text)
{
    if (text.isEmpty())
        return Empty;
    bool latin1 = true;
    for (const QChar c : text)
        latin1 = latin1 && c.unicode() <= 0xff;
    if (!latin1)
        return ownText(text.size(), false, text.utf16());
    QVarLengthArray<char, 256> bytes(text.size());
    for (qsizetype k = 0; k < text.size(); ++k)
        bytes[k] = char(text[k].unicode());
    return ownText(text.size(), true, bytes.constData());
}

LogRows::TextRef LogRows::ownLatin1(QLatin1StringView text)
{
    return text.isEmpty() ? Empty : ownText(text.size(), true, text.data());
}

LogRows::TextRef LogRows::qsoDay(const QDate &date)
{
    // A valid date lies in the years 1 to 9999 (QSO_DATE has four digits for the year).
    return quint32(1) << 31 | quint32(std::clamp<qint64>(date.toJulianDay() - FirstDay, 0, 0x7fffffff));
}

QString LogRows::qsoTimeText(qint64 day, int minute) const
{
    if (m_dayTexts.size() > 65536)
        m_dayTexts.clear(); // a log of very many days: the cache stays small
    QString &dayText = m_dayTexts[day];
    if (dayText.isEmpty())
        dayText
            = DateText::formatPattern(QDateTime(QDate::fromJulianDay(day), QTime(0, 0), Qt::UTC), u"ddddd"_s);
    if (m_minuteTexts.empty())
        m_minuteTexts.resize(1440);
    QString &timeText = m_minuteTexts[size_t(minute)];
    if (timeText.isEmpty())
        timeText = DateText::formatPattern(
            QDateTime(QDate::fromJulianDay(day), QTime(minute / 60, minute % 60), Qt::UTC), u"t"_s);
    return dayText + u"   " + timeText;
}

QString LogRows::text(TextRef ref, int qsoMinute) const
{
    const quint32 v = valueOf(ref);
    switch (kindOf(ref)) {
    case Shared:
        return m_shared[v];
    case Own: {
        const char16_t *p = m_texts[v >> TextBlockBits] + (v & (TextBlock - 1));
        const qsizetype length = *p & ~NarrowText;
        if (*p & NarrowText)
            return QString::fromLatin1(reinterpret_cast<const char *>(p + 1), length);
        return QString(reinterpret_cast<const QChar *>(p + 1), length);
    }
    case QsoTime:
        return qsoTimeText(FirstDay + (ref & ~(quint32(1) << 31)), qsoMinute);
    default:
        return {};
    }
}

LogRows::TextRef LogRows::store(const QString &text)
{
    if (text.isEmpty())
        return Empty;
    if (text.size() == 1) {
        for (TextRef r = MarkY; r <= MarkFailed; ++r)
            if (m_shared[r] == text)
                return r;
    }
    return own(text);
}

void LogRows::appendRow(const std::array<TextRef, LogCol::Count> &texts, bool checkBox, bool modeBold,
    quint8 rowColour, quint8 modeColour, int qsoMinute)
{
    if (qsoMinute < 0 || qsoMinute >= 1440)
        qsoMinute = 0;
    if ((m_size & (RowBlock - 1)) == 0 && size_t(m_size >> RowBlockBits) == m_rows.size())
        m_rows.push_back(static_cast<Packed *>(m_rowStore.add()));
    Packed &p = at(m_size);
    p.text = texts;
    p.flags = quint8(
        (checkBox ? CheckBoxFlag : 0) | (modeBold ? ModeBoldFlag : 0) | (qsoMinute >> 8) << MinuteShift);
    p.rowColour = rowColour;
    p.modeColour = modeColour;
    p.qsoMinute = quint8(qsoMinute & 0xff);
    ++m_size;
}

void LogRows::appendRow(const std::array<TextRef, LogCol::Count> &texts, const RowLook &look)
{
    appendRow(texts, look.checkBox, look.modeBold, colourIndex(look.rowColor), colourIndex(look.modeColor),
        look.qsoMinute);
}

void LogRows::append(const LogRow &row)
{
    std::array<TextRef, LogCol::Count> texts;
    for (int c = 0; c < LogCol::Count; ++c) {
        const bool shared
            = c == LogCol::Band || c == LogCol::Mode || c == LogCol::Rst || c == LogCol::Submode;
        texts[size_t(c)] = shared ? share(row.cells[size_t(c)]) : store(row.cells[size_t(c)]);
    }
    appendRow(texts, { row.checkBox, row.modeBold, row.rowColor, row.modeColor });
}

LogRows::TextRef LogRows::takeText(const LogRows &from, TextRef ref, std::vector<TextRef> &sharedMap)
{
    // A shared text of the other table: the same text here.
    TextRef &mapped = sharedMap[valueOf(ref)];
    if (mapped == ~TextRef(0))
        mapped = valueOf(ref) <= MarkFailed ? valueOf(ref) : share(from.m_shared[valueOf(ref)]);
    return mapped;
}

void LogRows::append(LogRows &&rows)
{
    if (rows.isEmpty())
        return;
    if (isEmpty() && m_shared.size() == MarkFailed + 1 && m_texts.empty() && m_palette.size() == 1) {
        *this = std::move(rows); // nothing here yet: the other table becomes this one
        rows.clear();
        return;
    }
    // The other table's text blocks join these, copied whole into blocks of this table (its
    // heap blocks then serve the next batch); its own texts keep their places.
    if (m_texts.size() + rows.m_texts.size() > (size_t(1) << (KindShift - TextBlockBits))) {
        for (int i = 0; i < rows.size(); ++i)
            append(rows.row(i)); // beyond what references can name: text by text, some kept shared
        rows.clear();
        return;
    }
    const quint32 textBase = quint32(m_texts.size());
    for (const char16_t *block : rows.m_texts) {
        m_texts.push_back(static_cast<char16_t *>(m_textStore.add()));
        std::memcpy(m_texts.back(), block, sizeof(char16_t) * TextBlock);
    }
    if (!rows.m_texts.empty())
        m_textUsed = rows.m_textUsed;
    std::vector<TextRef> sharedMap(rows.m_shared.size(), ~TextRef(0));
    std::vector<quint8> colours(rows.m_palette.size());
    for (size_t k = 0; k < colours.size(); ++k)
        colours[k] = colourIndex(rows.m_palette[k]);
    for (int i = 0; i < rows.size(); ++i) {
        const Packed &p = rows.at(i);
        std::array<TextRef, LogCol::Count> texts;
        for (size_t c = 0; c < texts.size(); ++c) {
            const TextRef ref = p.text[c];
            const quint32 kind = kindOf(ref);
            if (ref <= MarkFailed || kind == QsoTime)
                texts[c] = ref;
            else if (kind == Own)
                texts[c] = ref + (textBase << TextBlockBits); // its block was taken over
            else
                texts[c] = takeText(rows, ref, sharedMap);
        }
        appendRow(texts, p.flags & CheckBoxFlag, p.flags & ModeBoldFlag, colours[p.rowColour],
            colours[p.modeColour], minuteOf(p));
    }
    rows.clear();
}

LogRow LogRows::row(int i) const
{
    LogRow r;
    for (int c = 0; c < LogCol::Count; ++c)
        r.cells[size_t(c)] = cell(i, c);
    r.checkBox = hasCheckBox(i);
    r.modeBold = modeBold(i);
    r.rowColor = rowColor(i);
    r.modeColor = modeColor(i);
    return r;
}

std::vector<LogRow> LogRows::toVector() const
{
    std::vector<LogRow> out;
    out.reserve(size_t(m_size));
    for (int i = 0; i < m_size; ++i)
        out.push_back(row(i));
    return out;
}

QString LogRows::cell(int i, int column) const
{
    const Packed &p = at(i);
    return text(p.text[size_t(column)], minuteOf(p));
}

void LogRows::setCell(int i, int column, const QString &text)
{
    at(i).text[size_t(column)] = store(text);
}

LogRows::Mark LogRows::mark(int i) const
{
    const TextRef ref = at(i).text[LogCol::Mark];
    if (ref == MarkY)
        return Mark::Y;
    if (ref == MarkN)
        return Mark::N;
    if (ref == Empty || ref == MarkFailed)
        return Mark::Other;
    const QString t = text(ref);
    const QStringView trimmed = QStringView(t).trimmed();
    return trimmed == u"Y" ? Mark::Y : trimmed == u"N" ? Mark::N : Mark::Other;
}

bool LogRows::isMarked(int i) const
{
    const TextRef ref = at(i).text[LogCol::Mark];
    return ref == MarkY || (ref > MarkFailed && text(ref) == u"Y");
}

void LogRows::setMarkYN(int i, bool y)
{
    at(i).text[LogCol::Mark] = y ? MarkY : MarkN;
}

void LogRows::setFailed(int i)
{
    Packed &p = at(i);
    p.flags &= quint8(~CheckBoxFlag);
    p.text[LogCol::Mark] = MarkFailed;
}
