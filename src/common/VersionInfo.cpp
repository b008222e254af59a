// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/VersionInfo.h"

#include "version.h"

using namespace Qt::StringLiterals;

#ifdef Q_OS_WIN
#include <windows.h>

#include <vector>

namespace {
// A string of the running executable's own VERSIONINFO resource, in its first language; empty
// where the executable has none (the test programs).
QString resourceValue(const QString &key)
{
    // The buffer is far larger than MAX_PATH, so that a long installation path fits. A length
    // equal to the buffer size means the path was cut off, and a cut path would name another file
    // or none.
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0 || length >= path.size())
        return {};
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.data(), &ignored);
    if (size == 0)
        return {};
    // VerQueryValueW hands out pointers into this block instead of copies, so it must live until
    // the value has been turned into a QString.
    std::vector<char> data(size);
    if (!GetFileVersionInfoW(path.data(), 0, size, data.data()))
        return {};
    struct Translation
    {
        WORD language;
        WORD codePage;
    };
    void *found = nullptr;
    UINT foundSize = 0;
    // The table may list several language and code page pairs. Only the first is read, so one
    // whole pair must be present.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &found, &foundSize)
        || foundSize < sizeof(Translation))
        return {};
    const auto *translation = static_cast<const Translation *>(found);
    const QString block = u"\\StringFileInfo\\%1%2\\"_s.arg(translation->language, 4, 16, QLatin1Char('0'))
                              .arg(translation->codePage, 4, 16, QLatin1Char('0'))
        + key;
    if (!VerQueryValueW(data.data(), reinterpret_cast<const wchar_t *>(block.utf16()), &found, &foundSize)
        || foundSize == 0)
        return {};
    return QString::fromWCharArray(static_cast<const wchar_t *>(found));
}
} // namespace
#endif

namespace {
// The resource's value where the executable carries one (Windows: what Explorer shows), else the
// built-in one.
QString pick(const QString &key, const QString &builtIn)
{
#ifdef Q_OS_WIN
    // An empty resource string counts as a missing one, so the built-in text also covers a key
    // that is present but blank.
    if (QString fromResource = resourceValue(key); !fromResource.isEmpty())
        return fromResource;
#else
    Q_UNUSED(key);
#endif
    return builtIn;
}
} // namespace

QString VersionInfo::value(const QString &key) const
{
    // The names are compared exactly, case included; a name outside this list ends in the empty
    // string below.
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

QString VersionInfo::productName() const
{
    return pick(u"ProductName"_s, QStringLiteral(QUORVANE_PRODUCT_NAME));
}
QString VersionInfo::productVersion() const
{
    return pick(u"ProductVersion"_s, QStringLiteral(QUORVANE_PRODUCT_VERSION));
}
QString VersionInfo::fileVersion() const
{
    return pick(u"FileVersion"_s, QStringLiteral(QUORVANE_FILE_VERSION));
}
QString VersionInfo::comments() const
{
    return pick(u"Comments"_s, QString::fromUtf8(QUORVANE_COMMENTS));
}
QString VersionInfo::legalCopyright() const
{
    return pick(u"LegalCopyright"_s, QString::fromUtf8(QUORVANE_COPYRIGHT));
}
