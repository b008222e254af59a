// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SettingsLock.h"

#include "common/SystemBoot.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

using namespace Qt::StringLiterals;

namespace {
// QLockFile writes its whole contents right after creating the file; an empty file that has
// stayed so this long has no writer.
constexpr qint64 EmptyLockGraceSecs = 10;
} // namespace

SettingsLock::SettingsLock(const QString &settingsPath)
    : m_settingsPath(settingsPath)
    , m_path(lockPathFor(settingsPath))
    , m_lock(m_path)
{
    // A run of many cards takes hours: only a dead owner makes the lock stale, never its age.
    m_lock.setStaleLockTime(0);
}

QString SettingsLock::lockPathFor(const QString &settingsPath)
{
    return settingsPath + u".lock"_s;
}

bool SettingsLock::tryLock()
{
    // The very first start: the settings file's folder does not exist yet, and without the lock
    // a second start would open a second window.
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // QLockFile itself takes over the lock of an owner that has died.
    if (m_lock.tryLock(0))
        return true;
    if (m_lock.error() != QLockFile::LockFailedError || !ownerCannotRun())
        return false;
    // The guard QLockFile uses for the same purpose: of two copies that found the same stale
    // file, only one removes it (and never the lock the other has just made in its place).
    QLockFile guard(m_path + u".rmlock"_s);
    if (!guard.tryLock(0) || !ownerCannotRun() || !m_lock.removeStaleLockFile())
        return false;
    return m_lock.tryLock(0);
}

// What QLockFile keeps for ever: its check of the owner needs the owner's process number, and
// a lock file from before the last start that names no start is taken at its word.
bool SettingsLock::ownerCannotRun() const
{
    const QFileInfo info(m_path);
    const QDateTime modified = info.lastModified();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // QLockFile's lines: process number, program, host, machine, the system start it runs in.
    const QList<QByteArray> lines = file.read(4096).split('\n');
    bool numbered = false;
    const qint64 pid = lines.size() > 1 ? lines.constFirst().toLongLong(&numbered) : 0;
    if (!numbered || pid <= 0)
        return writtenBeforeBoot(modified)
            || modified.secsTo(QDateTime::currentDateTimeUtc()) > EmptyLockGraceSecs;
    // A settings file on a network share: another machine's start says nothing of its copies.
    const QByteArray host = lines.value(2);
    const QByteArray machine = lines.value(3);
    const QByteArray ourMachine = QSysInfo::machineUniqueId();
    const bool sameHost = !machine.isEmpty() && !ourMachine.isEmpty()
        ? machine == ourMachine
        : host.isEmpty() || host == QSysInfo::machineHostName().toUtf8();
    if (!sameHost)
        return false;
    // A live owner names the start it runs in; then its file is never too old, even when the
    // clock has been set forward since.
    const QByteArray boot = lines.value(4).trimmed();
    if (!boot.isEmpty() && boot == QSysInfo::bootUniqueId())
        return false;
    return writtenBeforeBoot(modified);
}

QString SettingsLock::refusalText() const
{
    const QString file = QDir::toNativeSeparators(m_settingsPath);
    if (heldElsewhere())
        return u"С файлом настроек %1 уже работает другая копия программы "
               "(открыто окно программы или идет получение нового для всех)."_s.arg(file);
    return u"Не удалось создать файл блокировки %1 рядом с файлом настроек."_s.arg(
        QDir::toNativeSeparators(m_path));
}
