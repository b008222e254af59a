#pragma once
// Reading the service's inbox log (its ADIF export: seven header lines, then one whole record
// per line) into log grid rows.
#include "view/LogModel.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

// The value of ADIF field `field` in a record line: the first "<field" (ASCII case ignored; a
// longer tag that begins with the name matches too) within a 255-character window, the text
// after its ">" up to the next "<", trimmed of blanks and control characters. The length in the
// tag is not used. Empty when absent.
QString GetAdifValue(const QString &line, const QString &field);

// One record line prepared for several field look-ups (the line is upper-cased once).
class AdifRecord
{
public:
    explicit AdifRecord(const QString &line);
    QString value(QLatin1StringView upperField) const;  // upperField: "CALL", "QSO_DATE", ...

private:
    const QString &m_line;
    QString m_upper;
};

// Turns record lines into rows, in file order, as the import makes them.
class AdifRowBuilder
{
public:
    // cardPresent(call, qsoStamp): whether that row's card file is already on disk.
    using CardPresent = std::function<bool(const QString &call, const QString &qsoStamp)>;
    AdifRowBuilder(bool unique, CardPresent cardPresent);

    // Counts the line; returns its row, or nothing (blank CALL, or a repeated call sign while
    // unique). Throws ConversionError when QSO_DATE/TIME_ON form no valid date or time.
    std::optional<LogRow> addLine(const QString &line);

    int numRead() const { return m_numRead; }
    int numLoad() const { return m_numLoad; }

    static QColor repeatColor() { return {255, 255, 204}; }
    static QColor submodeColor() { return {221, 255, 255}; }
    static QColor repeatSubmodeColor() { return {187, 255, 187}; }

private:
    bool m_unique;
    CardPresent m_cardPresent;
    QSet<QString> m_seen;  // call signs of the rows made so far, upper-cased
    int m_numRead = 0;
    int m_numLoad = 0;
};
