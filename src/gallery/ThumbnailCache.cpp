// SPDX-License-Identifier: GPL-3.0-or-later
#include "gallery/ThumbnailCache.h"

#include "cards/CardThumbnail.h"

#include <QFileInfo>
#include <QMetaObject>
#include <QRunnable>

#include <algorithm>
#include <limits>

namespace {
constexpr qint64 FailedCost = 1024; // the entry itself; a failure has no picture
}

// One card, decoded on the pool's thread; the result goes back to the cache's thread.
class ThumbnailCache::Decode : public QRunnable
{
public:
    Decode(ThumbnailCache *cache, const QString &path, QSize box, quint64 generation)
        : path(path)
        , box(box)
        , generation(generation)
        , m_cache(cache)
    {
        setAutoDelete(false); // the cache holds it, to take it back while it waits
    }

    void run() override
    {
        // Taken before reading: a file changed while it is read counts as changed since.
        const FileStamp stamp = FileStamp::of(path);
        QImage image = CardThumbnail::fromFile(path, box);
        if (image.isNull())
            image = QImage(); // one form for "unreadable"
        QMetaObject::invokeMethod(
            m_cache,
            [cache = m_cache, job = this, image = std::move(image), stamp] {
                cache->deliver(job, image, stamp);
            },
            Qt::QueuedConnection);
    }

    const QString path;
    const QSize box;
    const quint64 generation;

private:
    ThumbnailCache *m_cache;
};

ThumbnailCache::FileStamp ThumbnailCache::FileStamp::of(const QString &path)
{
    const QFileInfo info(path);
    FileStamp s;
    s.exists = info.exists();
    if (!s.exists)
        return s;
    s.size = info.size();
    s.modified = info.lastModified().toMSecsSinceEpoch();
    s.changed = info.metadataChangeTime().toMSecsSinceEpoch(); // permissions too
    s.readable = info.isReadable();
    return s;
}

ThumbnailCache::ThumbnailCache(QSize box, qint64 budgetBytes, QObject *parent)
    : QObject(parent)
    , m_box(box)
    , m_budget(budgetBytes)
{
    m_pool.setMaxThreadCount(1);
    fitBudget();
}

ThumbnailCache::~ThumbnailCache()
{
    m_pool.clear();
    m_pool.waitForDone();
    // Results still posted to this object are discarded with it.
}

void ThumbnailCache::setBox(QSize box)
{
    if (box == m_box)
        return;
    m_box = box;
    m_boxSince = ++m_generation;
    takeBack();
    m_cache.clear();
    m_shown.clear();
    m_failedStamps.clear();
    m_shownBytes = 0;
    m_pinned.clear();
    fitBudget();
}

const QImage *ThumbnailCache::find(const QString &path) const
{
    const auto it = m_shown.constFind(path);
    return it != m_shown.cend() ? &*it : m_cache.object(path);
}

ThumbnailCache::State ThumbnailCache::state(const QString &path) const
{
    if (const QImage *image = find(path))
        return image->isNull() ? State::Failed : State::Ready;
    return m_pending.contains(path) ? State::Pending : State::Missing;
}

QImage ThumbnailCache::image(const QString &path) const
{
    const QImage *image = find(path);
    return image ? *image : QImage();
}

int ThumbnailCache::pendingCount() const
{
    return int(m_jobs.size());
}

qint64 ThumbnailCache::costOf(const QImage &image)
{
    return image.isNull() ? FailedCost : qint64(image.sizeInBytes());
}

qint64 ThumbnailCache::tileBytes() const
{
    // An estimate for a picture not yet decoded, a full box at 4 bytes a pixel: 200 x 130 gives
    // 104000.
    return std::max<qint64>(FailedCost, qint64(m_box.width()) * m_box.height() * 4);
}

void ThumbnailCache::fitBudget()
{
    const qint64 left = std::max<qint64>(0, m_budget - m_shownBytes);
    m_cache.setMaxCost(qsizetype(std::min<qint64>(left, std::numeric_limits<qsizetype>::max())));
}

