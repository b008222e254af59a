// SPDX-License-Identifier: GPL-3.0-or-later
#include "info/MailLink.h"

#include "common/SystemInfo.h"
#include "common/VersionInfo.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>

using namespace Qt::StringLiterals;

namespace {
// Blanks, backslashes, parentheses and non-ASCII letters stay as they are; the mail program
// shows them as written. Only what the link's own syntax would eat is escaped.
QString value(const QString &text)
{
    QString out;
    // Room for the text unescaped; each escape adds two characters, so the string may still grow.
    out.reserve(text.size());
    for (const QChar ch : text) {
        // The input is read once, so the "%" of an escape just written is not escaped again: "R&D
        // 5%" becomes "R%26D 5%25".
        if (ch == u'%')
            out += u"%25"_s;
        else if (ch == u'&')
            out += u"%26"_s;
        else if (ch == u'#')
            out += u"%23"_s;
        else
            out += ch;
    }
    return out;
}
} // namespace

MailLinkValues currentMailLinkValues()
{
    const VersionInfo info;
    MailLinkValues v;
    v.feedbackMail = QStringLiteral(QUORVANE_FEEDBACK_MAIL);
    v.productName = info.productName();
    v.productVersion = info.productVersion();
    // Qt returns this path with forward slashes, and needs the application object to exist by now.
    v.exePath = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
    v.fileVersion = info.fileVersion();
    v.exeDate = executableDate(u"ddddd, t"_s);
    v.osName = osName();
    v.admin = isUserAdmin();
    return v;
}

QString mailLinkText(const MailLinkValues &v)
{
    // Already escaped, so it must stay out of value(), which would turn "%0D" into "%250D" and
    // lose the line break.
    const QString crlf = u"%0D%0A"_s;
    // The "&" before "body" stays bare, or the body would run on as part of the subject.
    return u"mailto:" + value(v.feedbackMail) + u"?subject=" + value(v.productName) + u' '
        + value(v.productVersion) + u"&body=>> " + value(v.exePath) + u" (" + value(v.fileVersion) + u", "
        + value(v.exeDate) + u")," + crlf + u">> " + value(v.osName) + u", "
        + (v.admin ? u"as Administrator"_s : u"as regular user"_s) + crlf + crlf;
}
