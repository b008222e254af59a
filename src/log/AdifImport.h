// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading the service's inbox log (its ADIF export: seven header lines, then one whole record
// per line) into log grid rows.
#include "common/FlatTextSet.h"
#include "log/LogRows.h"

#include <QByteArrayView>

#include <QDateTime>
#include <QHash>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class CardFolderIndex;

// The text with the ASCII letters a..z in capitals; every other character stays as it is.
QString asciiUpper(QString text);

// 1-based position of `what` in `where`, ASCII letters folded only; 0 when absent or `what` is empty.
int positionNoCase(const QString &what, const QString &where);

// The value of ADIF field `field` in a record line: the first "<field" (ASCII case ignored; a
// longer tag that begins with the name matches too) within a 255-character window, the text
// after its ">" up to the next "<", trimmed of blanks and control characters. The length in the
// tag is not used. Empty when absent.
QString adifValue(const QString &line, const QString &field);

// Every tag of a record line in order ("<EOR>" too): its name as written (up to ":" or ">") and
// its value as adifValue() reads it (empty for a tag without one). `window`: how far from its
// "<" a value must end, 255 as the import reads the inbox log; 0 for no bound (the value then
// simply ends at the next "<" or with the line). The byte form reads ASCII or UTF-8 lines as
// they stand.
void forEachAdifField(QStringView line,
    const std::function<void(QStringView name, QStringView value)> &onField, int window = 255);
void forEachAdifField(QByteArrayView line,
    const std::function<void(QByteArrayView name, QByteArrayView value)> &onField, int window = 255);

// A record line read field by field: the first tag named `upperField` ("CALL", "QSO_DATE", ...;
// ASCII case ignored, a longer tag that begins with the name matches too), its value as
// adifValue() gives it. (The import finds its nine fields in one pass of its own.)
class AdifRecord
{
public:
    explicit AdifRecord(const QString &line)
        : m_line(line)
    {
    }
    QString value(QLatin1StringView upperField) const;
    QStringView view(QLatin1StringView upperField) const; // the same, into the line

private:
    const QString &m_line;
};

// Turns record lines into rows, in file order, as the import makes them. The rows gather in a
// packed table that takeRows() hands over a batch at a time.
class AdifRowBuilder
{
public:
    // cardPresent(call, qsoStamp): whether that row's card file is already on disk.
    using CardPresent = std::function<bool(const QString &call, const QString &qsoStamp)>;
    // expectedLines: how many record lines are coming, when known (room is made for them).
    AdifRowBuilder(bool unique, CardPresent cardPresent, int expectedLines = 0);
    // Asks the card folder's index instead of cardPresent (no text is made for the question).
    // While the index is listed on its thread, a row's mark waits for the listing: it is
    // written when the rows are taken.
    void useCardFolder(CardFolderIndex *cards) { m_cards = cards; }

    // Counts the line; true when it made a row (the last one made); false for a blank CALL, or
    // a repeated call sign while unique. Throws ConversionError when QSO_DATE/TIME_ON form no
    // valid date or time.
    bool add(const QString &line);
    // The same for a line of ASCII bytes (no byte above 127), read as it stands.
    bool addAscii(QByteArrayView line);
    // Asks memory early for what the record beginning at `next` (the following line's first
    // bytes, as they stand) will look up: the place of its call sign among those seen, which
    // in a log of a million calls is seldom in a cache. Only a record that begins with its CALL
    // field counts (as the service writes them), and only once room was made for so many call
    // signs that their places outgrow the caches; nothing else changes.
    void lookAhead(QByteArrayView next) const;
    // The same, the row handed out loose (it does not stay with the rows to be taken).
    std::optional<LogRow> addLine(const QString &line);

    // Room for that many rows' call signs.
    void reserve(int rows);
    // The rows made and not taken yet.
    int rowCount() const { return m_rows.size(); }
    // Whether takeRows() would not wait for the card folder's listing.
    bool marksAtHand() const;
    // The rows made so far, every mark written.
    LogRows takeRows();

    int recordsRead() const { return m_recordsRead; }
    int rowsMade() const { return m_rowsMade; }

    static QColor repeatColor() { return { 255, 255, 204 }; }
    static QColor submodeColor() { return { 221, 255, 255 }; }
    static QColor repeatSubmodeColor() { return { 187, 255, 187 }; }

private:
    // A seeded hash for the short texts of a record (that of FlatTextSet).
    struct SeededHash
    {
        using is_transparent = void;
        size_t operator()(QStringView s) const noexcept;
    };
    struct Equal
    {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
    };
    // A text shared by many rows, and its reference in the batch being made (renewed per batch).
    struct Shared
    {
        QString text;
        LogRows::TextRef ref = 0;
        quint32 batch = 0;
    };
    // The shared texts of one kind, by the text received. The last ones found are also kept
    // by a key made of their characters (a value of up to seven Latin-1 characters, as bands,
    // modes and reports are): found again without a hash of the text or a comparison.
    struct TextCache
    {
        TextCache() { recent.fill({ ~quint64(0), nullptr }); }
        std::unordered_map<QString, Shared, SeededHash, Equal> all; // its entries stay in place
        std::array<std::pair<quint64, Shared *>, 64> recent; // one place per key
    };
    template <typename Char> bool addRecord(const Char *line, qsizetype length);
    LogRows::TextRef sharedRef(Shared &entry);
    Shared &sharedText(TextCache &cache, QStringView received, QString (*make)(QStringView));
    // The mark of a row: N when its card is on disk.
    LogRows::TextRef mark(QStringView call, const QDate &date, const QTime &time, const int (&parts)[5]);
    LogRows::TextRef ownText(const QChar *line, std::pair<qsizetype, qsizetype> at);
    LogRows::TextRef ownText(const char *line, std::pair<qsizetype, qsizetype> at);
    void writeKeptMarks();

    bool m_unique;
    CardPresent m_cardPresent;
    CardFolderIndex *m_cards = nullptr;
    LogRows m_rows;
    quint32 m_batch = 1;
    // Call signs of the rows made so far, upper-cased.
    FlatTextSet<char16_t> m_seen;
    bool m_lookAhead = false;
    // Band, mode, report and submode take few distinct values in a log: each cell text is
    // made once and shared by the rows (fewer allocations, less memory per row).
    TextCache m_bands, m_texts;
    int m_recordsRead = 0;
    int m_rowsMade = 0;
};