void ThumbnailCache::want(const QStringList &visible, const QStringList &ahead)
{
    m_pinned = QSet<QString>(visible.cbegin(), visible.cend());
    // No card goes while they change places; the budget is kept once they have.
    m_cache.setMaxCost(std::numeric_limits<qsizetype>::max());
    // Those shown until now were wanted last: back in the cache, they go after the others.
    for (auto it = m_shown.begin(); it != m_shown.end();) {
        if (m_pinned.contains(it.key())) {
            ++it;
            continue;
        }
        const qint64 cost = costOf(*it);
        m_shownBytes -= cost;
        m_cache.insert(it.key(), new QImage(std::move(*it)), qsizetype(cost));
        it = m_shown.erase(it);
    }
    for (const QString &path : visible) {
        if (const std::unique_ptr<QImage> image { m_cache.take(path) }) {
            m_shownBytes += costOf(*image);
            m_shown.insert(path, std::move(*image));
        }
    }

    qint64 room = m_budget;
    QStringList missing;
    for (const QString &path : visible) {
        const auto it = m_shown.constFind(path);
        if (it != m_shown.cend()) {
            room -= costOf(*it);
        } else {
            room -= tileBytes();
            missing.append(path);
        }
    }
    qsizetype reach = 0;
    for (; reach < ahead.size() && room >= tileBytes(); ++reach) {
        if (const QImage *image = find(ahead[reach])) {
            room -= costOf(*image);
        } else {
            room -= tileBytes();
            missing.append(ahead[reach]);
        }
    }
    // The farthest of those wanted ahead is the first to go: touched first, the nearest last.
    for (qsizetype i = reach; i-- > 0;)
        m_cache.object(ahead[i]);
    fitBudget();

    takeBack();
    // A card being decoded, or whose result is on its way, is not asked for again.
    const QHash<QString, int> underWay = m_pending;
    for (const QString &path : std::as_const(missing)) {
        if (!underWay.contains(path))
            hand(path);
    }
}

void ThumbnailCache::forget(const QString &path)
{
    m_forgotten.insert(path, ++m_generation);
    drop(path);
    takeBack(&path);
    Q_EMIT ready(path); // the view shows the placeholder and asks again
}

void ThumbnailCache::retryFailed()
{
    const QStringList failed = m_failedStamps.keys();
    for (const QString &path : failed) {
        const QImage *image = find(path);
        if (!image || !image->isNull()) {
            m_failedStamps.remove(path); // no longer kept as a failure
            continue;
        }
        if (!(FileStamp::of(path) == m_failedStamps.value(path)))
            forget(path);
    }
}

void ThumbnailCache::hand(const QString &path)
{
    m_jobs.push_back(std::make_unique<Decode>(this, path, m_box, m_generation));
    ++m_pending[path];
    m_pool.start(m_jobs.back().get());
}

void ThumbnailCache::takeBack(const QString *onlyPath)
{
    // Those not started come back; the one being decoded, and any whose result is on its way, stay.
    std::erase_if(m_jobs, [&](const std::unique_ptr<Decode> &job) {
        if ((onlyPath && job->path != *onlyPath) || !m_pool.tryTake(job.get()))
            return false;
        unpend(job->path);
        return true;
    });
}

void ThumbnailCache::unpend(const QString &path)
{
    const auto it = m_pending.find(path);
    if (it != m_pending.end() && --*it == 0)
        m_pending.erase(it);
}

void ThumbnailCache::deliver(Decode *job, const QImage &image, const FileStamp &stamp)
{
    const auto it
        = std::find_if(m_jobs.begin(), m_jobs.end(), [job](const auto &j) { return j.get() == job; });
    if (it == m_jobs.end())
        return;
    const std::unique_ptr<Decode> done = std::move(*it);
    m_jobs.erase(it);
    unpend(done->path);
    const bool stale = done->box != m_box || done->generation < m_boxSince
        || done->generation < m_forgotten.value(done->path, 0);
    if (!stale) {
        drop(done->path);
        if (image.isNull())
            m_failedStamps.insert(done->path, stamp);
        else
            m_failedStamps.remove(done->path);
        keep(done->path, image);
    }
    Q_EMIT ready(done->path);
}

void ThumbnailCache::keep(const QString &path, QImage image)
{
    const qint64 cost = costOf(image);
    if (m_pinned.contains(path)) {
        m_shownBytes += cost;
        m_shown.insert(path, std::move(image));
        fitBudget(); // the cards not shown make room
        return;
    }
    // Every other card in the cache is older and goes first; one that does not fit even so goes too.
    if (cost > qint64(m_cache.maxCost())) {
        m_cache.clear();
        return;
    }
    m_cache.insert(path, new QImage(std::move(image)), qsizetype(cost));
}

void ThumbnailCache::drop(const QString &path)
{
    const auto it = m_shown.find(path);
    if (it == m_shown.end()) {
        m_cache.remove(path);
        return;
    }
    m_shownBytes -= costOf(*it);
    m_shown.erase(it);
    fitBudget();
}
