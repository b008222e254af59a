// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One process at a time on a settings file and the card folders it names: the window holds
// the lock while it is open, "--update-all" while it runs. A lock file beside the settings
// file ("<settings file>.lock") that QLockFile keeps. A lock that no running copy can own is
// taken over: one left by a process that has died, an empty one (the power went between its
// creation and its contents) and one written before the system last started. A lock held by a
// live process since this start is respected however old it is.
#include <QLockFile>
#include <QString>

class SettingsLock
{
public:
    explicit SettingsLock(const QString &settingsPath);

    // Takes the lock without waiting; false when another process holds it (or it cannot be made).
    bool tryLock();
    bool isLocked() const { return m_lock.isLocked(); }
    void unlock() { m_lock.unlock(); }
    // Another process holds the lock (rather than the file not being writable).
    bool heldElsewhere() const { return m_lock.error() == QLockFile::LockFailedError; }
    QString lockPath() const { return m_path; }
    QString settingsPath() const { return m_settingsPath; }
    // Why tryLock() failed, in the user's words.
    QString refusalText() const;

    static QString lockPathFor(const QString &settingsPath);

private:
    bool ownerCannotRun() const;

    QString m_settingsPath;
    QString m_path;
    QLockFile m_lock;
};
