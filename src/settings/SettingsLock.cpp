#include "settings/SettingsLock.h"

#include <QDir>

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
    return settingsPath + QStringLiteral(".lock");
}

bool SettingsLock::tryLock()
{
    return m_lock.tryLock(0);
}

QString SettingsLock::refusalText() const
{
    const QString file = QDir::toNativeSeparators(m_settingsPath);
    if (heldElsewhere())
        return QStringLiteral("С файлом настроек %1 уже работает другая копия программы "
                              "(открыто окно программы или идет получение нового для всех).")
            .arg(file);
    return QStringLiteral("Не удалось создать файл блокировки %1 рядом с файлом настроек.")
        .arg(QDir::toNativeSeparators(m_path));
}
