// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which card files each account's folder holds, for the "Галерея карточек" command and the
// gallery's tiles: listed on a thread of its own and kept per folder, so that a change of tab or
// filter never lists a folder on the UI thread. A watch on each folder asked about lists it
// again shortly after it changes (a card run storing cards, files copied in by hand); until the
// new listing arrives the previous one answers.
#include "log/CardFile.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>

class Job;

class StoredCards : public QObject
{
    Q_OBJECT
public:
    explicit StoredCards(QObject *parent = nullptr);
    ~StoredCards() override;

    // The folder's listing when one is known (null before the first one arrives; it is then
    // being made). The index answers from its listing only, on this thread.
    std::shared_ptr<CardFolderIndex> listing(const QString &folder);
    // Lists the folder again (its cards changed in a way the watch may not see).
    void refresh(const QString &folder);

    static constexpr int SettleMs = 400; // quiet time after a change before listing again

Q_SIGNALS:
    void listed(const QString &folder); // a new listing of that folder is in

private:
    struct Entry
    {
        std::shared_ptr<CardFolderIndex> index;
        bool running = false;
        bool again = false; // changed while being listed
    };
    void start(const QString &folder);

    QHash<QString, Entry> m_entries;
    QFileSystemWatcher m_watch;
    QSet<QString> m_changed;
    QTimer m_settle;
};
