#include "gallery/ThumbnailCache.h"

#include "cards/CardThumbnail.h"

#include <QMetaObject>

#include <limits>

namespace {
constexpr qint64 FailedCost = 1024;  // the entry itself; a failure has no picture
}

ThumbnailCache::ThumbnailCache(QSize box, qint64 budgetBytes, QObject *parent)
    : QObject(parent), m_box(box), m_budget(budgetBytes)
{
    m_worker = std::thread([this] { work(); });
}

ThumbnailCache::~ThumbnailCache()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
        m_queued.clear();
    }
    m_wake.notify_all();
    m_worker.join();
    // Results still posted to this object are discarded with it.
}

void ThumbnailCache::setBox(QSize box)
{
    if (box == m_box)
        return;
    m_box = box;
    m_boxSince = ++m_generation;
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_queued.clear();
    }
    m_entries.clear();
    m_pinned.clear();
    m_bytes = 0;
}

ThumbnailCache::State ThumbnailCache::state(const QString &path) const
{
    const auto it = m_entries.constFind(path);
    if (it != m_entries.cend())
        return it->image.isNull() ? State::Failed : State::Ready;
    std::lock_guard lock(m_mutex);
    return m_queued.contains(path) || m_undelivered.contains(path) ? State::Pending : State::Missing;
}

QImage ThumbnailCache::image(const QString &path) const
{
    return m_entries.value(path).image;
}

int ThumbnailCache::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_queue.size()) + int(m_undelivered.size());
}

qint64 ThumbnailCache::costOf(const QImage &image)
{
    return image.isNull() ? FailedCost : qint64(image.sizeInBytes());
}

qint64 ThumbnailCache::tileBytes() const
{
    return std::max<qint64>(FailedCost, qint64(m_box.width()) * m_box.height() * 4);
}

void ThumbnailCache::want(const QStringList &visible, const QStringList &ahead)
{
    m_pinned = QSet<QString>(visible.cbegin(), visible.cend());
    // The farthest of those wanted ahead is the first to go, the shown ones the last.
    const quint64 base = m_clock;
    m_clock += quint64(ahead.size() + visible.size()) + 1;
    qint64 room = m_budget;
    std::deque<Job> jobs;
    auto take = [&](const QString &path, quint64 used) {
        auto it = m_entries.find(path);
        if (it != m_entries.end()) {
            it->used = used;
            room -= costOf(it->image);
            return;
        }
        room -= tileBytes();
        jobs.push_back({path, m_box, m_generation});
    };
    for (qsizetype i = 0; i < visible.size(); ++i)
        take(visible[i], m_clock);
    for (qsizetype i = 0; i < ahead.size() && room >= tileBytes(); ++i)
        take(ahead[i], base + quint64(ahead.size() - i));
    {
        std::lock_guard lock(m_mutex);
        m_queue.clear();
        m_queued.clear();
        for (Job &j : jobs) {
            if (m_undelivered.contains(j.path))
                continue;
            m_queued.insert(j.path);
            m_queue.push_back(std::move(j));
        }
    }
    m_wake.notify_one();
}

void ThumbnailCache::forget(const QString &path)
{
    m_forgotten.insert(path, ++m_generation);
    const auto it = m_entries.find(path);
    if (it != m_entries.end()) {
        m_bytes -= costOf(it->image);
        m_entries.erase(it);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_queued.remove(path))
            std::erase_if(m_queue, [&path](const Job &j) { return j.path == path; });
    }
    Q_EMIT ready(path);  // the view shows the placeholder and asks again
}

void ThumbnailCache::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued.remove(job.path);
            m_undelivered.insert(job.path);
        }
        QImage image = CardThumbnail::fromFile(job.path, job.box);
        if (image.isNull())
            image = QImage();  // one form for "unreadable"
        QMetaObject::invokeMethod(
            this, [this, job, image = std::move(image)] { deliver(job, image); }, Qt::QueuedConnection);
    }
}

void ThumbnailCache::deliver(const Job &job, const QImage &image)
{
    {
        std::lock_guard lock(m_mutex);
        m_undelivered.remove(job.path);
    }
    const bool stale = job.box != m_box || job.generation < m_boxSince
                       || job.generation < m_forgotten.value(job.path, 0);
    if (!stale) {
        auto it = m_entries.find(job.path);
        if (it != m_entries.end())
            m_bytes -= costOf(it->image);
        m_entries.insert(job.path, Entry{image, ++m_clock});
        m_bytes += costOf(image);
        evict();
    }
    Q_EMIT ready(job.path);
}

void ThumbnailCache::evict()
{
    while (m_bytes > m_budget) {
        auto oldest = m_entries.end();
        quint64 used = std::numeric_limits<quint64>::max();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->used < used && !m_pinned.contains(it.key())) {
                used = it->used;
                oldest = it;
            }
        }
        if (oldest == m_entries.end())
            return;  // only shown cards left: they stay
        m_bytes -= costOf(oldest->image);
        m_entries.erase(oldest);
    }
}
