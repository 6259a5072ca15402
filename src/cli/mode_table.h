// mode_table.h: the modes of the program, each with its names, entry, summary and options. The
// dispatcher selects and runs a mode by it; help, the manual page and the option collector
// read the same rows.
#pragma once
#include <span>
#include <string_view>
#include <vector>


// One option of a mode: its name as typed, a word for its value, its default and a line of help.
// An empty default is not shown; "required" marks an option the mode cannot run without. The
// word tells the dispatcher how the value is read: N and K whole numbers, X a number, FILE a
// file ("-" a standard stream), and "yes" (or "no") a flag that this value turns on (or off),
// also under the spelling in also.
struct Option {
    std::string_view name;
    std::string_view arg;
    std::string_view dflt;
    std::string_view help;
    std::string_view also = {};
};

struct Mode {
    std::vector<std::string_view> names;  // every name that selects the mode
    void (*run)();                        // entry: no arguments, no result
    std::string_view summary;             // what the mode does, in one line
    std::vector<Option> options;          // options collected for this mode, in test order
};

// Marks an option's default as "the mode cannot run without it".
inline constexpr std::string_view kRequired = "required";

// Every mode, in the order help lists them.
std::span<const Mode> modeTable();
// The mode one of whose names is exactly name, or none.
const Mode* findMode(std::string_view name);
