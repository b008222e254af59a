// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/Answers.h"

#include "service/AnswerLines.h"
#include "service/Requests.h"

#include <QRegularExpression>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace Answers {
namespace {
const QString InboxLinkMarker = u"<LI><A HREF=\"downloadedfiles/"_s; // 29 characters
const QString ValidityMarker = u"Effective dates at this QTH: "_s; // 29 characters
const QString ValidityTo = u" to "_s;
const QString RefusalMarker = u"Error: No such Username/Password found"_s;
constexpr int LinkWindow = 100;
constexpr int ValidityTextLength = 17;

const QString LogFolderName = u"downloadedfiles"_s;

// The up to 100 characters after a marker, cut before the first quote. Without a quote among
// them nothing is left (the cut position is then taken as the start).
QString quotedAfter(const QString &text, qsizetype markerEnd, QChar quoteChar = u'"')
{
    const QString window = text.mid(markerEnd, LinkWindow);
    const qsizetype quote = window.indexOf(quoteChar);
    return quote < 0 ? QString() : window.left(quote);
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7f;
}

// Text of the service's page for a message: no markup, nothing that would move the cursor, and
// a hostile page cannot fill the screen.
// `tagsApart`: a tag parts the words around it ("<TITLE>a</TITLE>b" reads "a b").
QString cleaned(QString text, bool tagsApart = false)
{
    static const QRegularExpression markup(u"<[^>]*>"_s);
    constexpr qsizetype MaxLength = 200;
    text.replace(markup, tagsApart ? u" "_s : QString());
    for (QChar &c : text) {
        if (isControl(c) || c.category() == QChar::Other_Format)
            c = u' ';
    }
    return text.simplified().left(MaxLength);
}

// The last folder of a path that ends with "/": "a/downloadedfiles/" gives "downloadedfiles".
QString lastFolder(const QString &dir)
{
    const QString withoutSlash = dir.chopped(1);
    return withoutSlash.mid(withoutSlash.lastIndexOf(u'/') + 1);
}

// The folder of a log link resolved against the inbox page's address; empty when it would not
// stay a plain folder on the service's scheme, host and port.
QString resolvedFolder(const QString &dir, const QString &baseUrl)
{
    // "@" would name a user, "\\" reads as "/" in web address parsers, "?" and "#" would end the
    // path, and control characters or blanks have no place in an address a page gives.
    for (const QChar c : dir) {
        if (isControl(c) || c.isSpace() || c == u'@' || c == u'\\' || c == u'?' || c == u'#')
            return {};
    }
    const QUrl base(baseUrl);
    const QUrl relative(dir, QUrl::StrictMode);
    if (!base.isValid() || !relative.isValid())
        return {};
    const QUrl url = QUrl(baseUrl + Requests::InboxPagePath).resolved(relative);
    if (!url.isValid() || url.scheme() != base.scheme() || url.host() != base.host()
        || url.port() != base.port() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    const QString folder = url.path(QUrl::FullyEncoded);
    if (!folder.startsWith(u'/') || folder.startsWith(u"//") || !folder.endsWith(u'/')
        || lastFolder(folder).compare(LogFolderName, Qt::CaseInsensitive) != 0)
        return {};
    return folder;
}

// The links to a log on a page: the first HREF whose target ends in ".adi" and lies in a
// "downloadedfiles" folder on the service host, and the first one that names such a folder on
// its way but leads elsewhere (its folder empty).
struct LogLinks
{
    std::optional<InboxLogLink> usable;
    std::optional<InboxLogLink> refused;
};

LogLinks logLinks(const QString &text, const QString &baseUrl)
{
    constexpr int LongestLink = 2000;
    static const QRegularExpression href(
        u"(?<![\\w-])href\\s*=\\s*(?:\"([^\"]{0,%1})\"|'([^']{0,%1})')"_s.arg(LongestLink),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression logFolderOnTheWay(
        u"(^|/)downloadedfiles/"_s, QRegularExpression::CaseInsensitiveOption);
    LogLinks links;
    for (auto it = href.globalMatch(text); it.hasNext() && !links.usable;) {
        const QRegularExpressionMatch m = it.next();
        const QString target = m.capturedView(1).isNull() ? m.captured(2) : m.captured(1);
        if (!target.endsWith(u".adi", Qt::CaseInsensitive) || !target.contains(logFolderOnTheWay))
            continue;
        const qsizetype slash = target.lastIndexOf(u'/');
        const QString dir = target.left(slash + 1);
        InboxLogLink link { QString(), target.mid(slash + 1), target };
        if (lastFolder(dir).compare(LogFolderName, Qt::CaseInsensitive) == 0)
            link.folder = resolvedFolder(dir, baseUrl);
        if (!link.folder.isEmpty())
            links.usable = std::move(link);
        else if (!links.refused)
            links.refused = std::move(link);
    }
    return links;
}

// The first line of a page with text in it, for a message about a page not understood.
QString firstTextLine(const QStringList &lines)
{
    for (const QString &line : lines) {
        const QString text = cleaned(line, true);
        if (!text.isEmpty())
            return text;
    }
    return {};
}

// A card image path may only name a file on the service host: it must be an absolute path on
// that host. "//" would start a new host, "\" is read as "/" by web URL parsers, and control
// characters would end the request line early.
bool staysOnHost(const QString &path)
{
    if (!path.startsWith(u'/') || path.startsWith(u"//"))
        return false;
    for (const QChar c : path) {
        if (c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}
} // namespace

QStringList answerText(const QByteArray &document)
{
    AnswerLines reader(document);
    QStringList lines;
    lines.reserve(reader.count());
    QString line;
    while (reader.next(line))
        lines.append(QString(line.constData(), line.size())); // the buffer is reused
    return lines;
}

QString joined(const QStringList &lines)
{
    return lines.join(u"\r\n");
}

InboxAnswer inboxAnswer(const QStringList &lines, const QString &baseUrl)
{
    const QString text = joined(lines);
    InboxAnswer answer;
    LogLinks links = logLinks(text, baseUrl);
    if (links.usable) {
        answer.kind = InboxAnswer::Kind::LogLink;
        answer.log = std::move(*links.usable);
        return answer;
    }
    // The pages of earlier years: the name after the marker, in the folder beside the page.
    if (const qsizetype at = text.indexOf(InboxLinkMarker); at >= 0) {
        const QString name = quotedAfter(text, at + InboxLinkMarker.size());
        answer.kind = InboxAnswer::Kind::LogLink;
        answer.log = InboxLogLink { u"/qslcard/downloadedfiles/"_s, name, name };
        return answer;
    }
    // A log link that would lead elsewhere is refused in its own words, not passed over.
    if (links.refused) {
        answer.kind = InboxAnswer::Kind::LogLink;
        answer.log = std::move(*links.refused);
        return answer;
    }
    if (text.contains(u"You have no log entries")) {
        answer.kind = InboxAnswer::Kind::NothingNew;
        return answer;
    }
    if (auto words = serviceError(lines)) {
        answer.kind = InboxAnswer::Kind::ServiceError;
        answer.text = *words;
        return answer;
    }
    answer.text = firstTextLine(lines);
    return answer;
}

std::optional<QString> serviceError(const QStringList &lines)
{
    // Shown to a user and printed on a terminal.
    for (const QString &line : lines) {
        const qsizetype at = line.indexOf(u"Error:");
        if (at >= 0)
            return cleaned(line.mid(at));
    }
    return std::nullopt;
}

AccountState accountState(const QStringList &lines)
{
    AccountState state;
    if (joined(lines).contains(u"not registered")) {
        state.notRegistered = true;
        return state;
    }
    for (const QString &line : lines) {
        const qsizetype marker = line.indexOf(ValidityMarker);
        if (marker < 0)
            continue;
        // A validity line without " to " names no end of the period; reading the end text from a
        // fixed column would only pick up part of the start text, so such a line does not count.
        const qsizetype to = line.indexOf(ValidityTo);
        if (to < 0)
            continue;
        // In both texts the character right after the marker is skipped.
        const QString start = line.mid(marker + ValidityMarker.size() + 1, ValidityTextLength);
        const QString end = line.mid(to + ValidityTo.size() + 1, ValidityTextLength);
        if (start.trimmed().isEmpty() || end.trimmed().isEmpty())
            continue;
        state.hasPeriod = true;
        state.startText = start;
        state.endText = end;
        break;
    }
    return state;
}

CredentialsVerdict credentials(const QStringList &lines)
{
    const QString text = joined(lines);
    CredentialsVerdict verdict;
    verdict.noLogEntries = text.contains(u"You have no log entries");
    verdict.refused = text.contains(RefusalMarker);
    return verdict;
}

CardPageVerdict cardPage(const QStringList &lines, bool repeatedRequest)
{
    const QString text = joined(lines);
    CardPageVerdict verdict;
    verdict.notFound = text.contains(u"cannot find");
    verdict.overloaded = text.contains(u"Warning: Processor Overload");
    for (const QString &line : lines) {
        if (const qsizetype at = line.indexOf(RefusalMarker); at >= 0) {
            verdict.refusal = cleaned(line.mid(at));
            break;
        }
    }
    const bool look = repeatedRequest ? !verdict.overloaded : !verdict.notFound && !verdict.overloaded;
    if (!look)
        return verdict;
    // The first IMG tag with a quoted SRC, however the page spells and orders its attributes.
    static const QRegularExpression image(
        u"<img\\s[^>]*?(?<![\\w-])src\\s*=\\s*([\"'])"_s, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = image.match(text);
    if (!m.hasMatch())
        return verdict;
    const QString path = quotedAfter(text, m.capturedEnd(), m.captured(1).at(0));
    if (staysOnHost(path))
        verdict.imagePath = path;
    return verdict;
}

QString cardImageUrl(const QString &baseUrl, const QString &imagePath)
{
    // The path follows the service address directly. Checked again here, as a whole address,
    // so that no image path can send the request (with the session's connection) elsewhere.
    if (!staysOnHost(imagePath))
        return {};
    const QString address = baseUrl + imagePath;
    const QUrl base(baseUrl);
    const QUrl url(address);
    if (!url.isValid() || url.scheme() != base.scheme() || url.host() != base.host()
        || url.port() != base.port() || !url.userInfo().isEmpty())
        return {};
    return address;
}
} // namespace Answers
