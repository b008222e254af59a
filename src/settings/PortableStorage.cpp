// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/PortableStorage.h"

#include "settings/ProgramFolders.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {
#ifdef Q_OS_WIN
constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity FileNameCase = Qt::CaseSensitive;
#endif

QString folderOf(const QString &settingsPath)
{
    return QDir::cleanPath(QFileInfo(settingsPath).absolutePath());
}

// The portable copy's own settings file, beside the program: the one file whose folders move
// with it. Any other file (one given on the command line, a test's) keeps its values as they are.
bool isPortableSettingsFile(const QString &settingsPath)
{
    const ProgramFolders &program = ProgramFolders::current();
    return program.portable()
        && folderOf(settingsPath).compare(folderOf(program.settingsPath()), FileNameCase) == 0;
}
} // namespace

QString storageFromFile(const QString &value, const QString &settingsPath)
{
    if (value.isEmpty() || !QDir::isRelativePath(value) || !isPortableSettingsFile(settingsPath))
        return value;
    return QDir::toNativeSeparators(QDir::cleanPath(QDir(folderOf(settingsPath)).absoluteFilePath(value)));
}

QString storageForFile(const QString &folder, const QString &settingsPath)
{
    if (folder.isEmpty() || QDir::isRelativePath(folder) || !isPortableSettingsFile(settingsPath))
        return folder;
    const QString base = folderOf(settingsPath);
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(folder));
    const QString prefix = base.endsWith(u'/') ? base : base + u'/';
    if (clean.compare(base, FileNameCase) != 0 && !clean.startsWith(prefix, FileNameCase))
        return folder;
    return QDir::toNativeSeparators(QDir(base).relativeFilePath(clean));
}
