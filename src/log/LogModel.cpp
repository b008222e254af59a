// SPDX-License-Identifier: GPL-3.0-or-later
#include "log/LogModel.h"

#include "common/DateText.h"

#include <QFont>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The mark letters as setChecked() compares them with a cell's text. Each string is made once and
// handed out by reference, so repeated comparisons build no new one.
const QString &markY()
{
    static const QString text = u"Y"_s;
    return text;
}

const QString &markN()
{
    static const QString text = u"N"_s;
    return text;
}

// The one answer to "can this column be sorted", asked both by clickSort() and by the header's
// tooltip, so the hint about sorting appears only where a click does something.
bool isSortable(int column)
{
    return column == LogCol::Call || column == LogCol::Mark || column == LogCol::DateTime
        || column == LogCol::Band || column == LogCol::Mode || column == LogCol::Locator;
}

// Plain column names. headerData() shows an envelope in place of "*" but still gives the "*" out
// under CellTextRole; a column without a case here, such as Submode, has an empty header.
QString headerText(int column)
{
    switch (column) {
    case LogCol::Call:
        return u"Позывной"_s;
    case LogCol::Mark:
        return u"*"_s;
    case LogCol::DateTime:
        return u"Дата и время"_s;
    case LogCol::Band:
        return u"Диапазон"_s;
    case LogCol::Mode:
        return u"Модуляция"_s;
    case LogCol::Rst:
        return u"RS(T)"_s;
    case LogCol::Locator:
        return u"Локатор"_s;
    case LogCol::Comment:
        return u"     Комментарий"_s;
    default:
        return {};
    }
}

// How a screen reader says the mark: the state of the check box, or what "?" stands for.
QString markWords(const LogRows &rows, RowId id)
{
    if (rows.hasCheckBox(id))
        return rows.isMarked(id) ? u"отмечена"_s : u"не отмечена"_s;
    const QString text = rows.cell(id, LogCol::Mark);
    return text == u"?"_s ? u"карточка не найдена"_s : text;
}

// Sort keys are built once per sort; comparing them never touches the cells again.
enum KeyClass : quint8 { NumberKey = 0, TextKey = 1, EmptyKey = 2 };

// One row's key in sortedOrder(). An entry starts as EmptyKey, so a row with an empty cell needs
// nothing written but its id. `text` is borrowed: the string it points at must outlive the sort
// and stay in place.
struct SortEntry
{
    double num = 0;
    const QString *text = nullptr; // folded text of a TextKey
    RowId id = 0;
    quint8 cls = EmptyKey;
};

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

std::optional<double> readNumber(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.front();
    // Cheap reject: most texts (calls, modes, locators) start with a letter.
    if (!isAsciiDigit(first) && first != u'-' && first != u'+' && first != u'.')
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // NaN compares false both ways with every number, which would break the strict ordering the
    // sort relies on; infinities are turned away with it.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Natural order of already folded texts: runs of digits compare by their value.
int naturalCompare(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isAsciiDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isAsciiDigit(b[ej]))
                ++ej;
            // Leading zeros are skipped, but the last digit of a run stays, so "000" is compared
            // as "0" and not as an empty run.
            qsizetype si = i, sj = j;
            while (si + 1 < ei && a[si] == u'0')
                ++si;
            while (sj + 1 < ej && b[sj] == u'0')
                ++sj;
            // Without leading zeros the longer run is the larger number; only runs of equal length
            // need their digits compared, and there text order is the same as number order.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            if (const int c = a.sliced(si, ei - si).compare(b.sliced(sj, ej - sj)); c != 0)
                return c;
            if (ei - i != ej - j) // "07" after "7"
                return ei - i < ej - j ? -1 : 1;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j] ? -1 : 1;
            ++i;
            ++j;
        }
    }
    // At least one text is used up here. The one with something left is the longer and goes after
    // its own prefix.
    if (a.size() - i != b.size() - j)
        return a.size() - i < b.size() - j ? -1 : 1;
    return 0;
}

