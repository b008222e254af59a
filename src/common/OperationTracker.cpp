// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/OperationTracker.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

OperationTracker::OperationTracker(QObject *parent)
    : QObject(parent)
{
}

QString OperationTracker::folderKey(const QString &folder)
{
    QString key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
#ifdef Q_OS_WIN
    key = key.toLower(); // "C:\Cards" and "c:\cards" are one folder there
#endif
    return key;
}

std::optional<OperationTracker::Entry> OperationTracker::conflict(
    const QList<int> &accounts, const QStringList &folders) const
{
    QStringList keys;
    for (const QString &f : folders)
        keys << folderKey(f);
    for (const Entry &e : m_entries) {
        for (int a : accounts) {
            if (e.accounts.contains(a))
                return e;
        }
        for (const QString &k : keys) {
            if (e.folders.contains(k))
                return e;
        }
    }
    return std::nullopt;
}

bool OperationTracker::add(QObject *job, Kind kind, const QList<int> &accounts, const QStringList &folders)
{
    if (conflict(accounts, folders))
        return false;
    Entry e;
    e.job = job;
    e.kind = kind;
    e.accounts = accounts;
    for (const QString &f : folders)
        e.folders << folderKey(f);
    m_entries.append(e);
    connect(job, &QObject::destroyed, this, [this, job] { remove(job); });
    Q_EMIT changed();
    return true;
}

void OperationTracker::remove(QObject *job)
{
    const qsizetype before = m_entries.size();
    m_entries.removeIf([job](const Entry &e) { return e.job == job; });
    if (m_entries.size() != before) {
        disconnect(job, &QObject::destroyed, this, nullptr);
        Q_EMIT changed();
    }
}

QObject *OperationTracker::jobOn(int account) const
{
    for (const Entry &e : m_entries) {
        if (e.accounts.contains(account))
            return e.job;
    }
    return nullptr;
}

bool OperationTracker::runs(Kind kind) const
{
    return std::any_of(m_entries.begin(), m_entries.end(), [kind](const Entry &e) { return e.kind == kind; });
}
