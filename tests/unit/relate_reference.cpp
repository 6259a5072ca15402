// relate_reference.cpp: the relatedness modes done the plain way: string lists, linear searches,
// every count recomputed in every iteration, each family's matrix from a fresh reading of the input.
// Only the number rule (parseDouble) is shared with the program; lines, fields and "%g" are done
// here independently.
#include "relate_reference.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/numbers.h"

namespace {
using Strings = std::vector<std::string>;

// A file that cannot be opened gives an empty list, the same as an empty file. A last line without
// a line feed still counts, and a final line feed adds no empty line.
Strings readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Strings lines;
    std::string l;
    while (std::getline(in, l)) {
        // The stream is binary, so the carriage return of a CRLF line is still there; it must go
        // or it would stay in the last field. One is removed per line.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

// Splits on the whole delim string, not on its single characters. Empty fields are kept: with ",",
// "a,,b" gives "a", "" and "b", and an empty line gives one empty field. delim must not be empty,
// because from would then never advance.
Strings fields(const std::string& line, const std::string& delim) {
    Strings f;
    size_t from = 0;
    for (;;) {
        size_t at = line.find(delim, from);
        if (at == std::string::npos) break;
        f.push_back(line.substr(from, at - from));
        from = at + delim.size();
    }
    f.push_back(line.substr(from));
    return f;
}

std::string g(double x) {
    // printf may write a nan with its sign as "-nan", so the text is fixed here.
    if (std::isnan(x)) return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", x);
    return buf;
}

std::string num(long long x) { return std::to_string(x); }

// Gives the first match, or -1 when there is none; callers test for a negative result before they
// use it as an index.
long long indexOf(const Strings& list, const std::string& s) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == s) return static_cast<long long>(i);
    return -1;
}
}  // namespace

