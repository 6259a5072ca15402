// family, relout5 and relout6 against the straightforward versions of relate_reference.cpp on many
// random small tables: console text, output file and statistics line must agree byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "core/options.h"
#include "modes.h"
#include "relate_reference.h"
#include "modes.h"
#include "modes.h"

using namespace relate;

namespace {
// Thousands of runs each take and give back the megabyte buffers of the reader and writers; keeping
// freed memory in the heap spares the page faults of fetching it again.
const bool kKeepHeap = mallopt(M_MMAP_THRESHOLD, 64 << 20) && mallopt(M_TRIM_THRESHOLD, 256 << 20);

// Each test makes one such directory and uses it for all its seeds, so files of an earlier seed
// are still there unless a case removes or overwrites them. The destructor deletes the directory
// with everything in it.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char name[] = "/tmp/tarven_relate_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& f) const { return path + "/" + f; }
};

// A file that cannot be opened gives an empty string rather than an error; familyCase relies on
// this when no statistics file was written.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes it,
    // so the mode that runs next reads the complete text.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a mode in this process with the given Switches, standard output going to a file.
std::string runCaptured(void (*mode)(), std::vector<std::string> switches, const std::string& consolePath) {
    // The modes take no arguments: their only input from here is the global Switches, which has to
    // be set before the call and is emptied afterwards so that nothing carries over to the next
    // case.
    Switches = std::move(switches);
    // Text still in the stdio buffer would otherwise be flushed after the redirection and end up
    // in the console file.
    std::fflush(stdout);
    // The duplicate keeps the real standard output open while descriptor 1 points to the file.
    int saved = dup(1);
    int fd = open(consolePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    close(fd);
    mode();
    // This flush has to come before descriptor 1 is restored; otherwise the end of the mode's text
    // would go to the real standard output and be missing from the result.
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    Switches.clear();
    return slurp(consolePath);
}

// Numbers come from the engine by plain modulo, not through a standard distribution, whose
// algorithm differs between libraries. A seed therefore gives the same draws everywhere. The
// argument of below must not be 0, and pick needs a vector that is not empty.
struct Rng {
    std::mt19937_64 gen;
    explicit Rng(uint64_t seed) : gen(seed) {}
    size_t below(size_t n) { return size_t(gen() % n); }
    bool chance(size_t oneIn) { return below(oneIn) == 0; }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
};

struct Table {
    std::string text;
    std::vector<std::string> a, b, value;  // the data lines
};

// Pair lines over a few identifiers, with self pairs, repeats in both orders, empty lines.
Table pairTable(Rng& r, const std::vector<std::string>& names, const std::vector<std::string>& values,
                const std::string& delim, size_t nLines) {
    Table t;
    for (size_t i = 0; i < nLines; ++i) {
        // Empty lines go into the text only; a, b and value hold just the data lines.
        if (r.chance(12)) t.text += "\n";
        // One time in eight y copies x; the independent pick can hit the same name as well, so
        // self pairs are somewhat more frequent than that.
        std::string x = r.pick(names), y = r.chance(8) ? x : r.pick(names);
        // A repeat still draws its own value below, so the same pair can occur with different
        // values, in either order.
        if (!t.a.empty() && r.chance(6)) {  // a repeat, maybe turned round
            size_t k = r.below(t.a.size());
            x = t.a[k];
            y = t.b[k];
            if (r.chance(2)) std::swap(x, y);
        }
        const std::string& v = r.pick(values);
        t.a.push_back(x);
        t.b.push_back(y);
        t.value.push_back(v);
        t.text += x + delim + y + delim + v + "\n";
    }
    return t;
}

struct DelimChoice {
    std::string name, text;
};
// Tab is listed twice and so gets half of the draws. The name is what -delim receives, the text is
// what separates the fields in the files.
const std::vector<DelimChoice> kDelims = {{"tab", "\t"}, {"tab", "\t"}, {"comma", ","}, {"slash", "\\"}};

std::vector<std::string> someNames(Rng& r, bool withNa) {
    static const std::vector<std::string> pool = {"i1", "i2", "i3", "i4", "i5", "i6", "i7", "i8", "i9",
                                                  "i10", "10", "9", "A", "a", "B", "id_11"};
    std::vector<std::string> names;
    size_t n = 2 + r.below(9);
    // Steps of 7 through the 16 names, shifted by 0 to 2, can meet: i = 0 with shift 0 and i = 2
    // with shift 2 (16 % 16) both give "i1". Such a name is simply drawn more often.
    for (size_t i = 0; i < n; ++i) names.push_back(pool[(i * 7 + r.below(3)) % pool.size()]);
    if (withNa && r.chance(4)) names[r.below(names.size())] = "NA";
    return names;
}

const std::vector<std::string> kPlainValues = {"0.5", "0.25", "0.3", "1",    "0.75", "0",   "-0.2",
                                               "-0.5", "0.1", "2",   "abc", "0.125", "1.5", "0.3"};
// Values whose sums depend on the order of addition, and infinities
const std::vector<std::string> kRoughValues = {"1e16", "1", "-1e16", "0.1", "3e-5", "inf", "-inf", "0.3", "nan"};

void compare(const RunText& want, const std::string& console, const std::string& outPath, uint64_t seed) {
    EXPECT_EQ(console, want.console) << "seed " << seed;
    EXPECT_EQ(std::filesystem::exists(outPath), want.outWritten) << "seed " << seed;
    if (want.outWritten) {
        EXPECT_EQ(slurp(outPath), want.out) << "seed " << seed;
    }
}

void reloutCase(const TempDir& dir, uint64_t seed, bool marking) {
    // All choices of a case come from this one generator, so a reported seed rebuilds the case
    // exactly. Adding, removing or reordering a draw changes the later choices of every seed.
    Rng r(seed);
    // Whether the output file exists is part of the comparison, so one left by the previous seed
    // would spoil the result.
    std::filesystem::remove(dir / "out.txt");
    std::filesystem::remove(dir / "weights.txt");
    const bool rough = r.chance(4);
    const auto& dl = r.pick(kDelims);
    const auto names = someNames(r, true);
    Table t = pairTable(r, names, rough ? kRoughValues : kPlainValues, dl.text, 1 + r.below(30));
    const bool header = r.chance(4);
    std::string text = (header ? std::string("first") + dl.text + "second" + dl.text + "value\n" : "") + t.text;
    if (r.chance(6)) text += "short" + dl.text + "line\n";
    text += "i1" + dl.text + "i2" + dl.text + "9\n";  // a pair above every limit: never "Nothing to remove!"
    spit(dir / "pairs.txt", text);

    ReloutArgs a;
    a.file = dir / "pairs.txt";
    a.marking = marking;
    a.header = header;
    a.delim = dl.text;
    const std::vector<std::string> limits = rough ? std::vector<std::string>{"-inf", "0", "0.2", "-1e20"}
                                                  : std::vector<std::string>{"-1", "0", "0.2", "0.3", "0.5"};
    const std::string limitText = r.pick(limits);
    double limit = parseDouble(limitText);
    // The mode gets the limit as drawn, the reference gets it clamped: with "-1" relout5 has to
    // behave as with 0, while relout6 keeps -1.
    if (!marking && limit < 0) limit = 0;
    a.limit = float(limit);
    a.mode = static_cast<long long>(r.below(3));
    a.pidsize = marking ? 1 : static_cast<long long>(1 + r.below(4));
    // The reference sees zero and not given alike, as pdefaultMean false, so a missing -pdefault
    // has to act like zero.
    const size_t pdefaultKind = r.below(3);  // mean, zero, not given
    a.pdefaultMean = pdefaultKind == 0;

    std::vector<std::string> sw = {"-file", a.file, "-out", dir / "out.txt", "-limit", limitText,
                                   "-mode", std::to_string(a.mode), "-delim", dl.name, "-header", header ? "yes" : "no"};
    if (!marking) sw.insert(sw.end(), {"-pidsize", std::to_string(a.pidsize)});
    if (pdefaultKind < 2) sw.insert(sw.end(), {"-pdefault", pdefaultKind == 0 ? "mean" : "zero"});
    // In the other half of the cases pfile stays empty, which tells the reference that there is no
    // weight file.
    if (r.chance(2)) {
        static const std::vector<std::string> weights = {"0", "1", "2", "0.5", "1e7", "nan", "3", "0.5"};
        std::string w;
        size_t n = r.below(8);
        for (size_t i = 0; i < n; ++i) {
            // "zz" occurs in no pair table, so its weight belongs to an identifier the pairs do
            // not have.
            std::string id = r.chance(5) ? "zz" : r.pick(names);
            w += id + dl.text + r.pick(weights) + "\n";
            if (r.chance(10)) w += "\n";
            // A line with an identifier but no weight field.
            if (r.chance(12)) w += id + "\n";
        }
        spit(dir / "weights.txt", w);
        a.pfile = dir / "weights.txt";
        sw.insert(sw.end(), {"-pfile", a.pfile});
    }

    const std::string console = runCaptured(marking ? relout6 : relout5, sw, dir / "console.txt");
    compare(naiveRelout(a), console, dir / "out.txt", seed);
}

void familyCase(const TempDir& dir, uint64_t seed) {
    Rng r(seed);
    // Both possible output names are cleared, each with its statistics file: a line is appended
    // there, so an old file would add the lines of earlier seeds.
    for (const char* f : {"fam.out", "fam.out.stats", "pairs.txt.out", "pairs.txt.out.stats"})
        std::filesystem::remove(dir / f);
    const auto& dl = r.pick(kDelims);
    const auto names = someNames(r, false);
    Table t = pairTable(r, names, kPlainValues, dl.text, 1 + r.below(30));
    FamilyArgs a;
    a.file = dir / "pairs.txt";
    a.delim = dl.text;
    a.header = r.chance(3);
    std::string text = t.text;
    if (a.header) {
        // a header is read as data by the matrix pass when it has three fields
        const std::vector<std::string> headers = {"id1" + dl.text + "id2" + dl.text + "ibd",
                                                  names[0] + dl.text + names[1] + dl.text + "0.9", "justone",
                                                  names[0] + dl.text + names[1]};
        text = r.pick(headers) + "\n" + text;
    }
    spit(a.file, text);
    const std::vector<std::string> thresholds = {"0.1", "0.3", "0", "-1", "0.5"};
    const std::string th = r.pick(thresholds);
    a.thold = parseDouble(th);
    a.fsize = static_cast<long long>(1 + r.below(4));
    std::vector<std::string> sw = {"-file", a.file, "-delim", dl.name, "-threshold", th,
                                   "-familysize", std::to_string(a.fsize)};
    // The switch above already holds the drawn value: for 1 the mode is given "1" and has to raise
    // it to 2 itself to agree with the reference.
    if (a.fsize < 2) a.fsize = 2;
    a.showMatrix = r.chance(3) != 0;
    if (a.showMatrix) sw.insert(sw.end(), {"-showmatrix", "yes"});
    // Either spelling has to switch the header on, since the reference is told the same for both.
    if (a.header) sw.insert(sw.end(), {"-header", r.chance(2) ? "yes" : "Yes"});
    a.outGiven = r.chance(2);
    // Without -out the mode is expected to append ".out" to the input path.
    const std::string outPath = a.outGiven ? dir / "fam.out" : a.file + ".out";
    if (a.outGiven) sw.insert(sw.end(), {"-out", outPath});

    const std::string console = runCaptured(family, sw, dir / "console.txt");
    RunText want = naiveFamily(a);
    compare(want, console, outPath, seed);
    EXPECT_EQ(slurp(outPath + ".stats"), want.stats) << "seed " << seed;
}
}  // namespace

TEST(FamilyAgainstReference, RandomTables) {
    TempDir dir;
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        familyCase(dir, seed);
        // Stops at the first failing seed, so the log shows one case and not the same fault
        // hundreds of times.
        if (HasFailure()) break;
    }
}

TEST(Relout5AgainstReference, RandomTables) {
    TempDir dir;
    for (uint64_t seed = 1; seed <= 2500; ++seed) {
        reloutCase(dir, seed, false);
        if (HasFailure()) break;
    }
}

TEST(Relout6AgainstReference, RandomTables) {
    TempDir dir;
    for (uint64_t seed = 1; seed <= 2500; ++seed) {
        reloutCase(dir, seed, true);
        if (HasFailure()) break;
    }
}
