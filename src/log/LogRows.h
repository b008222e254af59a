// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rows of a log grid, packed: a log of a million records is held in some forty bytes per
// row beside the texts that are the row's own. A row is nine text references, its check box
// and its look:
//  - shared texts (a band, a mode, a report, a mark: few distinct values in a log) are kept
//    once per table;
//  - a row's own texts (call, locator, comment) lie one after another in blocks, one byte a
//    character when they are Latin-1;
//  - the QSO time is kept as its day (in the reference) and its minute of the day (beside the
//    row's look), and written out when read: "<date>   <time>" in the user's formats.
// Rows and texts are kept in blocks of a fixed size, so that a growing table never copies what
// it holds and never needs twice its size for a moment. The import writes a batch into a table
// of its own (on its thread) and the grid's table takes the batch over (append(LogRows &&)).
// A small table's blocks come from the heap; a large one's are cut from large pieces of memory
// (LargeBuffer), whose first touch costs a few page faults where the heap's costs hundreds.
#include "common/LargeBuffer.h"
#include "log/LogRow.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QString>

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

class LogRows
{
public:
    // A cell's text as kept: a shared text, an own text or the day of a QSO time.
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
    void append(LogRows &&rows); // the other table's rows, in order, after these
    LogRow row(int i) const; // a loose copy of row i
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
    bool isMarked(int i) const; // the text is exactly "Y"
    void setMarkYN(int i, bool y); // the text "Y" or "N"
    void setFailed(int i); // no check box, the text "?"

    // Writing a row cell by cell (the import): the texts first, then the row that holds them.
    static constexpr TextRef Empty = 0, MarkY = 1, MarkN = 2, MarkFailed = 3;
    TextRef share(const QString &text); // a shared text (the same text gives the same reference)
    TextRef own(QStringView text); // a text of one row
    TextRef ownLatin1(QLatin1StringView text);
    // The day of a QSO time (the log's UTC wall clock); its minute goes with the row (RowLook).
    static TextRef qsoDay(const QDate &date);
    struct RowLook
    {
        bool checkBox = false;
        bool modeBold = false;
        QColor rowColor; // invalid: the window's colour
        QColor modeColor; // invalid: as the row
        int qsoMinute = 0; // minute of the day of a qsoDay() cell
    };
    void appendRow(const std::array<TextRef, LogCol::Count> &texts, const RowLook &look);
    // The same with colours already looked up by colourIndex() (the import's own colours).
    void appendRow(const std::array<TextRef, LogCol::Count> &texts, bool checkBox, bool modeBold,
        quint8 rowColour, quint8 modeColour, int qsoMinute);
    quint8 colourIndex(const QColor &colour); // 0 for an invalid colour

private:
    struct Packed // trivial, so that a new block's pages stay untouched until rows are written
    {
        std::array<TextRef, LogCol::Count> text;
        quint8 flags; // and the top three bits of the QSO minute
        quint8 rowColour;
        quint8 modeColour;
        quint8 qsoMinute; // the low eight bits
    };
    enum : quint8 { CheckBoxFlag = 1, ModeBoldFlag = 2, MinuteShift = 2 };
    static int minuteOf(const Packed &p) { return (p.flags >> MinuteShift) << 8 | p.qsoMinute; }
    static constexpr int RowBlockBits = 12; // 4096 rows a block
    static constexpr int RowBlock = 1 << RowBlockBits;
    // 4 K UTF-16 units a block: small enough that a batch's blocks are taken over as they are
    // (the unused end of the last one is little), many enough for a billion units.
    static constexpr int TextBlockBits = 12;
    static constexpr int TextBlock = 1 << TextBlockBits;
    static constexpr int LongestOwnText = 1024; // longer texts are kept as shared ones

    // Blocks of one size for a growing table: the first few from the heap, the rest cut from
    // pieces that grow with the table and are given back only with it.
    class BlockStore
    {
    public:
        BlockStore(size_t blockBytes, size_t heapBlocks);
        void *add(); // a new block, its bytes left as they are

    private:
        size_t m_blockBytes;
        size_t m_heapBlocks;
        size_t m_pieceBytes; // of the next piece
        size_t m_largestPiece;
        std::vector<std::unique_ptr<std::byte[]>> m_heap;
        std::vector<LargeBuffer> m_pieces;
        size_t m_pieceUsed = 0; // bytes of the last piece handed out
    };

    const Packed &at(int i) const { return m_rows[size_t(i) >> RowBlockBits][size_t(i) & (RowBlock - 1)]; }
    Packed &at(int i) { return m_rows[size_t(i) >> RowBlockBits][size_t(i) & (RowBlock - 1)]; }
    TextRef store(const QString &text); // a cell text of a loose row or a setCell()
    TextRef addShared(const QString &text);
    static constexpr char16_t NarrowText = 0x8000; // in an own text's head: one byte a character
    TextRef ownText(qsizetype length, bool narrow, const void *chars);
    TextRef takeText(const LogRows &from, TextRef ref, std::vector<TextRef> &sharedMap);
    QString text(TextRef ref, int qsoMinute = 0) const;
    QString qsoTimeText(qint64 day, int minute) const;

    BlockStore m_rowStore;
    std::vector<Packed *> m_rows;
    int m_size = 0;
    std::vector<QString> m_shared;
    QHash<QString, quint32> m_sharedIndex;
    BlockStore m_textStore;
    std::vector<char16_t *> m_texts;
    int m_textUsed = TextBlock; // units used in the last text block
    std::vector<QColor> m_palette;
    // The texts of the days and minutes read so far (a sort reads every row; a log has far
    // fewer days than rows). Held by the one thread that uses the table.
    mutable QHash<qint64, QString> m_dayTexts;
    mutable std::vector<QString> m_minuteTexts;
};
