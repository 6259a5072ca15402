// options.cpp: option lookup and the delimiter tables shared by every mode.
#include "core/options.h"

#include <cstdio>

#include "core/fatal.h"
#include "core/numbers.h"
#include "core/table.h"

// Finds option values in one shared list of strings and turns them into numbers, flags, delimiters
// and output names. Each search scans Switches afresh and returns a view into its strings, so the
// list must be filled first and left unchanged while such a view is in use. The converters take
// the optional a search returns, which keeps an absent option distinct from an empty one.
std::vector<std::string> Switches;

std::optional<std::string_view> lookup(std::string_view name) {
    // Comparing i + 1 with the size keeps an empty list from wrapping round, as size() - 1 would.
    for (size_t i = 0; i + 1 < Switches.size(); ++i)
        if (Switches[i] == name) return std::string_view(Switches[i + 1]);
    // a name found only as the very last entry has no value
    return std::nullopt;
}

std::optional<std::string_view> lookupNonEmpty(std::string_view name, size_t cap) {
    auto v = lookup(name);
    if (!v || v->empty()) return std::nullopt;
    if (v->size() > cap) {
        fatal("Value of '" + std::string(name) + "' is too long (at most " + std::to_string(cap) +
              " characters)\n");
    }
    return v;
}

long long intOption(std::optional<std::string_view> value, long long dflt) {
    // Only an absent option gives dflt: with dflt 5, the text "abc" still gives 0.
    return value ? parseInt(*value) : dflt;
}

double floatOption(std::optional<std::string_view> value, double dflt) {
    return value ? parseDouble(*value) : dflt;
}

bool flagOption(std::optional<std::string_view> value, std::initializer_list<std::string_view> accepted) {
    if (!value) return false;
    for (auto a : accepted)
        if (*value == a) return true;
    return false;
}

namespace {
struct DelimName {
    std::string_view name;
    std::string_view delim;
};
constexpr DelimName kShort[] = {
    {"tab", "\t"}, {"space", " "}, {"comma", ","}, {"semicolon", ";"}, {"colon", ":"}};
constexpr DelimName kFullExtra[] = {
    {"bslash", "\\"}, {"slash", "/"}, {"dash", "-"}, {"quote", "\""}, {"squote", "'"}};

constexpr std::string_view kDefaultOutName = "output name = input name + '.out'\n";
}  // namespace

std::optional<std::string> delimFromTable(std::string_view name, DelimTable table) {
    for (const auto& d : kShort)
        if (name == d.name) return std::string(d.delim);
    // Under Short, "slash" is no table name, so delimOrLiteral keeps those five letters and
    // delimOrTab gives a tab.
    if (table == DelimTable::Short) return std::nullopt;
    for (const auto& d : kFullExtra) {
        if (name != d.name) continue;
        // Only these two names trade places; "dash", "quote" and "squote" fall through to their
        // table entry.
        if (table == DelimTable::Swapped) {
            if (name == "slash") return std::string("\\");
            if (name == "bslash") return std::string("/");
        }
        return std::string(d.delim);
    }
    return std::nullopt;
}

std::string delimOrLiteral(std::string_view value, DelimTable table) {
    auto d = delimFromTable(value, table);
    return d ? *d : std::string(value);
}

std::string delimOrTab(std::string_view value, DelimTable table) {
    auto d = delimFromTable(value, table);
    return d ? *d : std::string("\t");
}

std::string defaultOutName(std::string_view inName) {
    return derivedName(inName, ".out");
}

std::string requiredOption(std::string_view option) {
    auto v = lookup(option);
    // The dereference below relies on needOption not returning. An empty value counts as given
    // here.
    if (!v) needOption(option);
    return std::string(*v);
}

std::string outNameAnnounced(std::string_view inName) {
    if (auto out = lookup("-out")) return std::string(*out);
    // fputs needs a terminating null, which data() has here because the view spans a whole string
    // literal.
    std::fputs(kDefaultOutName.data(), stdout);
    return defaultOutName(inName);
}
