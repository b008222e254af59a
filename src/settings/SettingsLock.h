#pragma once
// One process at a time on a settings file and the card folders it names: the window holds
// the lock while it is open, "--update-all" while it runs. A lock file beside the settings
// file ("<settings file>.lock") that QLockFile keeps; a lock left behind by a process that
// has died is taken over.
#include <QLockFile>
#include <QString>

class SettingsLock
{
public:
    explicit SettingsLock(const QString &settingsPath);

    // Takes the lock without waiting; false when another process holds it (or it cannot be made).
    bool tryLock();
    bool isLocked() const { return m_lock.isLocked(); }
    // Another process holds the lock (rather than the file not being writable).
    bool heldElsewhere() const { return m_lock.error() == QLockFile::LockFailedError; }
    QString lockPath() const { return m_path; }
    // Why tryLock() failed, in the user's words.
    QString refusalText() const;

    static QString lockPathFor(const QString &settingsPath);

private:
    QString m_settingsPath;
    QString m_path;
    QLockFile m_lock;
};
