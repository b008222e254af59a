// SPDX-License-Identifier: GPL-3.0-or-later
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
QString joined(const QStringList &lines); // lines joined with CR LF

// Where an inbox answer puts the built log.
struct InboxLogLink
{
    // The log's folder on the service host, resolved against the inbox page's address as a
    // browser would ("/qslcard/downloadedfiles/", "/downloadedfiles/"); empty when the link
    // would leave the service's scheme, host and port, or is no plain folder path.
    QString folder;
    QString fileName; // as the page gives it; may be empty in the old form (see below)
    QString link; // the link as written, for messages
};

// What an inbox answer says. Read in this order: a link to the built log, "You have no log
// entries", the service's own "Error: ..." line, anything else.
struct InboxAnswer
{
    enum class Kind { LogLink, NothingNew, ServiceError, Unreadable };
    Kind kind = Kind::Unreadable;
    InboxLogLink log; // LogLink
    // ServiceError: the service's words (see serviceError()); Unreadable: the page's first line
    // with text in it, cleaned the same way (empty for an empty page).
    QString text;
};
// The link is the first HREF (any letter case, double or single quotes) whose target ends in
// ".adi" and names a file in a folder called "downloadedfiles" (the .txt copy beside it is not
// taken). A page that has none but the old marker <LI><A HREF="downloadedfiles/ gives the name
// as the old pages did: the up to 100 characters after the marker, cut before the first double
// quote (none among them: an empty name, the bare folder). Failing both, a ".adi" link that
// passes a "downloadedfiles" folder but leads elsewhere is a LogLink with an empty folder.
// `baseUrl` is the service's scheme://host[:port]; the page itself lies at Requests::InboxPagePath.
InboxAnswer inboxAnswer(const QStringList &lines, const QString &baseUrl);

// The service's own error line ("Error: No such Username/Password found" and the like): from
// "Error:" to the line's end, markup and control characters left out, at most 200 characters;
// nullopt when no line has one.
std::optional<QString> serviceError(const QStringList &lines);

struct AccountState
{
    bool notRegistered = false;
    bool hasPeriod = false;
    QString startText; // untrimmed, up to 17 characters
    QString endText;
};
AccountState accountState(const QStringList &lines);

struct CredentialsVerdict
{
    bool noLogEntries = false; // "You have no log entries"
    bool refused = false; // "Error: No such Username/Password found"
};
CredentialsVerdict credentials(const QStringList &lines);

struct CardPageVerdict
{
    bool notFound = false; // "cannot find"
    bool overloaded = false; // "Warning: Processor Overload"
    // The value of the first IMG tag's SRC attribute (any letter case, double or single quotes,
    // other attributes before it): up to the closing quote within 100 characters.
    std::optional<QString> imagePath;
    // "Error: No such Username/Password found": the service's words (a wrong password); every
    // further card would be refused the same way.
    std::optional<QString> refusal;
};
// The image path is looked for in the answer to the first request (with the mode) only when
// neither finding is present; in the answer to the repeated request (with the submode)
// whenever the overloaded finding is absent. A path that does not begin with "/" or would leave the service
// host yields none.
CardPageVerdict cardPage(const QStringList &lines, bool repeatedRequest);

// The full address of a card image: service base URL followed by the image path; empty when
// the result would not stay on the service's scheme, host and port.
QString cardImageUrl(const QString &baseUrl, const QString &imagePath);
} // namespace Answers
