// dispatch.cpp: the dispatcher. Banner, argument echo, mode selection, option collection, one mode
// run between the start and end time lines; help, version and manual page on request.
#include "cli/dispatch.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTime>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/help.h"
#include "cli/mode_table.h"
#include "core/console.h"
#include "core/elapsed.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/vcf.h"
#include "core/threads.h"

namespace {

void welcome() {
    std::printf("\nTARVEN v. %s\n", TARVEN_VERSION);
    std::printf("User guide and info: %s\n", TARVEN_GUIDE_URL);
    std::printf("Email: %s\n\n", TARVEN_CONTACT);
}

bool isHelpWord(std::string_view a) { return a == "--help" || a == "-h"; }

std::string noModeMessage(std::string_view name) {
    return "No mode named '" + std::string(name) + "'; 'tarven --help' lists the modes.\n";
}

// Help requests are command lines of their own, so that no run changes its meaning: a word like
// "-h" given as an option's value (-out -h) stays that value. Returns the exit status when the
// command line was such a request.
std::optional<int> answerRequest(int argc, char** argv) {
    if (argc == 2) {
        std::string_view a = argv[1];
        if (isHelpWord(a)) {
            printHelp();
            return 0;
        }
        if (a == "--version") {
            std::printf("TARVEN v. %s\n", TARVEN_VERSION);
            return 0;
        }
        if (a == "--man") {  // the manual page, made by the build
            printManPage();
            return 0;
        }
    }
    if (argc == 4 && (std::string_view(argv[1]) == "-M" || std::string_view(argv[1]) == "-m") &&
        isHelpWord(argv[3])) {
        if (const Mode* m = findMode(argv[2])) {
            printModeHelp(*m);
            return 0;
        }
        std::fputs(noModeMessage(argv[2]).c_str(), stdout);
        return 1;
    }
    return std::nullopt;
}

void printClock(const char* label) {
    QByteArray time = QTime::currentTime().toString("hh:mm:ss").toLatin1();
    QByteArray date = QDate::currentDate().toString().toLatin1();
    std::printf("%s%s, ", label, time.constData());
    std::printf("%s\n\n", date.constData());
}

bool isMode(std::string_view a) { return a == "-M" || a == "-m"; }

const Option* findOption(const Mode& m, std::string_view name) {
    for (const Option& o : m.options)
        if (o.name == name) return &o;
    return nullptr;
}

// Option/value pairs for the mode: every argument that is one of its option names, with the
// argument after it (also where that is an option name itself).
void collectSwitches(const Mode& m, int argc, char** argv) {
    for (int x = 1; x + 1 < argc; ++x)
        if (findOption(m, argv[x])) {
            Switches.emplace_back(argv[x]);
            Switches.emplace_back(argv[x + 1]);
        }
}

void warn(const std::string& text) { std::fputs(text.c_str(), stderr); }

// A word the user meant as an option name: a '-' then a letter ("-1" and "-" are values).
bool looksLikeOption(std::string_view a) {
    return a.size() > 1 && a[0] == '-' && std::isalpha(static_cast<unsigned char>(a[1]));
}

// Arguments that look like options but are none of the mode's, where an option name stands: not
// right after -M, an option name of the mode, or such an unknown option (whose value it is).
void warnUnknownOptions(const Mode& m, int argc, char** argv) {
    bool isValue = false;
    for (int x = 1; x < argc; ++x) {
        std::string_view a = argv[x];
        if (isMode(a) || findOption(m, a)) {
            isValue = true;
            continue;
        }
        if (!isValue && looksLikeOption(a)) {
            const std::string mode(m.names[0]);
            warn("Unknown option '" + std::string(a) + "' for " + mode + ", ignored; 'tarven -M " + mode +
                 " --help' lists its options\n");
            isValue = true;
            continue;
        }
        isValue = false;
    }
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Values the mode reads as numbers or flags and that do not say what the user meant: the value
// the mode reads is the first one given. Options that are only accepted are not read.
void warnValues(const Mode& m) {
    for (const Option& o : m.options) {
        auto v = lookup(o.name);
        if (!v || v->empty() || o.help.starts_with("accepted")) continue;
        if (o.name == "-threads") continue;  // a bad count ends the run with its own message
        const std::string head = std::string(o.name) + ": '" + std::string(*v) + "' ";
        bool ok = true;
        if (o.arg == "N" || o.arg == "K") {
            parseInt(*v, ok);
            if (!ok) {
                bool isNumber;
                parseDouble(*v, isNumber);
                warn(head + (isNumber ? "is not a whole number\n" : "is not a number, read as 0\n"));
            }
        } else if (o.arg == "X") {
            parseDouble(*v, ok);
            if (!ok) warn(head + "is not a number, read as 0\n");
        } else if (o.arg == "yes" || o.arg == "no") {
            const std::string_view opposite = o.arg == "yes" ? "no" : "yes";
            if (*v == o.arg || (!o.also.empty() && *v == o.also) || equalsIgnoringCase(*v, opposite)) continue;
            const std::string_view effect = o.dflt == "off" ? "leaves it off" : o.dflt == "on" ? "leaves it on" : "is ignored";
            warn(head + std::string(effect) + "; write " + std::string(o.arg) + "\n");
        }
    }
}

bool isOutputOption(const Option& o) { return o.name == "-out" || o.name == "-qqout" || o.name == "-log"; }

// "-" as a file: standard input for one input at most, standard output for one output at most.
void refuseSharedStreams(const Mode& m) {
    const Option *in = nullptr, *out = nullptr;
    for (const Option& o : m.options) {
        if (o.arg != "FILE" || lookup(o.name) != "-") continue;
        const bool isOut = isOutputOption(o);
        const Option*& first = isOut ? out : in;
        if (first) {
            const std::string what = isOut ? "output" : "input";
            fatal("Standard " + what + " ('-') can serve one " + what + " only; " + std::string(first->name) + " and " +
                  std::string(o.name) + " both name it\n");
        }
        first = &o;
    }
}

// With an output on standard output, the console goes to standard error: the data stream stays
// clean. Descriptor 1 becomes a copy of 2, the data goes to a copy of the old 1.
void consoleToStandardError() {
    std::fflush(stdout);
    const int data = fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (data < 0 || dup2(2, 1) < 0) fatal("Cannot write to standard output: " + std::string(std::strerror(errno)) + "\n");
    setStandardOutput(data);
}

}  // namespace

int runTarven(int argc, char** argv) {
    guardProcess();
    QCoreApplication app(argc, argv);
    // Qt adopts the user's locale; numbers and texts here are always written the C way
    std::setlocale(LC_ALL, "C");

    if (auto status = answerRequest(argc, argv)) return *status != 0 ? *status : finishStdout();

    std::string_view modeName;
    bool modeGiven = false;
    for (int x = 1; x + 1 < argc; ++x)
        if (isMode(argv[x])) {
            modeName = argv[x + 1];
            modeGiven = true;
            break;
        }
    const Mode* mode = argc >= 2 && modeGiven ? findMode(modeName) : nullptr;
    if (mode) collectSwitches(*mode, argc, argv);
    // read before anything is printed, so that even the banner stays off a data stream
    const bool dataOnStdout = mode && std::any_of(mode->options.begin(), mode->options.end(), [](const Option& o) {
                                  return isOutputOption(o) && lookup(o.name) == "-";
                              });
    if (dataOnStdout) consoleToStandardError();

    welcome();
    for (int x = 1; x < argc; ++x) std::printf("%d  %s\n", x, argv[x]);

    if (argc >= 2 && !modeGiven) fatal("You need to specify the mode '-M'\n\n");
    if (argc >= 2 && !mode) fatal(noModeMessage(modeName));
    if (mode) {
        refuseSharedStreams(*mode);
        warnUnknownOptions(*mode, argc, argv);
        warnValues(*mode);
    }

    // every file named by an option, the outputs aside, is an input no output may overwrite
    if (mode)
        for (const Option& opt : mode->options)
            if (opt.arg == "FILE" && !isOutputOption(opt))
                if (auto v = lookup(opt.name)) protectInput(*v);

    QElapsedTimer clock;
    clock.start();
    printClock("\nSTART TIME: ");
    if (mode) {
        try {
            // a bad -threads value stops every mode that takes it, threaded or not, the same way
            for (const Option& opt : mode->options)
                if (opt.name == "-threads") threadCount();
            mode->run();
        } catch (const std::bad_alloc&) {
            fatalOutOfMemory();
        } catch (const std::length_error&) {
            fatalOutOfMemory();
        }
    }
    printClock("END TIME: ");
    std::fputs(elapsedLine(clock.elapsed()).c_str(), stdout);

    Switches.clear();
    resetVcfSettings();  // the next run in this process reads VCF as its own mode says
    return finishStdout();
}
