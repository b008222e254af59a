#include "gallery/ThumbnailCache.h"

#include "cards/CardThumbnail.h"

#include <QMetaObject>

#include <limits>

namespace {
constexpr qint64 FailedCost = 1024;  // the entry itself; a failure has no picture
}

ThumbnailCache::ThumbnailCache(QSize box, qint64 budgetBytes, QObject *parent)
    : QObject(parent), box_(box), budget_(budgetBytes)
{
    worker_ = std::thread([this] { work(); });
}

ThumbnailCache::~ThumbnailCache()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
        queued_.clear();
    }
    wake_.notify_all();
    worker_.join();
    // Results still posted to this object are discarded with it.
}

void ThumbnailCache::setBox(QSize box)
{
    if (box == box_)
        return;
    box_ = box;
    boxSince_ = ++generation_;
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        queued_.clear();
    }
    entries_.clear();
    pinned_.clear();
    bytes_ = 0;
}

ThumbnailCache::State ThumbnailCache::state(const QString &path) const
{
    const auto it = entries_.constFind(path);
    if (it != entries_.cend())
        return it->image.isNull() ? State::Failed : State::Ready;
    std::lock_guard lock(mutex_);
    return queued_.contains(path) || undelivered_.contains(path) ? State::Pending : State::Missing;
}

QImage ThumbnailCache::image(const QString &path) const
{
    return entries_.value(path).image;
}

int ThumbnailCache::pendingCount() const
{
    std::lock_guard lock(mutex_);
    return int(queue_.size()) + int(undelivered_.size());
}

qint64 ThumbnailCache::costOf(const QImage &image)
{
    return image.isNull() ? FailedCost : qint64(image.sizeInBytes());
}

qint64 ThumbnailCache::tileBytes() const
{
    return std::max<qint64>(FailedCost, qint64(box_.width()) * box_.height() * 4);
}

void ThumbnailCache::want(const QStringList &visible, const QStringList &ahead)
{
    pinned_ = QSet<QString>(visible.cbegin(), visible.cend());
    // The farthest of those wanted ahead is the first to go, the shown ones the last.
    const quint64 base = clock_;
    clock_ += quint64(ahead.size() + visible.size()) + 1;
    qint64 room = budget_;
    std::deque<Job> jobs;
    auto take = [&](const QString &path, quint64 used) {
        auto it = entries_.find(path);
        if (it != entries_.end()) {
            it->used = used;
            room -= costOf(it->image);
            return;
        }
        room -= tileBytes();
        jobs.push_back({path, box_, generation_});
    };
    for (qsizetype i = 0; i < visible.size(); ++i)
        take(visible[i], clock_);
    for (qsizetype i = 0; i < ahead.size() && room >= tileBytes(); ++i)
        take(ahead[i], base + quint64(ahead.size() - i));
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        queued_.clear();
        for (Job &j : jobs) {
            if (undelivered_.contains(j.path))
                continue;
            queued_.insert(j.path);
            queue_.push_back(std::move(j));
        }
    }
    wake_.notify_one();
}

void ThumbnailCache::forget(const QString &path)
{
    forgotten_.insert(path, ++generation_);
    const auto it = entries_.find(path);
    if (it != entries_.end()) {
        bytes_ -= costOf(it->image);
        entries_.erase(it);
    }
    {
        std::lock_guard lock(mutex_);
        if (queued_.remove(path))
            std::erase_if(queue_, [&path](const Job &j) { return j.path == path; });
    }
    Q_EMIT ready(path);  // the view shows the placeholder and asks again
}

void ThumbnailCache::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (stop_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            queued_.remove(job.path);
            undelivered_.insert(job.path);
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
        std::lock_guard lock(mutex_);
        undelivered_.remove(job.path);
    }
    const bool stale = job.box != box_ || job.generation < boxSince_
                       || job.generation < forgotten_.value(job.path, 0);
    if (!stale) {
        auto it = entries_.find(job.path);
        if (it != entries_.end())
            bytes_ -= costOf(it->image);
        entries_.insert(job.path, Entry{image, ++clock_});
        bytes_ += costOf(image);
        evict();
    }
    Q_EMIT ready(job.path);
}

void ThumbnailCache::evict()
{
    while (bytes_ > budget_) {
        auto oldest = entries_.end();
        quint64 used = std::numeric_limits<quint64>::max();
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->used < used && !pinned_.contains(it.key())) {
                used = it->used;
                oldest = it;
            }
        }
        if (oldest == entries_.end())
            return;  // only shown cards left: they stay
        bytes_ -= costOf(oldest->image);
        entries_.erase(oldest);
    }
}
