// progress.cpp: the throttled progress line of the main input on standard error.
#include "core/progress.h"

#include <unistd.h>

namespace {
// Decimal units, as disk sizes are given: 1 MB = 10^6 bytes.
std::string sizeText(uint64_t bytes) {
    char buf[32];
    if (bytes < 1000000000)
        std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / 1e6);
    else
        std::snprintf(buf, sizeof buf, "%.2f GB", double(bytes) / 1e9);
    return buf;
}

std::string durationText(double seconds) {
    long long s = seconds < 0 ? 0 : (long long)(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}
}  // namespace

std::string progressText(std::string_view name, uint64_t done, uint64_t total, unsigned pass,
                         uint64_t passBytes, double seconds) {
    std::string text(name);
    if (pass > 1) text += ", pass " + std::to_string(pass);
    text += ": " + sizeText(done);
    if (total > 0) {
        if (done > total) done = total;  // a file that grows while it is read
        text += " of " + sizeText(total) + " (" + std::to_string(done * 100 / total) + "%)";
    }
    if (seconds > 0) {
        double rate = double(passBytes) / seconds;
        char buf[32];
        std::snprintf(buf, sizeof buf, rate < 10e6 ? "%.1f MB/s" : "%.0f MB/s", rate / 1e6);
        text += ", ";
        text += buf;
        if (total > 0 && rate > 0) text += ", " + durationText(double(total - done) / rate) + " left";
    }
    return text;
}

void ProgressMeter::update(const void* who, std::string_view name, uint64_t done, uint64_t total, unsigned pass,
                           Clock::time_point now) {
    if (!enabled_) return;
    if (who != who_) {
        who_ = who;
        whoStart_ = now;
        pass_ = 0;
    }
    if (pass != pass_) {
        pass_ = pass;
        passStart_ = now;
        passStartDone_ = done;
    }
    if (now - whoStart_ < kFirstDelay || now - passStart_ < kInterval) return;
    if (drawn_ && now - lastDraw_ < kInterval) return;
    lastDraw_ = now;
    // the base name is enough to tell the inputs apart, and keeps the line short
    size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    double seconds = std::chrono::duration<double>(now - passStart_).count();
    std::string line(1, '\r');
    line += progressText(name, done, total, pass, done - passStartDone_, seconds);
    line += "\033[K";
    std::fflush(stdout);  // what a mode printed comes before the line, where both share the terminal
    std::fputs(line.c_str(), sink_);
    std::fflush(sink_);
    drawn_ = true;
}

void ProgressMeter::clear(const void* who) {
    if (!drawn_ || (who && who != who_)) return;
    std::fputs("\r\033[K", sink_);
    std::fflush(sink_);
    drawn_ = false;
}

ProgressMeter& progressMeter() {
    static ProgressMeter meter(isatty(STDERR_FILENO) == 1, stderr);
    return meter;
}
