// SPDX-License-Identifier: GPL-3.0-or-later
#include "info/LicenseNotice.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {
// The path becomes a file URL with special characters percent-encoded, so a space turns into %20;
// address and shown text are then escaped for HTML separately.
QString linkTo(const QString &path, const QString &shown)
{
    return u"<a href=\""_s + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toHtmlEscaped() + u"\">"_s
        + shown.toHtmlEscaped() + u"</a>"_s;
}
} // namespace

// The file in the program's folder wins over the package's; if neither exists, the licence is
// named without a link. The libraries' notices are looked for independently of that. The files are
// checked at each call, so a link appears only for one found then.
QString licenseNoticeHtml(const QString &programFolder, const QString &packageCopyright)
{
    QString text = u"Лицензия: GNU GPL 3 или более поздняя"_s;
    const QString licence = QDir(programFolder).filePath(QLatin1String(LicenseFileName));
    const QString notices = QDir(programFolder).filePath(QLatin1String(NoticesFileName));
    if (QFileInfo(licence).isFile())
        text += u" ("_s + linkTo(licence, QLatin1String(LicenseFileName)) + u')';
    else if (!packageCopyright.isEmpty() && QFileInfo(packageCopyright).isFile())
        text += u" ("_s + linkTo(packageCopyright, QDir::toNativeSeparators(packageCopyright)) + u')';
    text += u'.';
    if (QFileInfo(notices).isFile())
        text
            += u" Лицензии библиотек в поставке: "_s + linkTo(notices, QLatin1String(NoticesFileName)) + u'.';
    return text;
}