// Reader of texts written in an all-numeric date or time format ("dd.MM.yyyy", "HH:mm"):
// a direct digit walk, thousands of times faster than the locale's general parser. It is
// strict: a text that does not follow the format exactly goes to the general parser.
class NumericFormat
{
public:
    // Splits the format into runs of one repeated character and makes a field of each.
    // "dd.MM.yyyy" becomes day, literal ".", month, literal ".", year. Whatever the walk cannot
    // handle leaves m_valid false, and then every text is refused and goes to the general parser.
    explicit NumericFormat(const QString &format)
    {
        for (qsizetype i = 0; i < format.size();) {
            const QChar c = format[i];
            qsizetype run = 1;
            while (i + run < format.size() && format[i + run] == c)
                ++run;
            i += run;
            Field f;
            switch (c.unicode()) {
            case u'd':
                f.kind = Day;
                break;
            case u'M':
                f.kind = Month;
                break;
            case u'y':
                f.kind = Year;
                break;
            case u'H':
            case u'h':
                f.kind = Hour;
                break; // no AP marker below, so "h" counts to 23 too
            case u'm':
                f.kind = Minute;
                break;
            case u's':
                f.kind = Second;
                break;
            default:
                if (c.isLetter() || c == u'\'' || c.isSpace()) {
                    m_fields.clear(); // names, AM/PM, quoted text: leave to the general parser
                    m_valid = false;
                    return;
                }
                // For a literal, `max` holds how many times the character repeats, not a number of
                // digits.
                f.kind = Literal;
                f.literal = c;
                f.max = int(run);
                m_fields.push_back(f);
                continue;
            }
            // Only a four-digit year is taken, as "yy" does not tell the century. Three or more
            // letters of another field, as in "MMM", mean a name and not digits.
            if ((f.kind == Year && run != 4) || (f.kind != Year && run > 2)) {
                m_valid = false;
                return;
            }
            // A single letter takes one or two digits, a doubled one needs exactly two: "d" reads
            // both "7" and "17", "dd" refuses "7". A year is four digits, no fewer.
            f.min = f.kind == Year ? 4 : int(run);
            f.max = f.kind == Year ? 4 : 2;
            m_fields.push_back(f);
        }
        m_valid = !m_fields.empty();
    }

    // Julian day of a date text, milliseconds since midnight of a time text; nullopt when not read.
    std::optional<qint64> dateKey(QStringView text) const
    {
        // A field missing from the format stays 0. A date without a day, month or year is
        // therefore refused: month 0 and day 0 are never valid, and QDate has no year 0.
        int v[KindCount] = { 0, 0, 0, 0, 0, 0, 0 };
        if (!walk(text, v))
            return std::nullopt;
        const QDate date(v[Year], v[Month], v[Day]);
        if (!date.isValid())
            return std::nullopt;
        return date.toJulianDay();
    }

    std::optional<qint64> timeKey(QStringView text) const
    {
        // Seconds missing from the format stay 0, so "12:30" under "HH:mm" gives 45000000 ms. A
        // value out of range, such as hour 25, is caught by isValid().
        int v[KindCount] = { 0, 0, 0, 0, 0, 0, 0 };
        if (!walk(text, v))
            return std::nullopt;
        const QTime time(v[Hour], v[Minute], v[Second]);
        if (!time.isValid())
            return std::nullopt;
        return time.msecsSinceStartOfDay();
    }

private:
    enum Kind { Day, Month, Year, Hour, Minute, Second, Literal, KindCount };
    struct Field
    {
        Kind kind = Literal;
        int min = 1, max = 1;
        QChar literal;
    };

    // Matches the text against the fields from left to right and stores each number under its
    // kind. There is no going back: a number takes as many digits as it may, up to `max`. `values`
    // must have room for KindCount entries.
    bool walk(QStringView text, int *values) const
    {
        if (!m_valid)
            return false;
        qsizetype pos = 0;
        for (const Field &f : m_fields) {
            if (f.kind == Literal) {
                for (int k = 0; k < f.max; ++k, ++pos)
                    if (pos >= text.size() || text[pos] != f.literal)
                        return false;
                continue;
            }
            int value = 0, digits = 0;
            while (digits < f.max && pos < text.size() && isAsciiDigit(text[pos])) {
                value = value * 10 + (text[pos].unicode() - u'0');
                ++digits;
                ++pos;
            }
            if (digits < f.min)
                return false;
            values[f.kind] = value;
        }
        // Text left over after the last field means the format was not followed, so it is refused
        // and not cut off.
        return pos == text.size();
    }

