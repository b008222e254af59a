// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ProgramFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

using namespace Qt::StringLiterals;

namespace {
std::optional<ProgramFolders> &replacement()
{
    static std::optional<ProgramFolders> folders;
    return folders;
}

// Cards are pictures the user looks at, copies and backs up: they belong in the Pictures folder
// (localised by the desktop, ~/Изображения on a Russian one), not in a hidden data folder.
QString userCardFolder()
{
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath();
    return QDir::toNativeSeparators(QDir::cleanPath(pictures)) + QDir::separator() + u"eQSL"_s;
}
} // namespace

ProgramFolders::ProgramFolders(const QString &exePath, const WritableTest &canWrite)
{
    const QFileInfo exe(exePath);
    const QString name = exe.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    QString baseName = dot >= 0 ? name.left(dot) : name;
    // The console twin of the Windows program uses the window's settings.
    if (baseName.endsWith(QLatin1String("-cli"), Qt::CaseInsensitive))
        baseName.chop(4);
    const QString iniName = baseName + u".ini"_s;
    const QString exeDir = exe.absolutePath();

    // A per-user install on Windows lies in a folder the user may write; its uninstaller beside
    // the executable tells it from a portable copy.
    m_portable = canWrite(exeDir) && !QFileInfo::exists(exeDir + u"/uninstall.exe"_s);
    if (m_portable) {
        m_settingsPath = exeDir + u'/' + iniName;
        m_recommendedStorage = QDir::toNativeSeparators(exeDir) + QDir::separator() + u"eQSL"_s;
    } else {
        m_settingsPath = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u'/' + iniName;
        m_recommendedStorage = userCardFolder();
    }
}

const ProgramFolders &ProgramFolders::current()
{
    if (replacement())
        return *replacement();
    static const ProgramFolders running(QCoreApplication::applicationFilePath());
    return running;
}

void ProgramFolders::setCurrent(std::optional<ProgramFolders> folders)
{
    replacement() = std::move(folders);
}

bool ProgramFolders::canCreateFileIn(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(folder + u"/.quorvane-probe-XXXXXX"_s);
    return probe.open(); // removed again when probe goes out of scope
}
