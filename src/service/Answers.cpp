#include "service/Answers.h"

#include "service/AnswerLines.h"

#include <QRegularExpression>
#include <QUrl>

namespace Answers {
namespace {
const QString InboxLinkMarker = u"<LI><A HREF=\"downloadedfiles/"_qs;   // 29 characters
const QString ImageMarker = u"<img src=\""_qs;                          // 10 characters
const QString ValidityMarker = u"Effective dates at this QTH: "_qs;     // 29 characters
const QString ValidityTo = u" to "_qs;
constexpr int LinkWindow = 100;
constexpr int ValidityTextLength = 17;

// The up to 100 characters after a marker, cut before the first double quote. Without a quote
// among them nothing is left (the cut position is then taken as the start).
QString quotedAfter(const QString &text, qsizetype markerEnd)
{
    const QString window = text.mid(markerEnd, LinkWindow);
    const qsizetype quote = window.indexOf(u'"');
    return quote < 0 ? QString() : window.left(quote);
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
}  // namespace

QStringList answerText(const QByteArray &document)
{
    AnswerLines reader(document);
    QStringList lines;
    lines.reserve(reader.count());
    QString line;
    while (reader.next(line))
        lines.append(QString(line.constData(), line.size()));  // the buffer is reused
    return lines;
}

QString joined(const QStringList &lines)
{
    return lines.join(u"\r\n");
}

std::optional<QString> inboxFileName(const QStringList &lines)
{
    const QString text = joined(lines);
    const qsizetype at = text.indexOf(InboxLinkMarker);
    if (at < 0)
        return std::nullopt;
    return quotedAfter(text, at + InboxLinkMarker.size());
}

std::optional<QString> serviceError(const QStringList &lines)
{
    // Shown to a user and printed on a terminal: no markup, nothing that would move the cursor,
    // and a hostile page cannot fill the screen.
    static const QRegularExpression markup(u"<[^>]*>"_qs);
    constexpr qsizetype MaxLength = 200;
    for (const QString &line : lines) {
        const qsizetype at = line.indexOf(u"Error:");
        if (at < 0)
            continue;
        QString text = line.mid(at).remove(markup);
        for (QChar &c : text) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Format)
                c = u' ';
        }
        return text.simplified().left(MaxLength);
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
    verdict.refused = text.contains(u"Error: No such Username/Password found");
    return verdict;
}

CardPageVerdict cardPage(const QStringList &lines, bool repeatedRequest)
{
    const QString text = joined(lines);
    CardPageVerdict verdict;
    verdict.notFound = text.contains(u"cannot find");
    verdict.overloaded = text.contains(u"Warning: Processor Overload");
    const bool look = repeatedRequest ? !verdict.overloaded : !verdict.notFound && !verdict.overloaded;
    if (!look)
        return verdict;
    const qsizetype at = text.indexOf(ImageMarker);
    if (at < 0)
        return verdict;
    const QString path = quotedAfter(text, at + ImageMarker.size());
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
}  // namespace Answers
