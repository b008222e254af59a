// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/LargeBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/mman.h>
#endif

namespace {
#ifdef Q_OS_UNIX
constexpr bool Mapping = true;
#else
constexpr bool Mapping = false;
#endif

constexpr size_t FineDiscardBelow = size_t(64) << 20;

bool isMapped(size_t granted)
{
    return Mapping && granted >= LargeBuffer::MappedFrom;
}

#ifdef Q_OS_UNIX
// Huge pages for a mapping of `bytes` (whole pages) from HugeFrom on.
void markHuge(void *p, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    if (bytes >= LargeBuffer::HugeFrom)
        madvise(p, bytes, MADV_HUGEPAGE); // refused where not allowed
#else
    Q_UNUSED(p);
    Q_UNUSED(bytes);
#endif
}

// `bytes` (whole pages) of fresh zero pages on a huge page boundary; null when none.
void *mapAligned(size_t bytes)
{
    const size_t span = bytes + LargeBuffer::HugePage;
    void *p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned
        = (start + LargeBuffer::HugePage - 1) & ~std::uintptr_t(LargeBuffer::HugePage - 1);
    const size_t head = aligned - start;
    const size_t tail = span - head - bytes;
    if (head > 0)
        munmap(p, head);
    if (tail > 0)
        munmap(reinterpret_cast<void *>(aligned + bytes), tail);
    markHuge(reinterpret_cast<void *>(aligned), bytes);
    return reinterpret_cast<void *>(aligned);
}
#endif

void *allocateGranted(size_t granted)
{
#ifdef Q_OS_UNIX
    if (isMapped(granted)) {
        if (void *p = mapAligned(granted))
            return p;
        throw std::bad_alloc();
    }
#endif
    if (void *p = std::malloc(std::max<size_t>(granted, 1)))
        return p;
    throw std::bad_alloc();
}

void freeGranted(void *p, size_t granted) noexcept
{
    if (!p)
        return;
#ifdef Q_OS_UNIX
    if (isMapped(granted)) {
        munmap(p, granted);
        return;
    }
#else
    Q_UNUSED(granted);
#endif
    std::free(p);
}

// Memory of `to` bytes (granted) holding the first `used` bytes of `p` (granted `from`); `p`
// is given back. Null when there is none (`p` then stays as it was).
void *regrow(void *p, size_t from, size_t to, size_t used) noexcept
{
#ifdef __linux__
    if (isMapped(from) && isMapped(to)) {
        // In place when the addresses after it are free, else its pages move into a new range
        // on a huge page boundary: no byte is copied and no second copy exists on the way.
        void *q = mremap(p, from, to, 0);
        if (q != MAP_FAILED) {
            if (from < LargeBuffer::HugeFrom)
                markHuge(q, to);
            return q;
        }
        void *range = mapAligned(to);
        if (!range)
            return nullptr;
        q = mremap(p, from, from, MREMAP_MAYMOVE | MREMAP_FIXED, range);
        if (q == MAP_FAILED) {
            munmap(range, to);
            return nullptr;
        }
        if (from < LargeBuffer::HugeFrom)
            markHuge(q, to); // the pages moved in keep their own marks
        return q;
    }
#endif
    if (!isMapped(from) && !isMapped(to))
        return std::realloc(p, std::max<size_t>(to, 1));
    void *q = nullptr;
    try {
        q = allocateGranted(to);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (used > 0)
        std::memcpy(q, p, used);
    freeGranted(p, from);
    return q;
}
} // namespace

size_t LargeBuffer::granted(size_t bytes)
{
    // Whole huge pages: the end of a mapping that stops inside a huge page is touched page
    // by page, and on a virtual machine a small page's first touch costs about 1.3 us, a huge
    // page's (2 MiB zeroed) about 45 us: 2 MiB touched page by page cost fourteen times as
    // much. Below HugeFrom, whole small pages: a huge page rounded up there is held whole.
    if (!Mapping || bytes < MappedFrom)
        return bytes;
    const size_t page = bytes < HugeFrom ? SmallPage : HugePage;
    return (bytes + page - 1) / page * page;
}

void *LargeBuffer::allocate(size_t bytes)
{
    return allocateGranted(granted(bytes));
}

void LargeBuffer::deallocate(void *memory, size_t bytes) noexcept
{
    freeGranted(memory, granted(bytes));
}

LargeBuffer::LargeBuffer(LargeBuffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_discarded(std::exchange(other.m_discarded, 0))
{
}

LargeBuffer &LargeBuffer::operator=(LargeBuffer &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_discarded = std::exchange(other.m_discarded, 0);
    }
    return *this;
}

void LargeBuffer::release() noexcept
{
    freeGranted(m_data, m_capacity);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_discarded = 0;
}

void LargeBuffer::discardBefore(qsizetype offset) noexcept
{
#ifdef Q_OS_UNIX
    if (!isMapped(m_capacity) || offset <= 0)
        return;
    // Whole small pages in a buffer of a short log: a huge page read in part is split and its
    // read part given back, so the reading holds a few pages it is done with, not up to a huge
    // page of them. Whole huge pages from FineDiscardBelow on: pages given back one by one cost
    // some 0.3 us each (12 ms for a log of a million records), and what is held back is then
    // less than 3% of the log.
    const size_t page = m_capacity < FineDiscardBelow ? SmallPage : HugePage;
    const size_t end = std::min(size_t(offset), size_t(m_size)) / page * page;
    if (end > m_discarded) {
        madvise(m_data + m_discarded, end - m_discarded, MADV_DONTNEED);
        m_discarded = end;
    }
#else
    Q_UNUSED(offset);
#endif
}

void LargeBuffer::discardRoom() noexcept
{
#ifdef Q_OS_UNIX
    if (!isMapped(m_capacity))
        return;
    const size_t from = (size_t(m_size) + SmallPage - 1) / SmallPage * SmallPage;
    if (from < m_capacity)
        madvise(m_data + from, m_capacity - from, MADV_DONTNEED);
#endif
}

void LargeBuffer::reserve(qsizetype capacity)
{
    if (capacity <= 0 || size_t(capacity) <= m_capacity)
        return;
    const size_t to = granted(size_t(capacity));
    if (!m_data) {
        m_data = static_cast<char *>(allocateGranted(to));
    } else {
        void *q = regrow(m_data, m_capacity, to, size_t(m_size));
        if (!q)
            throw std::bad_alloc();
        m_data = static_cast<char *>(q);
    }
    m_capacity = to;
}

void LargeBuffer::append(const char *bytes, qsizetype count)
{
    if (count <= 0)
        return;
    const size_t needed = size_t(m_size) + size_t(count);
    if (needed > m_capacity)
        reserve(qsizetype(std::max(needed, 2 * m_capacity)));
    std::memcpy(m_data + m_size, bytes, size_t(count));
    m_size += count;
}