    std::vector<Field> m_fields;
    bool m_valid = false;
};

// Date keys of the grid's date column ("date   time", as the import writes it). Texts in the
// user's numeric formats are read directly; any other text goes to the general parser, whose
// answers for the date and the time part are remembered (a log repeats them a lot).
class DateKeys
{
public:
    DateKeys()
        : m_date(DateText::shortDateFormat())
        , m_time(DateText::shortTimeFormat())
    {
    }

    // One number per date and time: the Julian day times the milliseconds of a day, plus the time.
    // 12:30 on 1 January 2000 is day 2451545, so 211813488000000 + 45000000 = 211813533000000.
    // That is far below 2^53, so the double holds it exactly and two times a millisecond apart
    // stay distinct.
    std::optional<double> key(const QString &text)
    {
        const qsizetype sep = text.indexOf(QLatin1String("   "));
        // The date part must not be empty. If either part cannot be read by itself, the whole text
        // still gets one try with the general parser below.
        if (sep > 0) {
            const QStringView whole(text);
            const qint64 day = dayOf(whole.left(sep).trimmed());
            const qint64 ms = msOf(whole.sliced(sep + 3).trimmed());
            if (day != invalid && ms != invalid)
                return double(day * msPerDay + ms);
        }
        const auto dt = DateText::textToDateTime(text);
        if (!dt || !dt->isValid())
            return std::nullopt;
        return double(dt->date().toJulianDay() * msPerDay + dt->time().msecsSinceStartOfDay());
    }

private:
    static constexpr qint64 msPerDay = 86400000;
    // Stands for "cannot be read" in both caches, so that a failure is remembered too. Zero would
    // not do: it is midnight in the time cache.
    static constexpr qint64 invalid = std::numeric_limits<qint64>::min();

    // Tries the direct digit walk first and makes a QString key for the cache only when that
    // fails.
    qint64 dayOf(QStringView datePart)
    {
        if (const auto day = m_date.dateKey(datePart))
            return *day;
        const QString key = datePart.toString();
        auto it = m_days.constFind(key);
        if (it == m_days.cend()) {
            const auto date = DateText::textToDate(key);
            it = m_days.insert(key, date && date->isValid() ? date->toJulianDay() : invalid);
        }
        return *it;
    }

    // Works as dayOf() does, but the general parser wants a date as well, so the time is put after
    // a fixed one with the same three-space separator the column uses. Only the time of the answer
    // is kept.
    qint64 msOf(QStringView timePart)
    {
        if (const auto ms = m_time.timeKey(timePart))
            return *ms;
        const QString key = timePart.toString();
        auto it = m_times.constFind(key);
        if (it == m_times.cend()) {
            // Any date does for reading the time; mid-January has no clock change anywhere.
            if (m_refDate.isEmpty())
                m_refDate = DateText::dateToText(QDate(2000, 1, 15));
            const auto dt = DateText::textToDateTime(m_refDate + QLatin1String("   ") + key);
            it = m_times.insert(key, dt && dt->isValid() ? dt->time().msecsSinceStartOfDay() : invalid);
        }
        return *it;
    }

    NumericFormat m_date;
    NumericFormat m_time;
    QHash<QString, qint64> m_days;
    QHash<QString, qint64> m_times;
    QString m_refDate;
};

} // namespace

// Starts with a single empty row, as clear() leaves it; the first rows to come take its place.
LogModel::LogModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    m_rows.append(LogRow {});
    rebuildShown();
}

int LogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownCount();
}

int LogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : LogCol::Count;
}

