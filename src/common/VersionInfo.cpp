#include "common/VersionInfo.h"

#include "version.h"

QString VersionInfo::value(const QString &key) const
{
    if (key == u"ProductName")
        return productName();
    if (key == u"ProductVersion")
        return productVersion();
    if (key == u"FileVersion")
        return fileVersion();
    if (key == u"Comments")
        return comments();
    if (key == u"LegalCopyright")
        return legalCopyright();
    return {};
}

QString VersionInfo::productName() const { return QStringLiteral(QUORVANE_PRODUCT_NAME); }
QString VersionInfo::productVersion() const { return QStringLiteral(QUORVANE_PRODUCT_VERSION); }
QString VersionInfo::fileVersion() const { return QStringLiteral(QUORVANE_FILE_VERSION); }
QString VersionInfo::comments() const { return QString::fromUtf8(QUORVANE_COMMENTS); }
QString VersionInfo::legalCopyright() const { return QString::fromUtf8(QUORVANE_COPYRIGHT); }
