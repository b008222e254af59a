/*
 * Collects details of the program and the system and turns them into the text of a mailto link.
 * Gathering and formatting are separate: mailLinkText() depends on nothing but the struct it is
 * given, so fixed values give a fixed link.
 */
#include "info/MailLink.h"

#include "common/VersionInfo.h"
#include "common/SystemInfo.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>

namespace {
// Blanks, backslashes, parentheses and non-ASCII letters stay as they are; the mail program
// shows them as written. Only what the link's own syntax would eat is escaped.
QString value(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        // Each input character is examined once, so the "%" of an added escape is not escaped
        // again: "5% & #1" becomes "5%25 %26 %231".
        if (ch == u'%')
            out += QStringLiteral("%25");
        else if (ch == u'&')
            out += QStringLiteral("%26");
        else if (ch == u'#')
            out += QStringLiteral("%23");
        else
            out += ch;
    }
    return out;
}
}  // namespace

MailLinkValues currentMailLinkValues()
{
    const VersionInfo info;
    MailLinkValues v;
    v.feedbackMail = QStringLiteral(QUORVANE_FEEDBACK_MAIL);
    v.productName = info.productName();
    v.productVersion = info.productVersion();
    v.exePath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    v.fileVersion = info.fileVersion();
    v.exeDate = executableDate(QStringLiteral("ddddd, t"));
    v.osName = osName();
    v.admin = isUserAdmin();
    return v;
}

QString mailLinkText(const MailLinkValues &v)
{
    // Joined in outside value(), which would turn "%0D" into "%250D" and lose the line break.
    const QString crlf = QStringLiteral("%0D%0A");
    return u"mailto:" + value(v.feedbackMail) + u"?subject=" + value(v.productName) + u' '
           + value(v.productVersion) + u"&body=>> " + value(v.exePath) + u" ("
           + value(v.fileVersion) + u", " + value(v.exeDate) + u")," + crlf + u">> "
           + value(v.osName) + u", "
           + (v.admin ? QStringLiteral("as Administrator") : QStringLiteral("as regular user"))
           + crlf + crlf;
}
