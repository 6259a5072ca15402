// options.h: reading a mode's settings from Switches, flags, delimiter names, default names.
#pragma once
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Option/value pairs of the run in command-line order, filled by the dispatcher.
extern std::vector<std::string> Switches;

// Value of the first occurrence of name, if it is followed by a value.
std::optional<std::string_view> lookup(std::string_view name);

// Fixed capacities of values read by the non-empty lookup.
inline constexpr size_t kPathCap = 199;    // paths and missing-value markers
inline constexpr size_t kShortCap = 19;    // numbers, flags, delimiter names

// As lookup, but an empty value counts as not given. A value longer than cap ends the run
// with a message naming the option, so no value is ever cut short silently.
std::optional<std::string_view> lookupNonEmpty(std::string_view name, size_t cap);

// Numeric options: text that is not a number reads as 0.
long long intOption(std::optional<std::string_view> value, long long dflt);
double floatOption(std::optional<std::string_view> value, double dflt);

// A flag is on only when given with one of the accepted values.
bool flagOption(std::optional<std::string_view> value,
                std::initializer_list<std::string_view> accepted = {"yes"});

enum class DelimTable {
    Full,     // tab space comma semicolon colon bslash slash dash quote squote
    Short,    // tab space comma semicolon colon
    Swapped,  // the full names with "slash" giving the backslash and "bslash" giving "/"
};

// The delimiter a table gives for name, or nothing when the name is not in it.
std::optional<std::string> delimFromTable(std::string_view name, DelimTable table);

// The usual rule: a table name gives its character, any other value is literal text.
std::string delimOrLiteral(std::string_view value, DelimTable table);

// The rule of the modes that fall back to a tab for names not in the table.
std::string delimOrTab(std::string_view value, DelimTable table);

// Input path with ".out" appended.
std::string defaultOutName(std::string_view inName);

// The value of a required input option (standard lookup); a missing one ends the run with
// "You need to specify '<option>'.\n\n".
std::string requiredOption(std::string_view option);

// "-out" (standard lookup), or inName + ".out" with the "output name = input name + '.out'"
// notice on the console.
std::string outNameAnnounced(std::string_view inName);
