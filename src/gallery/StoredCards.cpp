// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/StoredCards.h"

#include "common/Job.h"

#include <QFileInfo>

#include <utility>

// Keeps a listing per card folder, made by background jobs and replaced whole when the folder
// changes. listing() registers a folder and starts its first job; the watcher and refresh() start
// later ones, and listed() tells when to fetch the result. Each entry's flags keep it to one job
// at a time, with requests made meanwhile merged into one further pass.
StoredCards::StoredCards(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_watch, &QFileSystemWatcher::directoryChanged, this, [this](const QString &folder) {
        m_changed.insert(folder);
        // Each change restarts the wait, so a burst of stored files leads to one new listing.
        m_settle.start();
    });
    connect(&m_settle, &QTimer::timeout, this, [this] {
        const QSet<QString> changed = std::exchange(m_changed, {});
        // Keys keep the caller's spelling of the path, so the absolute form is compared too. They
        // are all known entries, so refresh() adds none during this loop.
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            if (changed.contains(it.key()) || changed.contains(QFileInfo(it.key()).absoluteFilePath()))
                refresh(it.key());
    });
}

StoredCards::~StoredCards() = default; // the listings' operations are children: stopped and joined

std::shared_ptr<CardFolderIndex> StoredCards::listing(const QString &folder)
{
    auto it = m_entries.find(folder);
    if (it == m_entries.end()) {
        it = m_entries.insert(folder, Entry {});
        if (QFileInfo(folder).isDir())
            m_watch.addPath(folder);
        // Only starts the job: the first caller must wait for listed() to get its result.
        start(folder);
    }
    return it->index;
}

void StoredCards::refresh(const QString &folder)
{
    auto it = m_entries.find(folder);
    if (it == m_entries.end()) {
        listing(folder);
        return;
    }
    if (it->running) {
        it->again = true;
        return;
    }
    // A folder that came into being since (the first card run) is watched from now on.
    if (!m_watch.directories().contains(folder) && QFileInfo(folder).isDir())
        m_watch.addPath(folder);
    start(folder);
}

void StoredCards::start(const QString &folder)
{
    m_entries[folder].running = true;
    auto *op = new Job(this);
    // The job fills this slot and the finished handler reads it; if it stays null, the earlier
    // listing is kept.
    auto made = std::make_shared<std::shared_ptr<CardFolderIndex>>();
    connect(op, &Job::finished, this, [this, op, folder, made] {
        op->deleteLater();
        Entry &e = m_entries[folder];
        e.running = false;
        if (*made)
            e.index = *made;
        if (e.again) {
            // Cleared before restarting, or every pass would cause another.
            e.again = false;
            start(folder);
        }
        Q_EMIT listed(folder);
    });
    op->start([folder, made](Job &) {
        auto index = std::make_shared<CardFolderIndex>(folder, 0);
        index->isEmpty(); // lists it here, off the UI thread
        *made = std::move(index);
    });
}
