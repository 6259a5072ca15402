// dispatch.cpp: the dispatcher. Banner, argument echo, mode selection, option collection, one mode
// run between the start and end time lines; help, version and manual page on request.
#include "cli/dispatch.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QTime>

#include <clocale>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cli/help.h"
#include "cli/mode_table.h"
#include "core/elapsed.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/options.h"
#include "core/threads.h"

namespace {

void welcome() {
    std::printf("\nTARVEN v. %s\n", TARVEN_VERSION);
    std::printf("User guide and info: %s\n", TARVEN_GUIDE_URL);
    std::printf("Email: %s\n\n", TARVEN_CONTACT);
}

bool isHelpWord(std::string_view a) { return a == "--help" || a == "-h"; }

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
        std::printf("No mode named '%s'; 'tarven --help' lists the modes.\n", argv[2]);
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

}  // namespace

int runTarven(int argc, char** argv) {
    guardProcess();
    QCoreApplication app(argc, argv);
    // Qt adopts the user's locale; numbers and texts here are always written the C way
    std::setlocale(LC_ALL, "C");

    if (auto status = answerRequest(argc, argv)) return *status != 0 ? *status : finishStdout();

    welcome();
    for (int x = 1; x < argc; ++x) std::printf("%d  %s\n", x, argv[x]);

    std::string_view modeName;
    if (argc >= 2) {
        bool found = false;
        for (int x = 1; x + 1 < argc; ++x) {
            std::string_view a = argv[x];
            if (a == "-M" || a == "-m") {
                modeName = argv[x + 1];
                found = true;
                break;
            }
        }
        if (!found) fatal("You need to specify the mode '-M'\n\n");
    }

    const Mode* mode = findMode(modeName);
    if (mode) {
        for (int x = 1; x + 1 < argc; ++x)
            for (const Option& opt : mode->options)
                if (opt.name == argv[x]) {
                    Switches.emplace_back(argv[x]);
                    Switches.emplace_back(argv[x + 1]);
                    break;
                }
    }

    // every file named by an option, the outputs aside, is an input no output may overwrite
    if (mode)
        for (const Option& opt : mode->options)
            if (opt.arg == "FILE" && opt.name != "-out" && opt.name != "-log")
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
    return finishStdout();
}