// Answers for a row as shown: shownAt() turns the view's row into the stored row's id first. The
// range check keeps an index from before a filter or reset from reaching past the shown rows.
QVariant LogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= shownCount())
        return {};
    const int column = index.column();
    const RowId id = shownAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The check box stands for the mark; "?" (no check box) shows as text.
        if (column == LogCol::Mark && m_rows.hasCheckBox(id))
            return QString();
        return m_rows.cell(id, column);
    // The stored text as it is, for callers that need the mark itself where DisplayRole gives an
    // empty string beside a check box.
    case CellTextRole:
        return m_rows.cell(id, column);
    case Qt::AccessibleTextRole:
        return column == LogCol::Mark ? markWords(m_rows, id) : QVariant();
    case Qt::AccessibleDescriptionRole:
        return rowSummary(index.row());
    case Qt::CheckStateRole:
        if (column == LogCol::Mark && m_rows.hasCheckBox(id))
            return m_rows.isMarked(id) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole: {
        if (column > LogCol::Comment)
            return {};
        const QColor mode = column == LogCol::Mode ? m_rows.modeColor(id) : QColor();
        // The mode cell's own colour wins over the row's. With neither set the answer is an empty
        // QVariant, which leaves the background to the view.
        const QColor c = mode.isValid() ? mode : m_rows.rowColor(id);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    case Qt::FontRole:
        if (column == LogCol::Mode && m_rows.modeBold(id)) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::TextAlignmentRole:
        if (column == LogCol::Call || column >= LogCol::Comment)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
    case Qt::ToolTipRole:
        if (column == LogCol::Mode) {
            const QString submode = m_rows.cell(id, LogCol::Submode);
            if (!submode.isEmpty())
                return QString(QLatin1Char(' ') + submode + QLatin1Char(' '));
        }
        return {};
    default:
        return {};
    }
}

// The view's way to toggle a mark; every other edit is refused. markToggledByUser goes out only
// from here, so marks set by code through setChecked() or setAllShownChecked() do not look like
// the user's clicks.
bool LogModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != LogCol::Mark
        || index.row() >= shownCount())
        return false;
    const RowId id = shownAt(index.row());
    if (!m_rows.hasCheckBox(id))
        return false;
    setChecked(id, value.toInt() == Qt::Checked);
    Q_EMIT markToggledByUser(id);
    return true;
}

// A mark cell without a check box is not checkable, so a click on it toggles nothing; setData()
// refuses it as well.
Qt::ItemFlags LogModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == LogCol::Mark && index.row() < shownCount()
        && m_rows.hasCheckBox(shownAt(index.row())))
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= LogCol::Count)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return section == LogCol::Mark ? u"\u2709"_s : headerText(section);
    case CellTextRole:
        return headerText(section);
    case Qt::AccessibleTextRole:
        // The envelope and "*" say nothing when read aloud.
        if (section == LogCol::Mark)
            return u"Отметка"_s;
        return section == LogCol::Submode ? u"Подвид модуляции"_s : QVariant();
    case Qt::FontRole:
        if (section == LogCol::Mark) {
            QFont envelope;
            envelope.setPixelSize(16);
            return envelope;
        }
        if (section == LogCol::Rst || section == LogCol::Comment) {
            QFont italic;
            italic.setItalic(true);
            return italic;
        }
        return {};
    case Qt::TextAlignmentRole:
        return section == LogCol::Comment ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    case Qt::ToolTipRole: {
        if (!isSortable(section))
            return {};
        const QString field = section == LogCol::Mark ? u"Отметка"_s : headerText(section);
        return QString(u"Клик мышки включает\r\nи выключает сортировку\r\nпо полю \""_s + field + u"\"."_s);
    }
    default:
        return {};
    }
}

// One spoken line for the row: call, date and time, band, mode, then the mark in words. Empty
// parts are left out, so no stray commas are read.
QString LogModel::rowSummary(int shownRow) const
{
    if (shownRow < 0 || shownRow >= shownCount())
        return {};
    const RowId id = shownAt(shownRow);
    QStringList parts;
    for (int column : { LogCol::Call, LogCol::DateTime, LogCol::Band, LogCol::Mode }) {
        const QString text = m_rows.cell(id, column).trimmed();
        if (!text.isEmpty())
            parts.append(text);
    }
    const QString mark = markWords(m_rows, id);
    if (!mark.isEmpty())
        parts.append(mark);
    return parts.join(u", "_s);
}

