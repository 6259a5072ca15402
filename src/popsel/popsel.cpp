// popsel.cpp: picks matched controls for a list of cases from a pool of candidates. Every case
// is scored against every control over typed columns and has a ranked list of its best
// controls; the cases then receive one control per round, no control twice, and optional extra
// controls pull the means of the selected controls towards the case means.
#include "modes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/options.h"
#include "core/table.h"
#include "core/threads.h"
#include "popsel/ranked_lists.h"
#include "popsel/scores.h"
#include "popsel/workers.h"

namespace {
enum class CaseOrder { Table, Max, Min };

struct Options {
    std::string file1, file2, outName, logName, delim, missing;
    bool header1 = false, header2 = false;
    long long hitNumber = 0, exactRounds = 0, exactIndividuals = 0, groupMatch = 0;
    CaseOrder caseOrder = CaseOrder::Table;
    unsigned threads = 1;
};

Options readOptions() {
    Options o;
    auto f1 = lookup("-file1");
    if (!f1) needOption("-file1");
    o.file1 = *f1;
    auto f2 = lookup("-file2");
    if (!f2) needOption("-file2");
    o.file2 = *f2;
    if (auto out = lookup("-out")) {
        o.outName = *out;
    } else {
        o.outName = defaultOutName(o.file1);
        std::printf("output name = input name1 + '.out'\n");
    }
    if (auto log = lookup("-log")) {
        o.logName = *log;
    } else {
        o.logName = derivedName(o.file1, ".log");
        std::printf("log name = input name1 + '.log'\n");
    }
    o.delim = delimOrTab(lookup("-delim").value_or("tab"), DelimTable::Swapped);
    o.missing = lookup("-missing").value_or("NA");
    o.header1 = flagOption(lookup("-header1"));
    o.header2 = flagOption(lookup("-header2"));
    if (auto both = lookup("-headers")) {
        if (*both == "yes") o.header1 = o.header2 = true;
        if (*both == "no") o.header1 = o.header2 = false;
    }
    auto count = [](std::string_view name) { return std::max(0LL, intOption(lookup(name), 0)); };
    o.hitNumber = count("-hitnumber");
    o.exactRounds = count("-exact-rounds");
    o.exactIndividuals = count("-exact-individuals");
    auto order = lookup("-exact-order");
    o.caseOrder = order == "max" ? CaseOrder::Max : order == "min" ? CaseOrder::Min : CaseOrder::Table;
    o.groupMatch = count("-group-match");
    o.threads = threadCount();
    return o;
}

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextIds = std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>>;

int32_t textId(TextIds& ids, std::string_view text) {
    auto it = ids.find(text);
    if (it != ids.end()) return it->second;
    int32_t id = int32_t(ids.size());
    ids.emplace(std::string(text), id);
    return id;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The tables of a run and what is known of their columns.
struct Matching {
    Options opt;
    MatchTable cases, controls;
    // Taken from the case table: one entry per field of its weight and type lines after the label.
    std::vector<float> DataWeight;
    std::vector<std::string> DataType;  // upper-cased
    size_t nCols = 0;                   // data columns of both tables
    size_t nMust = 0;
    MatchColumns columns;
    std::vector<float> CasesMean;
    std::vector<TextIds> textIds;  // per must-match column, shared by both tables
};

// Counts the data rows left in the table and logs every change of the field count between
// neighbouring rows; false when there was one.
bool countRows(const Matching& m, LineReader& in, MatchTable& t, Writer& log, std::vector<std::string_view>& f) {
    bool same = true;
    while (auto line = in.next()) {
        split(*line, m.opt.delim, f);
        ++t.rows;
        if (t.rows > 1 && f.size() != t.fields) {
            log.put(t.name);
            log.put(": entries");
            log.putInt((long long)t.rows - 1);
            log.put(" and ");
            log.putInt((long long)t.rows);
            log.put("have different dimensions\n");
            same = false;
        }
        t.fields = f.size();
    }
    return same;
}

// Weight line, type line (logged) and the count of the data rows of the case table.
bool firstPassCases(Matching& m, LineReader& in, Writer& log, std::vector<std::string_view>& f) {
    if (m.opt.header1) in.next();
    if (auto line = in.next()) {
        split(*line, m.opt.delim, f);
        for (size_t i = 1; i < f.size(); ++i) m.DataWeight.push_back(float(parseDouble(f[i])));
    }
    if (auto line = in.next()) {
        split(*line, m.opt.delim, f);
        log.put("Data types in data columns:");
        for (size_t i = 1; i < f.size(); ++i) {
            std::string t(f[i]);
            for (char& c : t) c = upper(c);
            m.DataType.push_back(std::move(t));
            log.put(" col");
            log.putInt((long long)i);
            log.put("=");
            log.put(f[i]);
        }
        log.put("\n");
    }
    return countRows(m, in, m.cases, log, f);
}

// Layouts the matching cannot work with end the run before anything is reserved.
void checkLayout(Matching& m) {
    const MatchTable &cases = m.cases, &controls = m.controls;
    if (cases.rows == 0) fatal("No data rows in " + cases.name + "\n");
    if (controls.rows == 0) fatal("No data rows in " + controls.name + "\n");
    for (const MatchTable* t : {&cases, &controls}) {
        // rows are counted in 32 bits in the ranked lists
        if (t->rows > size_t(INT32_MAX)) fatal("Too many data rows in " + t->name + " (at most 2147483647)\n");
    }
    const size_t nCols = m.nCols = cases.fields - 1;
    auto shortLine = [&](const char* what, size_t n) {
        fatal("The " + std::string(what) + " line of " + cases.name + " has " + std::to_string(n) +
              " entries for " + std::to_string(nCols) + " data columns\n");
    };
    if (m.DataType.size() < nCols) shortLine("type", m.DataType.size());
    if (m.DataWeight.size() < nCols) shortLine("weight", m.DataWeight.size());
    if (controls.fields != cases.fields) {
        fatal("Data columns differ: " + std::to_string(controls.fields - 1) + " in the last row of " +
              controls.name + ", " + std::to_string(nCols) + " in the last row of " + cases.name + "\n");
    }
    m.columns.code.assign(nCols, 0);
    m.columns.mustIdx.assign(nCols, 0);
    for (size_t k = 0; k < nCols; ++k) {
        const std::string& t = m.DataType[k];
        if (t == "C" || t == "B" || t == "D" || t == "M") m.columns.code[k] = t[0];
        if (t == "M") m.columns.mustIdx[k] = m.nMust++;
    }
}

void reserveTables(Matching& m) {
    const size_t F = m.cases.rows, N = m.controls.rows;
    try {
        m.cases.values.assign(m.nCols * F, 0.0f);
        m.controls.values.assign(m.nCols * N, 0.0f);
        m.cases.texts.assign(m.nMust * F, 0);
        m.controls.texts.assign(m.nMust * N, 0);
        m.cases.idEnd.reserve(F);
        m.controls.idEnd.reserve(N);
    } catch (const std::bad_alloc&) {
        fatal("");
    } catch (const std::length_error&) {
        fatal("");
    }
    m.textIds.assign(m.nMust, TextIds{});
}

// Identifiers, values and must-match texts of the data rows. The fields of a row past the data
// columns are ignored and a short row leaves its remaining cells at 0; both are logged as a
// dimension problem already. A must-match column holds no numbers, only its texts.
void readRows(Matching& m, LineReader& in, MatchTable& t, std::vector<std::string_view>& f) {
    const std::vector<char>& code = m.columns.code;
    for (size_t r = 0; r < t.rows; ++r) {
        auto line = in.next();
        if (!line) fatal(t.name + " changed while it was read\n");
        split(*line, m.opt.delim, f);
        t.idText.append(f[0]);
        t.idEnd.push_back(t.idText.size());
        for (size_t k = 0; k < m.nCols; ++k) {
            bool present = k + 1 < f.size();
            std::string_view field = present ? f[k + 1] : std::string_view();
            float& cell = t.values[k * t.rows + r];
            if (code[k] == 'M') {
                const size_t must = m.columns.mustIdx[k];
                cell = mis_val;
                t.texts[must * t.rows + r] = textId(m.textIds[must], field);
            } else if (present) {
                cell = field == m.opt.missing ? mis_val : float(parseDouble(field));
            }
        }
    }
}

void normaliseWeights(Matching& m) {
    float mean = findMean(m.DataWeight.data(), m.DataWeight.size());
    for (float& w : m.DataWeight) w /= mean;
    m.columns.weight.assign(m.DataWeight.begin(), m.DataWeight.begin() + long(m.nCols));
}

void columnStatistics(Matching& m, Writer& log) {
    const MatchTable &cases = m.cases, &controls = m.controls;
    const size_t F = cases.rows, N = controls.rows;
    m.CasesMean.resize(m.nCols);
    m.columns.min.resize(m.nCols);
    m.columns.max.resize(m.nCols);
    std::vector<float> all(F + N);
    auto line = [&log](std::string_view name, size_t c, float mean, float sd) {
        log.put(name);
        log.put(": column ");
        log.putInt((long long)c);
        log.put(" mean = ");
        log.putFloat(mean);
        log.put(" stdev = ");
        log.putFloat(sd);
    };
    for (size_t c = 0; c < m.nCols; ++c) {
        const float* x1 = &cases.values[c * F];
        const float* x2 = &controls.values[c * N];
        m.CasesMean[c] = findMean(x1, F);
        line(cases.name, c, m.CasesMean[c], stDev(x1, F));
        log.put("\n");
        line(controls.name, c, findMean(x2, N), stDev(x2, N));
        log.put("\n");
        std::copy(x1, x1 + F, all.begin());
        std::copy(x2, x2 + N, all.begin() + long(F));
        float allMin = m.columns.min[c] = findMin(all.data(), all.size());
        float allMax = m.columns.max[c] = findMax(all.data(), all.size());
        line(cases.name + " + " + controls.name, c, findMean(all.data(), all.size()), stDev(all.data(), all.size()));
        log.put(" min = ");
        log.putFloat(allMin);
        log.put(" max = ");
        log.putFloat(allMax);
        log.put("\n\n");
    }
}

// How many controls the rounds select, and in how many rounds; the extra round lets a last,
// partial round reach the total. Nothing when no selection was asked for.
struct Plan {
    long long total = 0, rounds = 0;
    bool selects = false;
};

Plan planRounds(const Options& opt, long long nCases, long long nControls) {
    Plan p;
    if (opt.exactRounds > 0) {
        long long r = std::min(opt.exactRounds, nControls / nCases);  // as many full rounds as controls allow
        p.total = r * nCases;
        p.rounds = r + 1;
        p.selects = true;
    } else if (opt.exactIndividuals > 0) {
        p.total = std::min(opt.exactIndividuals, nControls);
        p.rounds = p.total / nCases + 1;
        p.selects = true;
    }
    return p;
}

// The ranks every case starts with: the rounds read about one rank per round, and a few more
// where a control of the list went to another case first.
size_t firstRanks(const Plan& plan) { return size_t(std::min<long long>(plan.rounds, 1 << 20)) * 2 + 14; }

// Prints the case lines and scores the first block of ranks of the cases the rounds serve
// first (in table order only the first total cases are served in the first round; the others
// are scored when first asked for). The type codes are checked at the first case.
void scoreCases(const Matching& m, RankedLists& lists, const Plan& plan, size_t hits, unsigned nWorkers) {
    const size_t F = m.cases.rows;
    std::printf("hits, hitnumber, file2rows %zu %lld %zu\n", hits, m.opt.hitNumber, m.controls.rows);
    size_t scored = plan.total == 0 ? 0 : F;
    if (m.opt.caseOrder == CaseOrder::Table) scored = std::min(scored, size_t(plan.total));
    const size_t batch = kCaseGroup * 4 * nWorkers;  // the case lines come out as the work goes
    for (size_t first = 0; first < F; first += batch) {
        const size_t count = std::min(batch, F - first);
        for (size_t i = first; i < first + count; ++i) {
            std::printf("case nr. %zu\n", i + 1);
            if (i == 0) {
                for (size_t k = 0; k < m.nCols; ++k)
                    if (!m.columns.code[k]) fatal("Wrong data type in column " + std::to_string(k) + "\n");
            }
        }
        if (first < scored) lists.start(first, std::min(count, scored - first));
    }
}

struct Pick {
    int32_t caseRow, control, depth;  // depth -1: an additional control
};

// Cases in the order they receive their controls in one round. With "max" and "min" the
// order follows the score of the rank after the control each case received last; these do
// not change within a round (only the case just served moves on), so one sort gives the order
// of repeatedly taking the best case left, where the later case wins a tie.
void roundOrder(const Matching& m, RankedLists& lists, std::vector<int32_t>& order, std::vector<float>& score) {
    const size_t F = m.cases.rows;
    order.resize(F);
    for (size_t c = 0; c < F; ++c) order[c] = int32_t(c);
    if (m.opt.caseOrder == CaseOrder::Table) return;
    score.resize(F);
    for (size_t c = 0; c < F; ++c) score[c] = lists.nextScore(c);
    bool max = m.opt.caseOrder == CaseOrder::Max;
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        float sa = score[size_t(a)], sb = score[size_t(b)];
        if (sa != sb) return max ? sa > sb : sa < sb;
        return a > b;
    });
}