// Collects the pairs at or above thold in three parallel lists, then takes connected groups out of
// them until no pair is left. Input errors end the run before any family is formed, so out and
// stats are still empty then.
RunText naiveFamily(const FamilyArgs& a) {
    RunText r;
    r.outWritten = true;
    if (!a.outGiven) r.console += "output name = input name + '.out'\n";
    r.console += "running family()\n\n";
    const Strings lines = readLines(a.file);
    size_t first = a.header && !lines.empty() ? 1 : 0;

    Strings ID1, ID2;
    std::vector<double> Ibd;
    long long rowcounter = 0;
    for (size_t i = first; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        Strings f = fields(lines[i], a.delim);
        ++rowcounter;
        if (f.size() != 3) {
            r.console += "error in input file\n";
            r.status = 1;
            return r;
        }
        double v = parseDouble(f[2]);
        // Written as a negated >= so that a nan is dropped too. This comes before the checks
        // below, so a pair under the threshold causes no self or duplicate message.
        if (!(v >= a.thold)) continue;
        if (f[0] == f[1]) {
            r.console += "Comparison with self at " + num(rowcounter) + "\n";
            continue;
        }
        // The two names are put in string order, so "B A" and "A B" are the same pair for the
        // duplicate search.
        const std::string& lo = f[0] < f[1] ? f[0] : f[1];
        const std::string& hi = f[0] < f[1] ? f[1] : f[0];
        bool repeated = false;
        for (size_t j = 0; j < ID1.size(); ++j)
            if (ID1[j] == lo && ID2[j] == hi) repeated = true;
        // The first accepted value stays. An earlier line below thold was not stored, so it does
        // not make a later one a duplicate.
        if (repeated) {
            r.console += "Duplicate declaration (not used) at " + num(rowcounter) + "\n";
            continue;
        }
        ID1.push_back(lo);
        ID2.push_back(hi);
        Ibd.push_back(v);
    }

    long long famnum = 0, totalfamilyind = 0, maxfam = 0;
    while (!ID1.empty()) {
        Strings Family = {ID1[0], ID2[0]};
        ID1.erase(ID1.begin());
        ID2.erase(ID2.begin());
        Ibd.erase(Ibd.begin());
        // Family grows while this loop runs, and its size is read again on each pass, so newcomers
        // are searched for too. With pairs A-B, C-D and B-C, A finds nothing more, B brings in C,
        // and C brings in D.
        for (size_t pos = 0; pos < Family.size(); ++pos) {
            size_t j = 0;
            while (j < ID1.size()) {
                const std::string m = Family[pos];
                if (m == ID1[j] || m == ID2[j]) {
                    const std::string other = m == ID1[j] ? ID2[j] : ID1[j];
                    // A pair of two present members adds nobody but is still used up. After the
                    // erase the next pair sits at j, so j moves on only when nothing matched.
                    if (indexOf(Family, other) < 0) Family.push_back(other);
                    ID1.erase(ID1.begin() + long(j));
                    ID2.erase(ID2.begin() + long(j));
                    Ibd.erase(Ibd.begin() + long(j));
                } else {
                    ++j;
                }
            }
        }
        const auto famsize = static_cast<long long>(Family.size());
        // The pairs of a small family are already gone, so it is passed over for good: it gets no
        // number and does not enter the totals.
        if (famsize < a.fsize) continue;
        ++famnum;
        if (a.showMatrix) {
            r.out += num(famnum) + ") " + num(famsize) + " x  ";
            for (size_t i = 0; i < Family.size(); ++i) r.out += (i ? " " : "") + Family[i];
            r.out += "\n\n";
        }
        totalfamilyind += famsize;
        if (famsize > maxfam) maxfam = famsize;
        if (!a.showMatrix) continue;
        // A pair of members that no input line names keeps "0".
        std::vector<Strings> Matrix(Family.size(), Strings(Family.size(), "0"));
        // This pass applies neither thold nor the duplicate rule: values below the threshold are
        // shown, and the last line for a pair wins. With thold 0.2, "A B 0.3" followed by "B A
        // 0.1" prints 0.1.
        for (const std::string& line : readLines(a.file)) {
            if (line.empty()) continue;
            Strings f = fields(line, a.delim);
            if (f.size() < 3) continue;  // only a header line can be this short
            long long p1 = indexOf(Family, f[0]), p2 = indexOf(Family, f[1]);
            if (p1 < 0 || p2 < 0) continue;
            Matrix[size_t(p1)][size_t(p2)] = Matrix[size_t(p2)][size_t(p1)] = g(parseDouble(f[2]));
        }
        for (const std::string& m : Family) r.out += "\t" + m;
        r.out += "\n";
        for (size_t i = 0; i < Family.size(); ++i) {
            r.out += Family[i];
            for (size_t j = 0; j < Family.size(); ++j) {
                r.out += '\t';
                // The diagonal is 1 even if a line comparing a member with itself stored another
                // value there.
                r.out += i == j ? std::string("1") : Matrix[i][j];
            }
            r.out += "\n";
        }
        r.out += "\n";
    }
    // Written with or without the matrix. With no family the average is given as 0, avoiding 0/0.
    r.stats = "fsize " + num(a.fsize) + " thold " + g(a.thold) + " totind " + num(totalfamilyind) +
              " famnum " + num(famnum) + " avg " +
              g(famnum > 0 ? double(totalfamilyind) / double(famnum) : 0.0) + " maxfam " + num(maxfam) + "\n";
    return r;
}