// Back to the single empty row in import order. The sort is dropped but the filter stays in force,
// also for the empty row.
void LogModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_rows.append(LogRow {});
    m_placeholder = true;
    m_order.clear();
    m_visible.clear();
    // Without this the empty row would show under a filter it does not pass; rebuildShown() then
    // leaves it out.
    if (!passesFilter(0))
        m_visible.assign(1, 0);
    m_sortColumn = -1;
    rebuildShown();
    endResetModel();
}

void LogModel::appendRows(const std::vector<LogRow> &rows)
{
    LogRows packed;
    for (const LogRow &r : rows)
        packed.append(r);
    appendRows(std::move(packed));
}

// Adds a batch in one of three ways: in place of the empty row, by a plain insert while everything
// is shown in import order, or with the order and visibility lists extended row by row. An empty
// batch changes nothing, so the empty row stays.
void LogModel::appendRows(LogRows rows)
{
    if (rows.isEmpty())
        return;
    if (m_placeholder) {
        // The first rows take the place of the empty row.
        beginResetModel();
        m_rows = std::move(rows);
        m_placeholder = false;
        m_order.clear();
        evaluateFilter();
        rebuildShown();
        endResetModel();
        return;
    }
    // New rows go to the end of the shown order, also under a sort (an import removes the sort first).
    const RowId first = m_rows.size();
    m_rows.append(std::move(rows));
    const RowId end = m_rows.size();
    int newShown = 0;
    // Counted before anything is announced, as beginInsertRows() needs the exact range of new
    // shown rows.
    for (RowId id = first; id < end; ++id)
        newShown += passesFilter(id) ? 1 : 0;
    // In import order shownCount() is the size of m_rows, which already has the new rows, so they
    // are taken off again; otherwise it is the size of m_shown, which has not grown yet. With 2000
    // rows and 500 more: 2500 - 500 = 2000, and rows 2000 to 2499 are inserted.
    const int shownBefore = shownCount() - (m_identity ? end - first : 0);
    if (m_identity && newShown == end - first) {
        // Every row shown in import order: nothing to keep beside the rows.
        beginInsertRows({}, shownBefore, shownBefore + newShown - 1);
        endInsertRows();
        return;
    }
    // The loop below appends to lists indexed by row id, so each must first cover all the earlier
    // rows. After a sort with no row hidden only m_visible is missing; coming from import order,
    // all of them are.
    if (m_identity)
        leaveIdentity(first);
    else if (m_visible.empty())
        m_visible.assign(size_t(first), 1);
    // When the filter hides the whole batch nothing is announced: the range would end before it
    // starts, which Qt does not allow.
    if (newShown > 0)
        beginInsertRows({}, int(m_shown.size()), int(m_shown.size()) + newShown - 1);
    for (RowId id = first; id < end; ++id) {
        const bool pass = passesFilter(id);
        m_visible.push_back(pass ? 1 : 0);
        // An empty m_order means import order and must stay empty; a filled one has to name every
        // row, hidden ones too.
        if (!m_order.empty())
            m_order.push_back(id);
        m_shownPos.push_back(pass ? int(m_shown.size()) : -1);
        if (pass)
            m_shown.push_back(id);
    }
    if (newShown > 0)
        endInsertRows();
}

int LogModel::totalRows() const
{
    return int(m_rows.size());
}

LogRow LogModel::row(RowId id) const
{
    Q_ASSERT(id >= 0 && id < RowId(m_rows.size()));
    return m_rows.row(id);
}

QString LogModel::cell(RowId id, int column) const
{
    if (id < 0 || id >= RowId(m_rows.size()) || column < 0 || column >= LogCol::Count)
        return {};
    return m_rows.cell(id, column);
}

// Changes the text only. The row keeps its place in the sort and stays shown or hidden until the
// next sort or applyFilter().
void LogModel::setCell(RowId id, int column, const QString &text)
{
    if (id < 0 || id >= RowId(m_rows.size()) || column < 0 || column >= LogCol::Count)
        return;
    m_rows.setCell(id, column, text);
    notifyCell(id, column);
}

