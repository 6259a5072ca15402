// idindex.h: dense numbers for the identifier texts of a pair table, in order of first appearance,
// so that the relatedness modes work on small integers instead of comparing strings; and a set of
// identifier pairs. Both are flat open-addressing tables: a pair table of a million lines makes two
// million lookups, and node-based hash maps spend most of that time on cache misses.
#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatal.h"

namespace relate {

class IdIndex {
public:
    // The number of text; a text not seen before gets the next number.
    uint32_t intern(std::string_view text) {
        if (2 * (size() + 1) > slots_.size()) grow();
        const uint64_t h = hashText(text);
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            const uint64_t s = slots_[i];
            if (s == 0) {
                if (size() >= kMaxNumbers) fatal("Too many distinct identifiers\n");
                auto n = uint32_t(size());
                arena_.append(text);
                start_.push_back(arena_.size());
                slots_[i] = (h & kHashBits) | (uint64_t(n) + 1);
                return n;
            }
            if ((s & kHashBits) == (h & kHashBits) && name(uint32_t(s - 1)) == text) return uint32_t(s - 1);
        }
    }

    // The number of text if it was interned.
    std::optional<uint32_t> find(std::string_view text) const {
        if (slots_.empty()) return std::nullopt;
        const uint64_t h = hashText(text);
        for (size_t i = h & mask_;; i = (i + 1) & mask_) {
            const uint64_t s = slots_[i];
            if (s == 0) return std::nullopt;
            if ((s & kHashBits) == (h & kHashBits) && name(uint32_t(s - 1)) == text) return uint32_t(s - 1);
        }
    }

    // Valid until the next intern().
    std::string_view name(uint32_t n) const {
        return std::string_view(arena_).substr(start_[n], start_[n + 1] - start_[n]);
    }
    size_t size() const { return start_.size() - 1; }

    static uint64_t hashText(std::string_view s) {
        uint64_t h = 0x9e3779b97f4a7c15ull ^ s.size();
        const char* p = s.data();
        size_t n = s.size();
        for (; n >= 8; p += 8, n -= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
            h ^= h >> 31;
        }
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        return mix(h ^ w);
    }
    static uint64_t mix(uint64_t h) {
        h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
        h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
        return h ^ (h >> 31);
    }

private:
    // A slot holds the high half of the text's hash and the number + 1; 0 marks an empty slot.
    static constexpr uint64_t kHashBits = 0xffffffff00000000ull;
    static constexpr size_t kMaxNumbers = 0xfffffffe;  // number + 1 must fit the low half

    void grow() {
        std::vector<uint64_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
        mask_ = slots_.size() - 1;
        for (uint64_t s : old) {
            if (s == 0) continue;
            size_t i = hashText(name(uint32_t(s - 1))) & mask_;
            while (slots_[i] != 0) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::string arena_;                 // all texts back to back
    std::vector<size_t> start_{0};      // text n is arena_[start_[n], start_[n + 1])
    std::vector<uint64_t> slots_;
    size_t mask_ = 0;
};

// A set of (first, second) identifier-number pairs.
class PairSet {
public:
    // Adds the pair; false when it was already there.
    bool insert(uint32_t first, uint32_t second) {
        if (2 * (size_ + 1) > slots_.size()) grow();
        const uint64_t key = (uint64_t(first) << 32 | second) + 1;  // never 0, the empty mark
        for (size_t i = IdIndex::mix(key) & mask_;; i = (i + 1) & mask_) {
            if (slots_[i] == key) return false;
            if (slots_[i] == 0) {
                slots_[i] = key;
                ++size_;
                return true;
            }
        }
    }

private:
    void grow() {
        std::vector<uint64_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
        mask_ = slots_.size() - 1;
        for (uint64_t key : old) {
            if (key == 0) continue;
            size_t i = IdIndex::mix(key) & mask_;
            while (slots_[i] != 0) i = (i + 1) & mask_;
            slots_[i] = key;
        }
    }

    std::vector<uint64_t> slots_;
    size_t mask_ = 0, size_ = 0;
};

}  // namespace relate
