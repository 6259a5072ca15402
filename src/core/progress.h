// progress.h: a progress line on standard error while the main input is read.
#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// One line "name: 1.20 GB of 4.51 GB (26%), 151 MB/s, 0:22 left", redrawn in place at most a few
// times per second and first after a second of reading, so short runs never show it. The
// process's meter (progressMeter()) draws only when standard error is a terminal; it never
// writes to standard output or to a file. InputFile feeds it with the main input, the largest
// open input file, and erases the line when that file reaches its end, rewinds or closes.
class ProgressMeter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirstDelay{1000};
    static constexpr std::chrono::milliseconds kInterval{250};

    ProgressMeter(bool enabled, std::FILE* sink) : enabled_(enabled), sink_(sink) {}
    bool enabled() const { return enabled_; }

    // The reader `who` has taken done of total bytes (total 0: unknown) of its file in its
    // pass-th pass over it. Draws when the throttle allows.
    void update(const void* who, std::string_view name, uint64_t done, uint64_t total, unsigned pass,
                Clock::time_point now);
    // Erases the line if it is drawn, for any reader or (who given) only for that reader.
    void clear(const void* who = nullptr);
    bool drawn() const { return drawn_; }

private:
    bool enabled_;
    std::FILE* sink_;
    const void* who_ = nullptr;
    unsigned pass_ = 0;
    Clock::time_point whoStart_, passStart_, lastDraw_;
    uint64_t passStartDone_ = 0;
    bool drawn_ = false;
};

// The text of one line: name, bytes done (of total), rate and time left from the bytes of this
// pass read in seconds (rate and time left only when seconds > 0).
std::string progressText(std::string_view name, uint64_t done, uint64_t total, unsigned pass,
                         uint64_t passBytes, double seconds);

// The meter on standard error, enabled when standard error is a terminal.
ProgressMeter& progressMeter();
