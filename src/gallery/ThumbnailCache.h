#pragma once
// Decoded card thumbnails for the gallery, made on a worker thread of their own and kept in a
// bounded cache. The view says which cards it shows now and which it may show next; those it
// shows are decoded first and kept while shown, the others as far as the budget reaches, and
// the least recently wanted go first when the budget is full. Core class (Qt Core/Gui only);
// all calls come from the thread that owns it, results arrive there through `ready`.
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

class ThumbnailCache : public QObject
{
    Q_OBJECT
public:
    // 48 MiB: about 490 thumbnails of 200 px, about 120 of 400 px.
    static constexpr qint64 DefaultBudget = qint64(48) * 1024 * 1024;

    enum class State { Missing, Pending, Ready, Failed };

    explicit ThumbnailCache(QSize box, qint64 budgetBytes = DefaultBudget, QObject *parent = nullptr);
    ~ThumbnailCache() override;  // waits for the card being decoded, drops the rest

    // Thumbnails are made for one box: a new box drops every one made for the old.
    void setBox(QSize box);
    QSize box() const { return m_box; }

    State state(const QString &path) const;
    QImage image(const QString &path) const;  // null unless Ready

    // The cards shown now (decoded first, never dropped while shown) and those that may be
    // shown next, nearest first (decoded while the budget has room for them). Replaces the
    // previous wish: cards no longer wanted are not decoded.
    void want(const QStringList &visible, const QStringList &ahead);
    // The card file was written again: its thumbnail (or its failure) is gone at once.
    void forget(const QString &path);

    qint64 bytes() const { return m_bytes; }
    int count() const { return int(m_entries.size()); }
    qint64 budget() const { return m_budget; }
    int pendingCount() const;  // waiting for the worker or being decoded

Q_SIGNALS:
    void ready(const QString &path);  // now Ready or Failed

private:
    struct Entry
    {
        QImage image;  // null when the card could not be read
        quint64 used = 0;
    };
    struct Job
    {
        QString path;
        QSize box;
        quint64 generation = 0;
    };

    void work();
    void deliver(const Job &job, const QImage &image);
    void evict();
    static qint64 costOf(const QImage &image);
    qint64 tileBytes() const;

    QSize m_box;
    qint64 m_budget;
    qint64 m_bytes = 0;
    quint64 m_clock = 0;
    // Every job carries the generation it was asked in; a result older than the last new box,
    // or than the last forget() of its card, is dropped.
    quint64 m_generation = 0;
    quint64 m_boxSince = 0;
    QHash<QString, quint64> m_forgotten;
    QHash<QString, Entry> m_entries;
    QSet<QString> m_pinned;    // shown now

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;   // guarded by m_mutex
    QSet<QString> m_queued;    // guarded by m_mutex: the paths in m_queue
    QSet<QString> m_undelivered;  // guarded by m_mutex: taken by the worker, result not yet delivered
    bool m_stop = false;       // guarded by m_mutex
    std::thread m_worker;
};
