// idindex.h: dense numbers for the identifier texts of a pair table, in order of first appearance,
// so that the relatedness modes work on small integers instead of comparing strings.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class IdIndex {
public:
    // The number of text; a text not seen before gets the next number.
    uint32_t intern(std::string_view text) {
        auto it = numbers_.find(text);
        if (it != numbers_.end()) return it->second;
        names_.emplace_back(text);
        auto n = uint32_t(names_.size() - 1);
        numbers_.emplace(names_.back(), n);
        return n;
    }

    // The number of text if it was interned.
    std::optional<uint32_t> find(std::string_view text) const {
        auto it = numbers_.find(text);
        if (it == numbers_.end()) return std::nullopt;
        return it->second;
    }

    const std::string& name(uint32_t n) const { return names_[n]; }
    size_t size() const { return names_.size(); }

private:
    std::deque<std::string> names_;  // a deque never moves its elements: the map's keys view them
    std::unordered_map<std::string_view, uint32_t> numbers_;
};
