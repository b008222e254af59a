#pragma once
// Reading the service's inbox log (its ADIF export: seven header lines, then one whole record
// per line) into log grid rows.
#include "log/LogRow.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVarLengthArray>

#include <array>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// The value of ADIF field `field` in a record line: the first "<field" (ASCII case ignored; a
// longer tag that begins with the name matches too) within a 255-character window, the text
// after its ">" up to the next "<", trimmed of blanks and control characters. The length in the
// tag is not used. Empty when absent.
QString GetAdifValue(const QString &line, const QString &field);

// One record line prepared for several field look-ups (its "<" positions are found once).
class AdifRecord
{
public:
    explicit AdifRecord(const QString &line);
    QString value(QLatin1StringView upperField) const;  // upperField: "CALL", "QSO_DATE", ...
    QStringView view(QLatin1StringView upperField) const;  // the same, into the line

private:
    const QString &m_line;
    // Every "<" of the line in order, chained by the ASCII letter that follows it (case
    // folded; one more chain for anything else), so a look-up visits only likely tags.
    QVarLengthArray<qsizetype, 32> m_tags;
    QVarLengthArray<int, 32> m_nextSameLetter;  // index into m_tags, -1 at the end
    std::array<int, 27> m_firstWithLetter;
};

// Turns record lines into rows, in file order, as the import makes them.
class AdifRowBuilder
{
public:
    // cardPresent(call, qsoStamp): whether that row's card file is already on disk.
    using CardPresent = std::function<bool(const QString &call, const QString &qsoStamp)>;
    // expectedLines: how many record lines are coming, when known (room is made for them).
    AdifRowBuilder(bool unique, CardPresent cardPresent, int expectedLines = 0);

    // Counts the line; returns its row, or nothing (blank CALL, or a repeated call sign while
    // unique). Throws ConversionError when QSO_DATE/TIME_ON form no valid date or time.
    std::optional<LogRow> addLine(const QString &line);

    int numRead() const { return m_numRead; }
    int numLoad() const { return m_numLoad; }

    static QColor repeatColor() { return {255, 255, 204}; }
    static QColor submodeColor() { return {221, 255, 255}; }
    static QColor repeatSubmodeColor() { return {187, 255, 187}; }

private:
    // A seeded hash for the short texts of a record. (qHash with a seed is several times
    // slower on texts of under eight characters, which call signs and modes mostly are.)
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
    // Received text -> the cell text made from it.
    using TextCache = std::unordered_map<QString, QString, SeededHash, Equal>;
    QString dateTimeText(const QDate &date, const QTime &time);
    static QString sharedText(TextCache &cache, QStringView received, QString (*make)(QStringView));

    bool m_unique;
    CardPresent m_cardPresent;
    // Call signs of the rows made so far, upper-cased. Open addressing over one array of
    // slots that hold part of each call's hash beside its index: a look-up reads a slot or
    // two and compares texts only on a matching hash, so it stays quick at 100,000 calls.
    class CallSet
    {
    public:
        void reserve(size_t count);
        bool contains(const QString &folded, quint64 hash) const;
        void insert(QString folded, quint64 hash);  // not yet in the set

    private:
        void rehash(size_t slotCount);
        std::vector<quint64> m_slots;  // upper 32 bits of the hash, then index + 1; 0 = empty
        std::vector<QString> m_calls;
    };
    CallSet m_seen;
    // Band, mode, report and submode take few distinct values in a log: each cell text is
    // made once and shared by the rows (fewer allocations, less memory per row).
    TextCache m_bands, m_texts;
    // Formatting a date or time with a pattern is the slow part of making a row, and a log
    // has far fewer distinct days and minutes than records: each text is made once.
    QHash<qint64, QString> m_dateTexts;  // by Julian day
    QList<QString> m_timeTexts;          // by minute of the day
    int m_numRead = 0;
    int m_numLoad = 0;
};
