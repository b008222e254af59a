// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Memory for large buffers that are filled once and then read through: a received log, the
// rows and texts of a large grid, the sets of an import. From 1 MiB on, such memory is a
// mapping of its own on POSIX systems, on a 2 MiB boundary; from 8 MiB on it is whole huge
// pages (2 MiB), marked for huge pages where the system allows it (quietly as usual pages where
// it does not): the first touch of a 19 MB log then costs about ten page faults instead of some
// 4,750, each of which takes microseconds on a virtual machine. Below 8 MiB the pages are the
// usual ones: a huge page is resident whole once touched, and an import of a small log holds a
// dozen such arrays, each a part of a huge page or two. A mapping grows without a copy on Linux
// (its pages are moved, not copied), so a body of unknown length is never held twice while it
// grows. Smaller buffers, and every buffer on other systems, are plain heap memory.
#include <QByteArrayView>
#include <QtGlobal>

#include <cstddef>

class LargeBuffer
{
public:
    LargeBuffer() noexcept = default;
    LargeBuffer(LargeBuffer &&other) noexcept;
    LargeBuffer &operator=(LargeBuffer &&other) noexcept;
    LargeBuffer(const LargeBuffer &) = delete;
    LargeBuffer &operator=(const LargeBuffer &) = delete;
    ~LargeBuffer() { release(); }

    char *data() { return m_data; }
    const char *data() const { return m_data; }
    qsizetype size() const { return m_size; }
    qsizetype capacity() const { return qsizetype(m_capacity); }
    bool isEmpty() const { return m_size == 0; }
    QByteArrayView view() const { return { m_data, m_size }; }

    // Room for `capacity` bytes in all; the bytes so far are kept. Throws std::bad_alloc (the
    // buffer is then as it was).
    void reserve(qsizetype capacity);
    // The bytes added at the end, the room grown when needed (at least doubled). Throws
    // std::bad_alloc (the buffer is then as it was).
    void append(const char *bytes, qsizetype count);
    // Gives the memory back; the buffer is empty.
    void release() noexcept;
    // The bytes before `offset` are not read again (a log read from front to end): the whole
    // pages among them go back to the system, their bytes lost (small pages in a buffer of
    // under 64 MiB, huge ones in a larger one). Only for mapped memory; elsewhere nothing
    // changes.
    void discardBefore(qsizetype offset) noexcept;
    // The room after the bytes is not needed any more (a body that arrived whole): its whole
    // small pages go back to the system, so that the end of the last huge page is not held.
    // Only for mapped memory; the buffer may still grow (the room comes back as new pages).
    void discardRoom() noexcept;

    // The same memory for other holders (containers, blocks of a table). `bytes` of 1 MiB and
    // more are rounded up as granted() tells; deallocate() needs the size that was asked for.
    // Throws std::bad_alloc.
    static void *allocate(size_t bytes);
    static void deallocate(void *memory, size_t bytes) noexcept;
    static size_t granted(size_t bytes);

    static constexpr size_t HugePage = size_t(2) << 20;
    static constexpr size_t SmallPage = 4096;
    static constexpr size_t MappedFrom = size_t(1) << 20;
    static constexpr size_t HugeFrom = size_t(8) << 20;

private:
    char *m_data = nullptr;
    qsizetype m_size = 0;
    size_t m_capacity = 0; // as granted
    size_t m_discarded = 0; // bytes at the front given back by discardBefore()
};

// An allocator for standard containers that takes its memory from LargeBuffer: a large array
// (a flat set's slots or texts) then costs a few faults when it is first written.
template <typename T> struct LargeAllocator
{
    using value_type = T;
    LargeAllocator() noexcept = default;
    template <typename U> LargeAllocator(const LargeAllocator<U> &) noexcept { }
    T *allocate(size_t n) { return static_cast<T *>(LargeBuffer::allocate(n * sizeof(T))); }
    void deallocate(T *p, size_t n) noexcept { LargeBuffer::deallocate(p, n * sizeof(T)); }
    template <typename U> bool operator==(const LargeAllocator<U> &) const noexcept { return true; }
};
