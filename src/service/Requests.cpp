// SPDX-License-Identifier: GPL-3.0-or-later
#include "service/Requests.h"

using namespace Qt::StringLiterals;

namespace Requests {
const QString InboxPagePath = u"/qslcard/DownloadInbox.cfm"_s;

namespace {
QString ymd(const QDate &date)
{
    return date.toString(u"yyyyMMdd");
}
} // namespace

QString encode(const QString &value)
{
    // Qt keeps letters, digits and - . _ ~ and writes every other byte as uppercase %XX;
    // "/" stays too, so a portable call sign travels with its slash.
    return QString::fromLatin1(value.toUtf8().toPercentEncoding("/"));
}

QString memberPage(const QString &login)
{
    // The login follows the question mark directly, with no key.
    return u"/Member.cfm?"_s + encode(login);
}

QString inboxCheck(const QString &login, const QString &password, const QDate &rcvdSince)
{
    // This path and key are spelled "InBox" / "UserName", unlike the inbox request below.
    return u"/qslcard/DownloadInBox.cfm?UserName="_s + encode(login) + u"&Password="_s + encode(password)
        + u"&RcvdSince="_s + encode(ymd(rcvdSince));
}

QString inbox(const QString &login, const QString &password, const std::optional<QDate> &rcvdSince)
{
    QString path = InboxPagePath + u"?Username="_s + encode(login) + u"&Password="_s + encode(password);
    if (rcvdSince)
        path += u"&RcvdSince="_s + encode(ymd(*rcvdSince));
    return path;
}

namespace {
[[noreturn]] void refuseLogFile(const QString &link)
{
    throw UnsafeFileName(u"Сервер указал файл журнала \"%1\" вне папки загрузки; "
                         "файл не запрошен."_s.arg(link));
}

bool leavesFolder(const QString &fileName)
{
    return fileName == u"." || fileName == u".." || fileName.contains(u'/') || fileName.contains(u'\\');
}
} // namespace

QString inboxFile(const QString &fileName)
{
    // The name comes from the service's answer. Sent as it stands, the URL parser would cut it
    // at "#" or "?", refuse a blank and resolve "../" to another folder; encoded, every byte
    // but the unreserved ones travels as %XX and names exactly that file. A name that still
    // leaves the folder is not requested at all.
    if (leavesFolder(fileName))
        refuseLogFile(fileName);
    return u"/qslcard/downloadedfiles/"_s + QString::fromLatin1(fileName.toUtf8().toPercentEncoding());
}

QString inboxFile(const QString &folder, const QString &fileName, const QString &link)
{
    // The name is encoded as above, so only the folder could lead elsewhere: the reader of the
    // page gives it only when it stays on the service host.
    if (folder.isEmpty() || !folder.startsWith(u'/') || !folder.endsWith(u'/') || leavesFolder(fileName))
        refuseLogFile(link);
    return folder + QString::fromLatin1(fileName.toUtf8().toPercentEncoding());
}

QString cardPage(const QString &login, const QString &password, const QString &call, const QString &band,
    const QString &modeOrSubmode, const QString &qsoStamp)
{
    // Date and time parts are cut from the "yyyymmddhhnn" stamp, so they keep their leading zeros.
    return u"/qslcard/GeteQSL.cfm?Username="_s + encode(login) + u"&Password="_s + encode(password)
        + u"&CallsignFrom="_s + encode(call) + u"&QSOBand="_s + encode(band.trimmed()) + u"&QSOMode="_s
        + encode(modeOrSubmode) + u"&QSOYear="_s + encode(qsoStamp.mid(0, 4)) + u"&QSOMonth="_s
        + encode(qsoStamp.mid(4, 2)) + u"&QSODay="_s + encode(qsoStamp.mid(6, 2)) + u"&QSOHour="_s
        + encode(qsoStamp.mid(8, 2)) + u"&QSOMinute="_s + encode(qsoStamp.mid(10, 2));
}
} // namespace Requests