// Removes individuals one per round, taking one with the most remaining pairs, and writes a line
// to out for each. With marking, used entries are overwritten with "NA" and keep their places;
// without it they are erased. Messages and stop rules differ as well.
RunText naiveRelout(const ReloutArgs& a) {
    RunText r;
    const bool relout6 = a.marking;
    if (a.pfile.empty()) r.console += "Flag '-pfile' not specified, so pfile not used.\n\n";
    if (!relout6) r.console += "limit= " + g(double(a.limit)) + " pidsize=" + num(a.pidsize) + "\n";
    r.console += "Mode=" + num(a.mode) + "\n";
    r.console += "Pdefault=" + num(a.pdefaultMean ? 1 : 0) + "\n";
    r.console += relout6 ? "running relout6()\n" : "running relout5()\n";
    r.outWritten = true;

    Strings ID1, ID2;
    std::vector<double> Values;
    const Strings lines = readLines(a.file);
    long long shortLines = 0;
    for (size_t i = a.header && !lines.empty() ? 1 : 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        Strings f = fields(lines[i], a.delim);
        if (f.size() < 3) {
            ++shortLines;
            continue;
        }
        // The value is narrowed to float before the comparison, and the later sums add the rounded
        // number: 0.1 is carried as about 0.10000000149.
        auto v = float(parseDouble(f[2]));
        // Unlike in naiveFamily, repeated pairs are all kept, and each one raises the counts of
        // its individuals.
        if (v >= a.limit) {
            ID1.push_back(f[0]);
            ID2.push_back(f[1]);
            Values.push_back(double(v));
        }
    }
    if (shortLines) r.console += "Lines with fewer than 3 fields skipped: " + num(shortLines) + "\n";
    r.console += "Main table read in\n";
    if (ID1.empty()) {
        r.console += "Nothing to remove!\nNo new files created.\n";
        r.status = 1;
        r.outWritten = false;
        return r;
    }

    // P_ID and PValues run in parallel and must change together. Their order matters, since ties
    // are settled in favour of the earlier entry.
    Strings P_ID;
    std::vector<double> PValues;
    if (!a.pfile.empty()) {
        double pvalsum = 0;
        long long shortW = 0;
        for (const std::string& line : readLines(a.pfile)) {
            if (line.empty()) continue;
            Strings f = fields(line, a.delim);
            if (f.size() < 2) {
                ++shortW;
                continue;
            }
            // Individuals outside the kept pairs are left out here, so their weights do not
            // influence the mean.
            if (indexOf(ID1, f[0]) < 0 && indexOf(ID2, f[0]) < 0) continue;
            P_ID.push_back(f[0]);
            PValues.push_back(parseDouble(f[1]));
            pvalsum += PValues.back();
        }
        if (shortW) r.console += "Pfile lines with fewer than 2 fields skipped: " + num(shortW) + "\n";
        r.console += relout6 ? "Pfile read\n" : "Pfile read in\n";
        // Weight for individuals the pfile does not name: with weights 2 and 4 read, the mean
        // gives them 3, otherwise they get 0. Under mode 2 the lowest weight is removed first, so
        // 0 goes before any positive weight.
        double meanPval = a.pdefaultMean ? pvalsum / double(P_ID.size()) : 0.0;
        if (a.pdefaultMean && P_ID.empty())
            r.console += "No pfile line names an individual of a kept pair, so the mean weight is nan\n";
        for (size_t j = 0; j < ID1.size(); ++j)
            for (const std::string& id : {ID1[j], ID2[j]})
                if (indexOf(P_ID, id) < 0) {
                    P_ID.push_back(id);
                    PValues.push_back(meanPval);
                    r.console += "Impute " + id + " " + g(meanPval) + "\n";
                }
        r.console += "Missing values entered. Total of " + num(long(P_ID.size())) + " entries to start with.\n";
    } else {
        r.console += "All pval weights are set to 1\n";
        for (size_t j = 0; j < ID1.size(); ++j)
            for (const std::string& id : {ID1[j], ID2[j]})
                if (indexOf(P_ID, id) < 0) {
                    P_ID.push_back(id);
                    PValues.push_back(1.0);
                }
        r.console += "Pval file not used. Total of " + num(long(P_ID.size())) + " entries to start with.\n";
    }
    r.console += "Entering main while\n";

    long long whiletimes = 0;
    // Number of entries not yet marked "NA". Marking never shortens P_ID, so its size cannot serve
    // as the stop test there.
    auto pentrynum = static_cast<long long>(P_ID.size());
    for (;;) {
        if (relout6 ? pentrynum < 2 : (ID1.empty() || static_cast<long long>(P_ID.size()) < a.pidsize)) break;
        std::vector<long long> IDcounts(P_ID.size(), 0);
        std::vector<double> IDvalues(P_ID.size(), 0.0);
        for (size_t i = 0; i < P_ID.size(); ++i) {
            // Used pairs have "NA" as both names, so a marked entry would otherwise match all of
            // them.
            if (relout6 && P_ID[i] == "NA") continue;
            for (size_t j = 0; j < ID1.size(); ++j)
                if (P_ID[i] == ID1[j] || P_ID[i] == ID2[j]) {
                    ++IDcounts[i];
                    IDvalues[i] += Values[j];
                }
        }
        long long most = 0;
        for (long long c : IDcounts)
            if (c > most) most = c;
        Strings P_ID_cand;
        std::vector<long long> IDcounts_cand;
        std::vector<double> IDvalues_cand;
        for (size_t i = 0; i < P_ID.size(); ++i)
            if (IDcounts[i] == most && !(relout6 && P_ID[i] == "NA")) {
                P_ID_cand.push_back(P_ID[i]);
                IDcounts_cand.push_back(IDcounts[i]);
                IDvalues_cand.push_back(IDvalues[i]);
            }
        if (P_ID_cand.empty()) break;
        // loc is a position among the tied candidates, not in P_ID. Mode 0, or a single candidate,
        // takes the first.
        size_t loc = 0;
        if (P_ID_cand.size() > 1 && a.mode != 0) {
            if (a.mode == 1) {
                // Mode 1 takes the largest sum of values: with sums 0.5 and 0.7 the second
                // candidate goes. The strict comparison keeps the first of equal sums.
                double best = -999999.9;
                for (size_t k = 0; k < P_ID_cand.size(); ++k)
                    if (IDvalues_cand[k] > best) {
                        best = IDvalues_cand[k];
                        loc = k;
                    }
            } else if (a.mode == 2) {
                // Mode 2 takes the lowest weight, the first one among equals. A nan weight never
                // compares as lower, so if all are nan, loc stays 0.
                double best = 999999.9;
                for (size_t k = 0; k < P_ID_cand.size(); ++k) {
                    long long pindex = indexOf(P_ID, P_ID_cand[k]);
                    if (pindex < 0) {
                        r.console += "pindex error\n";
                        r.status = 1;
                        return r;
                    }
                    if (PValues[size_t(pindex)] < best) {
                        best = PValues[size_t(pindex)];
                        loc = k;
                    }
                }
            } else {
                // Reached only when two or more candidates are tied.
                r.console += "Wrong mode!\n";
                r.status = 1;
                return r;
            }
        }
        const std::string chosen = P_ID_cand[loc];
        // The entry count written here is the one before this round's removal.
        r.out += num(long(loc)) + " " + chosen + " " + num(IDcounts_cand[loc]) + " " + g(IDvalues_cand[loc]) + " " +
                 num(relout6 ? pentrynum : static_cast<long long>(P_ID.size())) + " " +
                 num(long(P_ID_cand.size()));
        // The weight has to be looked up now, as the steps below erase or blank the chosen entry.
        if (a.mode == 2) r.out += " " + g(PValues[size_t(indexOf(P_ID, chosen))]);
        r.out += "\n";

        if (relout6) {
            for (size_t j = 0; j < ID1.size(); ++j)
                if (Values[j] > 0 && (ID1[j] == chosen || ID2[j] == chosen)) {
                    ID1[j] = ID2[j] = "NA";
                    Values[j] = 0;
                }
            // An entry lives on while a pair with a positive value names it, so partners left
            // without pairs go too. With A-B, A-C and C-D, removing A also marks B, and pentrynum
            // becomes 2.
            pentrynum = 0;
            for (size_t i = 0; i < P_ID.size(); ++i) {
                if (P_ID[i] == "NA") continue;
                bool live = false;
                for (size_t j = 0; j < ID1.size(); ++j)
                    if (Values[j] > 0 && (ID1[j] == P_ID[i] || ID2[j] == P_ID[i])) live = true;
                if (live) {
                    ++pentrynum;
                } else {
                    P_ID[i] = "NA";
                    PValues[i] = 0;
                }
            }
            ++whiletimes;
            r.console += num(whiletimes) + " done; pentrynum" + num(pentrynum) + "\n";
        } else {
            for (size_t j = 0; j < ID1.size();) {
                if (ID1[j] == chosen || ID2[j] == chosen) {
                    ID1.erase(ID1.begin() + long(j));
                    ID2.erase(ID2.begin() + long(j));
                    Values.erase(Values.begin() + long(j));
                } else {
                    ++j;
                }
            }
            // Runs after the pairs are erased, so it drops the chosen individual and also those
            // whose last pair went with it.
            for (size_t i = 0; i < P_ID.size();) {
                if (indexOf(ID1, P_ID[i]) < 0 && indexOf(ID2, P_ID[i]) < 0) {
                    P_ID.erase(P_ID.begin() + long(i));
                    PValues.erase(PValues.begin() + long(i));
                } else {
                    ++i;
                }
            }
            ++whiletimes;
            r.console += num(whiletimes) + " done; remaining " + num(long(P_ID.size())) + "\n";
        }
    }
    return r;
}