// With m_identity set, the shown row number and the row id are the same and no lists are kept.
// Otherwise m_shown maps a shown row to its id, and m_shownPos maps an id to its shown row, or to
// -1 when hidden.
int LogModel::shownCount() const
{
    return m_identity ? m_rows.size() : int(m_shown.size());
}

RowId LogModel::idAt(int shownRow) const
{
    return shownRow >= 0 && shownRow < shownCount() ? shownAt(shownRow) : -1;
}

int LogModel::shownRowOf(RowId id) const
{
    if (m_identity)
        return id >= 0 && id < m_rows.size() ? id : -1;
    return id >= 0 && id < RowId(m_shownPos.size()) ? m_shownPos[id] : -1;
}

bool LogModel::isChecked(RowId id) const
{
    return hasCheckBox(id) && m_rows.isMarked(id);
}

bool LogModel::hasCheckBox(RowId id) const
{
    return id >= 0 && id < RowId(m_rows.size()) && m_rows.hasCheckBox(id);
}

// Does nothing for a row without a check box or one that already has the wanted mark, so no
// needless repaint is asked for. The filter is not applied again: a row unchecked under the
// "checked" filter stays in view until applyFilter().
void LogModel::setChecked(RowId id, bool checked)
{
    if (!hasCheckBox(id))
        return;
    if (m_rows.cell(id, LogCol::Mark) == (checked ? markY() : markN()))
        return;
    m_rows.setMarkYN(id, checked);
    notifyCell(id, LogCol::Mark);
}

void LogModel::setFailed(RowId id)
{
    if (id < 0 || id >= RowId(m_rows.size()))
        return;
    m_rows.setFailed(id);
    notifyCell(id, LogCol::Mark);
}

void LogModel::setAllShownChecked(bool checked)
{
    // Exactly the rows the user sees: a filter's hidden rows keep their marks.
    const int shown = shownCount();
    for (int r = 0; r < shown; ++r) {
        const RowId id = shownAt(r);
        if (m_rows.hasCheckBox(id))
            m_rows.setMarkYN(id, checked);
    }
    // One signal for the whole column instead of one per row. The roles listed are those whose
    // answer depends on the mark.
    if (shown > 0)
        Q_EMIT dataChanged(index(0, LogCol::Mark), index(shown - 1, LogCol::Mark),
            { Qt::DisplayRole, Qt::CheckStateRole, CellTextRole, Qt::AccessibleTextRole });
}

// A reset, so the view's selection and persistent indexes do not survive it. The sort does:
// m_order also names hidden rows, and rebuildShown() follows it with the new visibility.
void LogModel::applyFilter(MarkFilter filter)
{
    beginResetModel();
    m_filter = filter;
    evaluateFilter();
    rebuildShown();
    endResetModel();
}

MarkFilter LogModel::filter() const
{
    return m_filter;
}

// Clicks on one column go descending, ascending, import order, and round again; another column
// starts at descending. Returns false when nothing was changed: the column cannot be sorted, or
// fewer than two rows are shown.
bool LogModel::clickSort(int column)
{
    if (!isSortable(column) || shownCount() < 2)
        return false;
    if (column != m_sortColumn) {
        m_sortColumn = column;
        m_sortOrder = Qt::DescendingOrder;
    } else if (m_sortOrder == Qt::DescendingOrder) {
        m_sortOrder = Qt::AscendingOrder;
    } else {
        removeSort();
        return true;
    }
    relayout(sortedOrder(m_sortColumn, m_sortOrder));
    return true;
}

void LogModel::removeSort()
{
    m_sortColumn = -1;
    relayout({}); // import order
}

int LogModel::sortColumn() const
{
    return m_sortColumn;
}

Qt::SortOrder LogModel::sortOrder() const
{
    return m_sortOrder;
}

QModelIndex LogModel::shownIndex(RowId id, int column) const
{
    const int r = shownRowOf(id);
    return r >= 0 ? index(r, column) : QModelIndex();
}

// A hidden row has no index, so its change is stored without a signal.
void LogModel::notifyCell(RowId id, int column)
{
    const QModelIndex i = shownIndex(id, column);
    if (i.isValid())
        Q_EMIT dataChanged(i, i);
}

