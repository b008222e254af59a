#pragma once
// The rows of a log grid, packed: a log of a million records is held in some forty bytes per
// row beside the texts that are the row's own. A row is nine text references, its check box
// and its look:
//  - shared texts (a band, a mode, a report, a mark, a day: few distinct values in a log) are
//    kept once per table;
//  - a row's own texts (call, locator, comment) lie one after another in large blocks;
//  - the QSO time is a day (a shared text) and a minute of the day, put together when read.
// Rows and texts are kept in blocks of a fixed size, so that a growing table never copies what
// it holds and never needs twice its size for a moment. The import writes a batch into a table
// of its own (on its thread) and the grid's table takes the batch over (append(LogRows &&)).
#include "log/LogRow.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <array>
#include <memory>
#include <vector>

class LogRows
{
public:
    // A cell's text as kept: the top two bits say the kind (shared, own, QSO time).
    using TextRef = quint32;

    LogRows();
    // A table moved from may only be assigned to or destroyed (append(LogRows &&) and
    // clear() leave it empty and ready for use).
    LogRows(LogRows &&other) noexcept;
    LogRows &operator=(LogRows &&other) noexcept;
    LogRows(const LogRows &) = delete;
    LogRows &operator=(const LogRows &) = delete;
    ~LogRows();

    int size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    void clear();

    void append(const LogRow &row);
    void append(LogRows &&rows);  // the other table's rows, in order, after these
    LogRow row(int i) const;      // a loose copy of row i
    std::vector<LogRow> toVector() const;

    QString cell(int i, int column) const;
    void setCell(int i, int column, const QString &text);

    bool hasCheckBox(int i) const { return at(i).flags & CheckBoxFlag; }
    bool modeBold(int i) const { return at(i).flags & ModeBoldFlag; }
    QColor rowColor(int i) const { return m_palette[at(i).rowColour]; }
    QColor modeColor(int i) const { return m_palette[at(i).modeColour]; }

    // The mark cell read as a filter and the check box read it: "Y", "N" (blanks around them
    // not counted), anything else ("?", empty, other texts).
    enum class Mark : quint8 { Y, N, Other };
    Mark mark(int i) const;
    bool isMarkY(int i) const;  // the text is exactly "Y"
    void setMarkYN(int i, bool y);  // the text "Y" or "N"
    void setFailed(int i);          // no check box, the text "?"

    // Writing a row cell by cell (the import): the texts first, then the row that holds them.
    static constexpr TextRef Empty = 0, MarkY = 1, MarkN = 2, MarkFailed = 3;
    TextRef share(const QString &text);  // a shared text (the same text gives the same reference)
    TextRef own(QStringView text);       // a text of one row
    TextRef ownLatin1(QLatin1StringView text);
    // The QSO time: the day's text (from share()), the minute of the day and its text.
    TextRef qsoTime(TextRef dayText, int minuteOfDay, const QString &timeText);
    struct RowLook
    {
        bool checkBox = false;
        bool modeBold = false;
        QColor rowColor;   // invalid: the window's colour
        QColor modeColor;  // invalid: as the row
    };
    void appendRow(const std::array<TextRef, LogCol::Count> &texts, const RowLook &look);
    // The same with colours already looked up by colourIndex() (the import's own colours).
    void appendRow(const std::array<TextRef, LogCol::Count> &texts, bool checkBox, bool modeBold, quint8 rowColour,
                   quint8 modeColour);
    quint8 colourIndex(const QColor &colour);  // 0 for an invalid colour

private:
    struct Packed  // trivial, so that a new block's pages stay untouched until rows are written
    {
        std::array<TextRef, LogCol::Count> text;
        quint8 flags;
        quint8 rowColour;
        quint8 modeColour;
    };
    enum : quint8 { CheckBoxFlag = 1, ModeBoldFlag = 2 };
    static constexpr int RowBlockBits = 12;  // 4096 rows a block
    static constexpr int RowBlock = 1 << RowBlockBits;
    // 4 K UTF-16 units a block: small enough that a batch's blocks are taken over as they are
    // (the unused end of the last one is little), many enough for a billion units.
    static constexpr int TextBlockBits = 12;
    static constexpr int TextBlock = 1 << TextBlockBits;
    static constexpr int LongestOwnText = 1024;  // longer texts are kept as shared ones

    const Packed &at(int i) const { return m_rows[size_t(i) >> RowBlockBits][size_t(i) & (RowBlock - 1)]; }
    Packed &at(int i) { return m_rows[size_t(i) >> RowBlockBits][size_t(i) & (RowBlock - 1)]; }
    TextRef store(const QString &text);  // a cell text of a loose row or a setCell()
    TextRef addShared(const QString &text);
    char16_t *ownRoom(qsizetype length);  // room for a text of that length, its length written
    TextRef takeText(const LogRows &from, TextRef ref, std::vector<TextRef> &sharedMap, quint32 textBase);
    QString text(TextRef ref) const;

    std::vector<std::unique_ptr<Packed[]>> m_rows;
    int m_size = 0;
    std::vector<QString> m_shared;
    QHash<QString, quint32> m_sharedIndex;
    std::vector<std::unique_ptr<char16_t[]>> m_texts;
    int m_textUsed = TextBlock;  // units used in the last text block
    std::vector<QString> m_minuteTexts;  // by minute of the day, as the QSO times met them
    std::vector<QColor> m_palette;
};
