// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one place that knows what runs: each running job with the accounts and the card folders
// (and so the archives <folder>.adi beside them) it works on. A front asks it whether a command
// must be refused; a job is added only when no running job holds any of its accounts or folders,
// so two jobs never write one card folder or one archive at once, whichever accounts they serve.
// A job leaves when it is removed or destroyed. Used on one thread (the fronts').
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class OperationTracker : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Import, CardRun, UpdateAll };

    struct Entry
    {
        QObject *job = nullptr;
        Kind kind = Kind::Import;
        QList<int> accounts;
        QStringList folders; // as folderKey() gives them
    };

    explicit OperationTracker(QObject *parent = nullptr);

    // The running job that holds one of these accounts or folders, if any.
    std::optional<Entry> conflict(const QList<int> &accounts, const QStringList &folders) const;
    // Adds `job` unless another holds one of its accounts or folders (then nothing is added).
    bool add(QObject *job, Kind kind, const QList<int> &accounts, const QStringList &folders);
    void remove(QObject *job);

    QObject *jobOn(int account) const; // null when none works on it
    bool runs(Kind kind) const;
    bool isEmpty() const { return m_entries.isEmpty(); }
    QList<Entry> entries() const { return m_entries; }

    // One card folder spelled one way: absolute, cleaned, and on Windows in one letter case.
    static QString folderKey(const QString &folder);

Q_SIGNALS:
    void changed();

private:
    QList<Entry> m_entries;
};