bool LogModel::passesFilter(RowId id) const
{
    // Blanks around the mark do not count; the letters are compared exactly ("y" is an error row).
    switch (m_filter) {
    case MarkFilter::All:
        return true;
    case MarkFilter::Checked:
        return m_rows.mark(id) == LogRows::Mark::Y;
    case MarkFilter::Unchecked:
        return m_rows.mark(id) == LogRows::Mark::N;
    case MarkFilter::Error:
        return m_rows.mark(id) == LogRows::Mark::Other;
    }
    return true;
}

// Fills m_visible by row id, or leaves it empty when every row passes, so the usual unfiltered log
// needs no list. Callers follow it with rebuildShown(), as m_shown and m_shownPos are out of date
// until then.
void LogModel::evaluateFilter()
{
    m_visible.clear();
    const RowId n = m_rows.size();
    for (RowId i = 0; i < n; ++i) {
        if (passesFilter(i))
            continue;
        // The first row left out: from here on each row is noted.
        m_visible.assign(size_t(n), 1);
        // The rows before `i` have all passed and keep their 1; the test goes on from `i`.
        for (RowId k = i; k < n; ++k)
            m_visible[size_t(k)] = passesFilter(k) ? 1 : 0;
        return;
    }
}

// Derives m_identity, m_shown and m_shownPos from m_order and m_visible, and must run after either
// changes. With order {2, 0, 1} and row 1 hidden, m_shown is {2, 0} and m_shownPos is {1, -1, 0}.
void LogModel::rebuildShown()
{
    // A list that hides nothing is dropped, which lets the model go back to m_identity. Swapping
    // with an empty vector also gives the memory back, which clear() would not.
    if (std::all_of(m_visible.begin(), m_visible.end(), [](char v) { return v != 0; }))
        std::vector<char>().swap(m_visible);
    m_identity = m_order.empty() && m_visible.empty();
    std::vector<RowId>().swap(m_shown);
    std::vector<int>().swap(m_shownPos);
    if (m_identity)
        return;
    const RowId n = m_rows.size();
    m_shown.reserve(size_t(n));
    m_shownPos.assign(size_t(n), -1);
    for (RowId k = 0; k < n; ++k) {
        const RowId id = m_order.empty() ? k : m_order[size_t(k)];
        if (m_visible.empty() || m_visible[size_t(id)]) {
            m_shownPos[size_t(id)] = int(m_shown.size());
            m_shown.push_back(id);
        }
    }
}

// m_order stays empty, since the order is still that of import. The caller must then add the rows
// from `rows` on to all three lists, as appendRows() does.
void LogModel::leaveIdentity(RowId rows)
{
    // The rows before `rows` are all shown in import order; from now on that is written down.
    m_visible.assign(size_t(rows), 1);
    m_shown.resize(size_t(rows));
    std::iota(m_shown.begin(), m_shown.end(), 0);
    m_shownPos.assign(m_shown.begin(), m_shown.end());
    m_identity = false;
}

