#pragma once
// Reading the service's answers: the answer text and one reader per answer kind.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Answers {
// BOM of UTF-8 / UTF-16 LE / UTF-16 BE selects the encoding (mark dropped), else the system
// code page (UTF-8 here). Lines split at CR LF, CR, LF; no empty last line for a trailing
// break; a NUL ends the text.
QStringList answerText(const QByteArray &document);
QString joined(const QStringList &lines);  // lines joined with CR LF

// Inbox answer: nullopt when there is no link marker (no log); an empty name is possible.
std::optional<QString> inboxFileName(const QStringList &lines);

// The service's own error line ("Error: No such Username/Password found" and the like): from
// "Error:" to the line's end, markup and control characters left out, at most 200 characters;
// nullopt when no line has one.
std::optional<QString> serviceError(const QStringList &lines);

struct AccountState
{
    bool notRegistered = false;
    bool hasPeriod = false;
    QString startText;  // untrimmed, up to 17 characters
    QString endText;
};
AccountState accountState(const QStringList &lines);

struct CredentialsVerdict
{
    bool noLogEntries = false;  // "You have no log entries"
    bool refused = false;       // "Error: No such Username/Password found"
};
CredentialsVerdict credentials(const QStringList &lines);

struct CardPageVerdict
{
    bool notFound = false;    // "cannot find"
    bool overloaded = false;  // "Warning: Processor Overload"
    std::optional<QString> imagePath;  // after <img src=" up to the next quote (100 chars)
};
// The image path is looked for in the answer to the first request (with the mode) only when
// neither finding is present; in the answer to the repeated request (with the submode)
// whenever the overloaded finding is absent. A path that does not begin with "/" or would leave the service host yields none.
CardPageVerdict cardPage(const QStringList &lines, bool repeatedRequest);

// The full address of a card image: service base URL followed by the image path; empty when
// the result would not stay on the service's scheme, host and port.
QString cardImageUrl(const QString &baseUrl, const QString &imagePath);
}  // namespace Answers
