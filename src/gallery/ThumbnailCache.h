// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoded card thumbnails for the gallery, made on a worker thread of their own and kept in a
// bounded cache. The view says which cards it shows now and which it may show next; those it
// shows are decoded first and kept while shown, the others as far as the budget reaches, and
// the least recently wanted go first when the budget is full. Core class (Qt Core/Gui only);
// all calls come from the thread that owns it, results arrive there through `ready`.
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <deque>
#include <memory>

class ThumbnailCache : public QObject
{
    Q_OBJECT
public:
    // 48 MiB: about 490 thumbnails of 200 px, about 120 of 400 px.
    static constexpr qint64 DefaultBudget = qint64(48) * 1024 * 1024;

    enum class State { Missing, Pending, Ready, Failed };

    explicit ThumbnailCache(QSize box, qint64 budgetBytes = DefaultBudget, QObject *parent = nullptr);
    ~ThumbnailCache() override; // waits for the card being decoded, drops the rest

    // Thumbnails are made for one box: a new box drops every one made for the old.
    void setBox(QSize box);
    QSize box() const { return m_box; }

    // A card looked at counts as wanted just now.
    State state(const QString &path) const;
    QImage image(const QString &path) const; // null unless Ready

    // The cards shown now (decoded first, never dropped while shown) and those that may be
    // shown next, nearest first (decoded while the budget has room for them). Replaces the
    // previous wish: cards no longer wanted are not decoded.
    void want(const QStringList &visible, const QStringList &ahead);
    // The card file was written again: its thumbnail (or its failure) is gone at once.
    void forget(const QString &path);
    // Cards that could not be read and have changed since (replaced, made readable again) are
    // forgotten, so that they are decoded anew; the others keep their failure.
    void retryFailed();

    qint64 bytes() const { return qint64(m_cache.totalCost()) + m_shownBytes; }
    int count() const { return int(m_cache.size() + m_shown.size()); }
    qint64 budget() const { return m_budget; }
    int pendingCount() const; // waiting for the worker or being decoded

Q_SIGNALS:
    void ready(const QString &path); // now Ready or Failed

private:
    class Decode;
    // What a failure is remembered with: the file as it was when it could not be read.
    struct FileStamp
    {
        bool exists = false;
        bool readable = false;
        qint64 size = -1;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const FileStamp &) const = default;
        static FileStamp of(const QString &path);
    };

    const QImage *find(const QString &path) const;
    void hand(const QString &path);
    void takeBack(const QString *onlyPath = nullptr);
    void unpend(const QString &path);
    void deliver(Decode *job, const QImage &image, const FileStamp &stamp);
    void keep(const QString &path, QImage image);
    void drop(const QString &path);
    void fitBudget();
    static qint64 costOf(const QImage &image);
    qint64 tileBytes() const;

    QSize m_box;
    qint64 m_budget;
    // Every job carries the generation it was asked in; a result older than the last new box,
    // or than the last forget() of its card, is dropped.
    quint64 m_generation = 0;
    quint64 m_boxSince = 0;
    QHash<QString, quint64> m_forgotten;
    // The cards not shown now, a null image for one that could not be read; its budget is
    // what the shown ones leave.
    QCache<QString, QImage> m_cache;
    // QCache drops whatever its budget needs, so the shown ones are held apart from it.
    QHash<QString, QImage> m_shown;
    qint64 m_shownBytes = 0;
    QSet<QString> m_pinned; // shown now, whether decoded yet or not
    QHash<QString, FileStamp> m_failedStamps;

    // QThreadPool takes a job back only by its pointer: those handed to it whose result is not
    // in yet, in the order handed, and their paths.
    std::deque<std::unique_ptr<Decode>> m_jobs;
    QHash<QString, int> m_pending;
    // One thread: the cards are decoded in the order they were asked for.
    QThreadPool m_pool;
};