// n: the length of the list of case c, every control of which is taken.
[[noreturn]] void listUsedUp(const Matching& m, size_t c, size_t n, size_t hits) {
    std::string who = "No control left for case nr. " + std::to_string(c + 1) + " (" +
                      std::string(m.cases.id(c)) + "): ";
    if (n < hits) {
        fatal(who + "only " + std::to_string(n) + " controls score 0 or more against it, and all are taken\n");
    }
    fatal(who + "all " + std::to_string(n) +
          " controls of its ranked list are taken; a larger -hitnumber, or 0, avoids this\n");
}

// The rounds: every case receives at most one control per round, the first control of its
// ranked list that nobody has, until total controls are selected. Erased is the availability
// the lists read.
std::vector<Pick> selectRounds(const Matching& m, RankedLists& lists, const Plan& plan, size_t hits,
                               std::vector<uint8_t>& Erased, float& deviation) {
    std::vector<Pick> picks;
    picks.reserve(size_t(plan.total));
    std::vector<int32_t> order;
    std::vector<float> score;
    for (long long round = 0; round < plan.rounds && (long long)picks.size() < plan.total; ++round) {
        roundOrder(m, lists, order, score);
        for (int32_t c : order) {
            if ((long long)picks.size() == plan.total) break;
            const ListRank* e = lists.take(size_t(c));
            if (!e) listUsedUp(m, size_t(c), lists.length(size_t(c)), hits);
            Erased[size_t(e->control)] = 0;
            deviation += e->score;
            picks.push_back({c, e->control, e->rank});
        }
    }
    return picks;
}

