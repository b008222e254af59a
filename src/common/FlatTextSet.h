// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A set of short texts held flat: the texts one after another in one array, each after its
// length, and open addressing over one array of slots that hold part of each text's hash
// beside its place. A look-up reads a slot or two and compares texts only on a matching hash
// (one more place read: the length lies before the characters); a text costs its characters
// and four bytes, never an allocation of its own. Serves sets of a million call signs or file
// names. The arrays come from LargeBuffer: a set's first fill costs a few page faults, not
// hundreds.
#include "common/LargeBuffer.h"

#include <QHashFunctions>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

template <typename Char> class FlatTextSet
{
public:
    using View = std::basic_string_view<Char>;

    // FNV-1a over the characters from a per-process seed, then a final mix of all bits.
    // (qHash with a seed is several times slower on texts of under eight characters.)
    static quint64 hash(View s) noexcept
    {
        static const quint64 seed = QHashSeed::globalSeed();
        quint64 h = 0xcbf29ce484222325ULL ^ seed;
        for (const Char c : s) {
            h ^= quint64(std::make_unsigned_t<Char>(c));
            h *= 0x100000001b3ULL;
        }
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        return h;
    }

    // Slots for `count` texts in all: they are not made anew on the way. (The texts need no
    // room made ahead: they grow without a copy, and room taken early would be memory touched
    // early, while a log being read is still held whole.)
    void reserve(size_t count)
    {
        size_t slotCount = 16;
        while (slotCount * MaxLoad < count * 10)
            slotCount *= 2;
        if (slotCount > m_slots.size())
            rehash(slotCount);
    }

    size_t size() const { return m_size; }
    size_t slotBytes() const { return m_slots.size() * sizeof(quint64); }
    bool empty() const { return m_size == 0; }

    bool contains(View text) const { return contains(text, hash(text)); }
    bool contains(View text, quint64 h) const
    {
        if (m_slots.empty())
            return false;
        const size_t mask = m_slots.size() - 1;
        const quint64 tag = h >> 32;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            const quint64 slot = m_slots[i];
            if (slot == 0)
                return false;
            if (slot >> 32 == tag && at(size_t(slot & 0xffffffffu) - 1) == text)
                return true;
        }
    }

    // Asks the processor to fetch the slot where a look-up of hash `h` begins, so that work
    // done meanwhile hides the wait for memory.
    void prefetch(quint64 h) const
    {
#if defined(__GNUC__) || defined(__clang__)
        if (!m_slots.empty())
            __builtin_prefetch(m_slots.data() + (size_t(h) & (m_slots.size() - 1)));
#else
        Q_UNUSED(h);
#endif
    }

    void insert(View text)
    {
        insert(text, hash(text));
    }
    // Adds a text that is not in the set yet. Throws std::length_error when the texts would
    // outgrow the places a slot can name (some four thousand million characters).
    void insert(View text, quint64 h)
    {
        if ((m_size + 1) * 10 > m_slots.size() * MaxLoad)
            rehash(std::max<size_t>(16, 2 * m_slots.size()));
        const size_t place = units();
        if (place + LengthUnits + text.size() >= 0xffffffffu)
            throw std::length_error("FlatTextSet");
        const quint32 length = quint32(text.size());
        m_text.append(reinterpret_cast<const char *>(&length), sizeof length);
        m_text.append(reinterpret_cast<const char *>(text.data()), qsizetype(text.size() * sizeof(Char)));
        ++m_size;
        placeIn(m_slots, h, place);
    }

private:
    size_t units() const
    {
        return size_t(m_text.size()) / sizeof(Char);
    }
    // The text whose length lies at `place` (in characters) of m_text.
    View at(size_t place) const
    {
        const char *p = m_text.data() + place * sizeof(Char);
        quint32 length;
        std::memcpy(&length, p, sizeof length);
        return View(reinterpret_cast<const Char *>(p + sizeof length), length);
    }

    template <typename T> using Array = std::vector<T, LargeAllocator<T>>;

    static void placeIn(Array<quint64> &table, quint64 h, size_t place)
    {
        const size_t mask = table.size() - 1;
        size_t i = size_t(h) & mask;
        while (table[i] != 0)
            i = (i + 1) & mask;
        table[i] = (h >> 32 << 32) | quint64(place + 1);
    }

    void rehash(size_t slotCount)
    {
        // Slots keep only half of each hash, so the texts are hashed once more here; the table
        // doubles, so that happens a few times per set at most.
        Array<quint64> table(slotCount, 0);
        for (size_t place = 0; place < units();) {
            const View text = at(place);
            placeIn(table, hash(text), place);
            place += LengthUnits + text.size();
        }
        m_slots = std::move(table);
    }

    // Slots filled at most to 8 in 10: a look-up still reads few slots (they lie side by side),
    // and a million texts take 16 MB of slots rather than 32.
    static constexpr size_t MaxLoad = 8;
    static constexpr size_t LengthUnits = sizeof(quint32) / sizeof(Char); // a text's length, as characters
    static_assert(sizeof(quint32) % sizeof(Char) == 0);
    Array<quint64> m_slots; // upper 32 bits of the hash, then the text's place + 1; 0 = empty
    // Each text's length (quint32), then its characters. A LargeBuffer grows without a copy
    // where it is mapped: a set never holds its texts twice while they grow.
    LargeBuffer m_text;
    size_t m_size = 0;
};