// Puts a new order in force while selections and the current cell stay on their records. An empty
// `order` means import order. Visibility is not touched, so each row shown before is shown after,
// only elsewhere.
void LogModel::relayout(std::vector<RowId> order)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Read after the signal, as views answer it by saving their own positions as persistent
    // indexes.
    const QModelIndexList from = persistentIndexList();
    std::vector<std::pair<RowId, int>> cells;
    cells.reserve(from.size());
    // Shown row numbers are about to change their meaning, so they are turned into ids while the
    // old order still holds, and back into rows once the new one is built.
    for (const QModelIndex &i : from)
        cells.emplace_back(idAt(i.row()), i.column());
    m_order = std::move(order);
    rebuildShown();
    QModelIndexList to;
    to.reserve(from.size());
    for (const auto &[id, column] : cells)
        to.append(shownIndex(id, column));
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Gives the ids of all rows in the wanted order, hidden ones included, so that a later filter
// change needs no new sort. The model itself is not changed.
std::vector<RowId> LogModel::sortedOrder(int column, Qt::SortOrder order) const
{
    const size_t n = size_t(m_rows.size());
    std::vector<SortEntry> entries(n);
    // Sized once and never grown: the entries keep pointers to its strings, which a reallocation
    // would leave dangling.
    std::vector<QString> texts(n); // folded texts, owned here for the entries to point at

    std::optional<DateKeys> dates;
    if (column == LogCol::DateTime)
        dates.emplace();

    // Band: the few distinct values get a rank in natural order; rows compare ranks.
    QHash<QString, int> bandIndex;
    std::vector<int> bandOfRow;
    if (column == LogCol::Band)
        bandOfRow.assign(n, -1);

    for (size_t i = 0; i < n; ++i) {
        SortEntry &e = entries[i];
        e.id = RowId(i);
        const QString cell = m_rows.cell(RowId(i), column);
        const QStringView trimmed = QStringView(cell).trimmed();
        if (trimmed.isEmpty())
            continue; // EmptyKey
        if (column == LogCol::Band) {
            const QString folded = trimmed.toString().toCaseFolded();
            auto it = bandIndex.constFind(folded);
            // The number of bands seen so far is the new band's index, so the indexes run from 0
            // without gaps and fit `distinct` below.
            if (it == bandIndex.cend())
                it = bandIndex.insert(folded, int(bandIndex.size()));
            bandOfRow[i] = *it;
            continue;
        }
        // A cell of the date column that does not read as a date gets a text key; it is not tried
        // as a plain number, which could not be compared with the date keys.
        if (dates) {
            if (const auto key = dates->key(cell)) {
                e.cls = NumberKey;
                e.num = *key;
                continue;
            }
        } else if (const auto number = readNumber(trimmed)) {
            e.cls = NumberKey;
            e.num = *number;
            continue;
        }
        texts[i] = cell.toCaseFolded();
        e.cls = TextKey;
        e.text = &texts[i];
    }

    if (column == LogCol::Band) {
        std::vector<QString> distinct(bandIndex.size());
        for (auto it = bandIndex.cbegin(); it != bandIndex.cend(); ++it)
            distinct[*it] = it.key();
        std::vector<int> byName(distinct.size());
        std::iota(byName.begin(), byName.end(), 0);
        std::sort(byName.begin(), byName.end(),
            [&](int a, int b) { return naturalCompare(distinct[a], distinct[b]) < 0; });
        // Turns the sorted list round: byName gives the band at each place, rank the place of each
        // band. For 160m, 40m and 80m met in that order, byName is {1, 2, 0} and the ranks are 2,
        // 0 and 1.
        std::vector<int> rank(distinct.size());
        for (size_t r = 0; r < byName.size(); ++r)
            rank[byName[r]] = int(r);
        for (size_t i = 0; i < n; ++i) {
            // A row with an empty band still has -1 here and stays an EmptyKey.
            if (bandOfRow[i] >= 0) {
                entries[i].cls = NumberKey;
                entries[i].num = rank[bandOfRow[i]];
            }
        }
    }

    const bool desc = order == Qt::DescendingOrder;
    // Empty cells go last in both directions; ties keep import order (stable sort).
    std::stable_sort(entries.begin(), entries.end(), [desc](const SortEntry &a, const SortEntry &b) {
        if (a.cls != b.cls) {
            // Of two entries of different classes, the first goes ahead exactly when the second is
            // the empty one, whatever the direction.
            if (a.cls == EmptyKey || b.cls == EmptyKey)
                return b.cls == EmptyKey;
            // Numbers go before texts when ascending and after them when descending.
            return desc ? a.cls > b.cls : a.cls < b.cls;
        }
        switch (a.cls) {
        case NumberKey:
            // Descending swaps the comparison rather than reversing the sorted list, which would
            // turn equal rows round and bring the empty cells to the top.
            return desc ? a.num > b.num : a.num < b.num;
        case TextKey: {
            const int c = QStringView(*a.text).compare(QStringView(*b.text));
            return desc ? c > 0 : c < 0;
        }
        default:
            return false;
        }
    });

    std::vector<RowId> result(n);
    for (size_t i = 0; i < n; ++i)
        result[i] = entries[i].id;
    return result;
}