void writePair(const Matching& m, const SelectedMeans& sel, Writer& out, long long number, size_t i,
               size_t j, int32_t depth) {
    const MatchTable &cases = m.cases, &controls = m.controls;
    const size_t nCols = m.nCols;
    out.putInt(number);
    out.put(") ");
    out.putInt((long long)i);
    out.put(' ');
    out.put(cases.id(i));
    for (size_t k = 0; k < nCols; ++k) {
        out.put(' ');
        out.putFloat(cases.value(k, i));
    }
    out.put(" ... ");
    out.putInt((long long)j);
    out.put(' ');
    out.put(controls.id(j));
    for (size_t k = 0; k < nCols; ++k) {
        out.put(' ');
        out.putFloat(controls.value(k, j));
    }
    if (depth < 0) {
        out.put(" depth=NA");
    } else {
        out.put(" depth=");
        out.putInt(depth);
    }
    out.put(" This:");
    for (size_t k = 0; k < nCols; ++k) {
        out.put(' ');
        out.putFloat(controls.value(k, j) - cases.value(k, i));
    }
    out.put(" Overall:");
    float sum = 0;
    for (size_t k = 0; k < nCols; ++k) {
        float d = m.CasesMean[k] - sel.total[k] / float(sel.count[k]);
        out.put(' ');
        out.putFloat(d);
        if (m.columns.code[k] != 'M') sum += std::fabs(d);  // must-match columns carry no numbers
    }
    out.put(' ');
    out.putFloat(sum);
    out.put('\n');
}

