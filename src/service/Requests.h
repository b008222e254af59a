// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The six requests to the service: path and query exactly as the service expects them.
#include "common/UserError.h"
#include <QDate>
#include <QString>

#include <optional>
#include <stdexcept>

namespace Requests {
// A file name from an answer that would point outside the folder it must come from;
// carries the user-facing text.
class UnsafeFileName : public UserError
{
public:
    using UserError::UserError;
};

// Percent-encoding of a query value: ASCII letters, digits and - . _ ~ / unchanged,
// every other byte of its UTF-8 form as %XX.
QString encode(const QString &value);

QString memberPage(const QString &login); // 1.1
QString inboxCheck(const QString &login, const QString &password, const QDate &rcvdSince); // 1.1
QString inbox(const QString &login, const QString &password,
    const std::optional<QDate> &rcvdSince = std::nullopt); // 1.1
// The inbox page; the links on it are resolved against this path.
extern const QString InboxPagePath; // "/qslcard/DownloadInbox.cfm"

// The name is sent percent-encoded, so the request names exactly that file; a name that would
// leave the download folder ("." or "..", a slash or backslash) throws UnsafeFileName.
QString inboxFile(const QString &fileName); // 1.1
// The same for a log in `folder`, the resolved folder of the page's link (a path that begins
// and ends with "/"). An empty folder (the link leaves the service host) or a name that would
// leave the folder throws UnsafeFileName naming `link`.
QString inboxFile(const QString &folder, const QString &fileName, const QString &link); // 1.1
// qsoStamp: "yyyymmddhhnn"; band is trimmed here.
QString cardPage(const QString &login, const QString &password, const QString &call, const QString &band,
    const QString &modeOrSubmode, const QString &qsoStamp); // 1.0
// Card image: the image path as the card page gave it (see Answers::cardImagePath).
} // namespace Requests
