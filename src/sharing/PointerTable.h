#pragma once
// A hash table of objects by a key that each object carries, kept as one array of
// pointers (open addressing, linear probing): a hundred thousand library files cost a
// megabyte per lookup, where a table of nodes costs four. Equal keys may repeat.
// Hash and Equal take a key or an object: Hash(key) == Hash(object) when Equal(key, object).
#include <cstddef>
#include <cstdint>
#include <vector>

template <class T, class Hash, class Equal> class PointerTable {
public:
    void Insert(T* item) {
        if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
        std::size_t i = Home(Hash{}(item));
        while (slots_[i])
            i = (i + 1) & Mask();
        slots_[i] = item;
        ++count_;
    }

    // The item itself; its key must be the one it was inserted with.
    void Erase(const T* item) {
        if (slots_.empty()) return;
        std::size_t i = Home(Hash{}(item));
        while (slots_[i] != item) {
            if (!slots_[i]) return;
            i = (i + 1) & Mask();
        }
        slots_[i] = nullptr;
        // A table that empties (of the files waiting for their hash, say) gives its array back.
        if (--count_ == 0) return Clear();
        // Later items of the run move up into the gap when their search passes it (their
        // home is not between the gap and them), so that no search stops early at the gap.
        for (std::size_t j = (i + 1) & Mask(); slots_[j]; j = (j + 1) & Mask()) {
            const std::size_t home = Home(Hash{}(slots_[j]));
            const bool passesGap = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (!passesGap) continue;
            slots_[i] = slots_[j];
            slots_[j] = nullptr;
            i = j;
        }
    }

    // Visits the items whose key equals key until visit returns false.
    template <class Key, class Visit> void ForEachEqual(const Key& key, Visit&& visit) const {
        if (slots_.empty()) return;
        for (std::size_t i = Home(Hash{}(key)); slots_[i]; i = (i + 1) & Mask())
            if (Equal{}(key, slots_[i]) && !visit(slots_[i])) return;
    }

    // One item with that key; none when there is none.
    template <class Key> T* Find(const Key& key) const {
        T* found = nullptr;
        ForEachEqual(key, [&found](T* item) {
            found = item;
            return false;
        });
        return found;
    }

    std::size_t Count() const { return count_; }

    // Room for count items, so that inserting them moves nothing: a table that grows walks
    // every item it holds, and the items of a long load are no longer in the cache.
    void Reserve(std::size_t count) {
        if (SizeFor(count) > slots_.size()) Resize(SizeFor(count));
    }
    // Gives back the room that a Reserve took beyond what the items need.
    void Fit() {
        if (count_ == 0) return Clear();
        if (SizeFor(count_) < slots_.size()) Resize(SizeFor(count_));
    }

    // Gives the array back.
    void Clear() {
        std::vector<T*>().swap(slots_);
        count_ = 0;
        shift_ = 64;
    }

private:
    std::size_t Mask() const { return slots_.size() - 1; }
    // Fibonacci hashing: the high bits of the product spread keys that differ in low bits
    // only, such as consecutive file indexes.
    std::size_t Home(std::size_t hash) const {
        return std::size_t((uint64_t(hash) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    // The size the table reaches by growing when it holds count items.
    static std::size_t SizeFor(std::size_t count) {
        std::size_t size = 16;
        while (count * 4 > size * 3)
            size *= 2;
        return size;
    }

    void Grow() { Resize(slots_.size() < 16 ? 16 : slots_.size() * 2); }

    void Resize(std::size_t capacity) {
        std::vector<T*> old(capacity, nullptr);
        old.swap(slots_);
        shift_ = 64;
        for (std::size_t size = slots_.size(); size > 1; size /= 2)
            --shift_;
        count_ = 0;
        for (T* item : old)
            if (item) Insert(item);
    }

    std::vector<T*> slots_; // a power of two in size; none is a free slot
    std::size_t count_ = 0;
    int shift_ = 64;
};
