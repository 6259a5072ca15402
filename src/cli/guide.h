// guide.h: the texts the help and the manual page share beyond the mode table: example commands,
// the output files of every mode and what the p-values are. Help renders them as plain text, the
// manual page as roff, so the two never say different things.
#pragma once
#include <span>
#include <string_view>

// A command line that runs as shown from the source folder, and what it does.
struct Example {
    std::string_view what;
    std::string_view command;
};

// One file a mode writes: where its name comes from and what it holds.
struct OutputFile {
    std::string_view mode;  // the mode's first name
    std::string_view name;  // "-out", or how the name is made from it
    std::string_view text;
};

std::span<const Example> examples();
std::span<const OutputFile> outputFiles();

// Paragraphs on standard streams and pipes, on the p-values of the scans and on VCF and BCF input.
extern const std::string_view kStreamsNote;
extern const std::string_view kPValueNote;
extern const std::string_view kVcfNote;
