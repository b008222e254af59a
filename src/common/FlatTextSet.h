#pragma once
// A set of short texts held flat: the texts one after another in one array, and open addressing
// over one array of slots that hold part of each text's hash beside its index. A look-up reads
// a slot or two and compares texts only on a matching hash; a text costs its characters and a
// few bytes, never an allocation of its own. Serves sets of a million call signs or file names.
// Large arrays come from LargeBuffer: a set's first fill costs a few page faults, not hundreds.
#include "common/LargeBuffer.h"

#include <QHashFunctions>
#include <QtGlobal>

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <vector>

template <typename Char>
class FlatTextSet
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

    void reserve(size_t count)
    {
        size_t slotCount = 16;
        while (slotCount * MaxLoad < count * 10)
            slotCount *= 2;
        if (slotCount > m_slots.size())
            rehash(slotCount);
        m_ends.reserve(count);
    }

    size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }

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

    void insert(View text) { insert(text, hash(text)); }
    // Adds a text that is not in the set yet.
    void insert(View text, quint64 h)
    {
        if ((m_ends.size() + 1) * 10 > m_slots.size() * MaxLoad)
            rehash(std::max<size_t>(16, 2 * m_slots.size()));
        m_text.insert(m_text.end(), text.begin(), text.end());
        m_ends.push_back(quint32(m_text.size()));
        place(m_slots, h, m_ends.size());
    }

private:
    View at(size_t k) const
    {
        const size_t from = k == 0 ? 0 : m_ends[k - 1];
        return View(m_text.data() + from, m_ends[k] - from);
    }

    template <typename T>
    using Array = std::vector<T, LargeAllocator<T>>;

    static void place(Array<quint64> &table, quint64 h, size_t indexPlusOne)
    {
        const size_t mask = table.size() - 1;
        size_t i = size_t(h) & mask;
        while (table[i] != 0)
            i = (i + 1) & mask;
        table[i] = (h >> 32 << 32) | quint64(indexPlusOne);
    }

    void rehash(size_t slotCount)
    {
        // Slots keep only half of each hash, so the texts are hashed once more here; the table
        // doubles, so that happens a few times per set at most.
        Array<quint64> table(slotCount, 0);
        for (size_t k = 0; k < m_ends.size(); ++k)
            place(table, hash(at(k)), k + 1);
        m_slots = std::move(table);
    }

    // Slots filled at most to 8 in 10: a look-up still reads few slots (they lie side by side),
    // and a million texts take 16 MB of slots rather than 32.
    static constexpr size_t MaxLoad = 8;
    Array<quint64> m_slots;  // upper 32 bits of the hash, then index + 1; 0 = empty
    Array<Char> m_text;
    Array<quint32> m_ends;  // where text k ends in m_text
};