void writeFinalLog(const Matching& m, Writer& log) {
    for (size_t k = 0; k < m.DataType.size(); ++k) {
        log.put(m.cases.name);
        log.put(": col ");
        log.putInt((long long)k + 1);
        log.put(" has data type ");
        log.put(m.DataType[k]);
        log.put(" and ");
        if (k < m.DataWeight.size())
            log.putFloat(m.DataWeight[k]);
        else
            log.put("NA");  // a type code past the end of the weight line, outside the data columns
        log.put(" weight \n");
    }
    for (const MatchTable* t : {&m.cases, &m.controls}) {
        log.put(t->name);
        log.put(t->header ? ": header, " : ": no header, ");
        log.putInt((long long)t->rows);
        log.put(" entries\n");
    }
}
}  // namespace

void popSel() {
    Matching m;
    m.opt = readOptions();
    const Options& opt = m.opt;
    std::printf("running popSel()\n\n");
    m.cases.name = opt.file1;
    m.cases.header = opt.header1;
    m.controls.name = opt.file2;
    m.controls.header = opt.header2;

    // files
    LineReader in1, in2;
    Writer out, log;
    guardFiles({opt.file1, opt.file2}, {opt.outName, opt.logName});
    in1.openOrFail(opt.file1, "", Passes::Two);  // counted, then read
    in2.openOrFail(opt.file2, "", Passes::Two);
    out.openOrFail(opt.outName, "");
    log.openOrFail(opt.logName, "");

    // first pass: lines and fields counted, layouts checked
    std::vector<std::string_view> f;
    bool sound = firstPassCases(m, in1, log, f);
    if (opt.header2) in2.next();
    sound = countRows(m, in2, m.controls, log, f) && sound;
    in1.rewind();
    in2.rewind();
    if (!sound) std::printf("Problem with input files, see log!\n");
    checkLayout(m);

    const size_t F = m.cases.rows, N = m.controls.rows;
    size_t hits = N;
    if (opt.hitNumber != 0 && size_t(opt.hitNumber) <= N) hits = size_t(opt.hitNumber);
    reserveTables(m);

    // second pass: the values
    if (opt.header1) in1.next();
    in1.next();  // weight line
    in1.next();  // type line
    readRows(m, in1, m.cases, f);
    if (opt.header2) in2.next();
    readRows(m, in2, m.controls, f);
    in1.close();
    in2.close();

    normaliseWeights(m);
    columnStatistics(m, log);

    // scoring and the rounds
    const Plan plan = planRounds(opt, (long long)F, (long long)N);
    // no more threads than the scoring can keep busy
    Workers workers(unsigned(std::min<size_t>(opt.threads, std::max(F / kCaseGroup, N / kScoreBlock / 8) + 1)));
    const CaseScores scores(m.cases, m.controls, m.columns);
    std::vector<uint8_t> Erased(N, 1);  // 1 while the control is available
    RankedLists lists(scores, F, hits, firstRanks(plan), Erased, workers);
    scoreCases(m, lists, plan, hits, workers.size());
    if (!plan.selects) fatal("No individuals selected for matching!\n");

    float deviation = 0;
    std::vector<Pick> picks = selectRounds(m, lists, plan, hits, Erased, deviation);

    // outputs
    SelectedMeans selected{std::vector<float>(m.nCols, 0.0f), std::vector<long long>(m.nCols, 0)};
    long long inds_completed = 0;
    for (const Pick& p : picks) {
        selected.add(m.controls, size_t(p.control));
        writePair(m, selected, out, ++inds_completed, size_t(p.caseRow), size_t(p.control), p.depth);
    }
    out.put("TOTAL DEV = ");
    out.putFloat(deviation);
    out.put('\n');

    long long additional = std::min(opt.groupMatch, (long long)N - plan.rounds * (long long)F);
    log.put("Additional individuals = ");
    log.putInt(additional);
    log.put("\n");
    inds_completed = plan.total + 1;  // the rounds leave the count one past total
    for (long long a = 0; a < additional; ++a) {
        size_t j = closestToMeans(m.controls, m.CasesMean, selected, Erased, workers);
        if (j == N) break;  // not reached: the plan leaves more controls than this adds
        Erased[j] = 0;
        selected.add(m.controls, j);
        writePair(m, selected, out, inds_completed++, closestCase(m.cases, m.controls, m.nCols, j), j, -1);
    }

    writeFinalLog(m, log);
    out.close();
    log.close();
}
