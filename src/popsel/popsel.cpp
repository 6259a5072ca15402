// popsel.cpp: picks matched controls for a list of cases from a pool of candidates. Every case
// is scored against every control over typed columns and keeps a ranked list of its best
// controls; the cases then receive one control per round, no control twice, and optional extra
// controls pull the means of the selected controls towards the case means.
#include "popsel/popsel.h"
#include "modes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

float findMean(const float* values, size_t n) {
    float sum = 0;
    long long count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (values[i] == mis_val) continue;
        sum += values[i];
        ++count;
    }
    return sum / float(count);  // 0 / 0 when nothing is left
}

float stDev(const float* values, size_t n) {
    float mean = findMean(values, n);
    float sum = 0;
    long long count = 0;
    for (size_t i = 0; i < n; ++i) {
        if (values[i] == mis_val) continue;
        sum += (values[i] - mean) * (values[i] - mean);
        ++count;
    }
    return std::sqrt(sum / float(count));
}

float findMin(const float* values, size_t n) {
    float m = 0;
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
        float v = values[i];
        // not-a-number compares false and is never taken
        if (v != mis_val && (found ? v < m : v == v)) {
            m = v;
            found = true;
        }
    }
    return found ? m : 1000000.0f;
}

float findMax(const float* values, size_t n) {
    float m = 0;
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
        float v = values[i];
        if (v != mis_val && (found ? v > m : v == v)) {
            m = v;
            found = true;
        }
    }
    return found ? m : -1000000.0f;
}

float divFloat(float a, float b) { return b == 0.0f ? 0.0f : a / b; }

namespace {
// A candidate as one number that orders as the ranks do: the score's bits above (a score of 0
// or more orders by its bits, once -0 is made +0), the control's complement below, so that of
// equal scores the later control comes first.
uint64_t rankKey(float score, size_t control) {
    return uint64_t(std::bit_cast<uint32_t>(score + 0.0f)) << 32 | uint32_t(~uint32_t(control));
}
float keyScore(uint64_t key) { return std::bit_cast<float>(uint32_t(key >> 32)); }

// Whether one of 16 scores is at most w and at least 0, four lanes at a time.
bool anyAtOrBelow(const float* s, float w) {
    typedef float F4 __attribute__((vector_size(16)));
    typedef int32_t I4 __attribute__((vector_size(16)));
    F4 v[4];
    std::memcpy(v, s, sizeof v);
    I4 hit = ((v[0] <= w) & (v[0] >= 0.0f)) | ((v[1] <= w) & (v[1] >= 0.0f)) |
             ((v[2] <= w) & (v[2] >= 0.0f)) | ((v[3] <= w) & (v[3] >= 0.0f));
    uint64_t half[2];
    std::memcpy(half, &hit, sizeof half);
    return (half[0] | half[1]) != 0;
}
}  // namespace

void RankedList::reset(size_t hits) {
    hits_ = hits;
    kept_.clear();
    full_ = false;
}

// Keeps the best hits of what it holds, and the rank-last of those as the bar to pass.
void RankedList::prune() {
    std::nth_element(kept_.begin(), kept_.begin() + long(hits_ - 1), kept_.end());
    kept_.resize(hits_);
    worst_ = keyScore(kept_[hits_ - 1]);
    full_ = true;
}

// Candidates gather until there are twice as many as the list keeps, then the best half stays:
// a linear selection now and then instead of a search per control. Once the list is full, a
// control comes after every kept one, so a score at most the bar ranks before the rank-last
// entry and may stay; any other is passed over.
void RankedList::offer(const float* scores, size_t firstControl, size_t count) {
    if (hits_ == 0) return;
    constexpr size_t kRun = 16;
    size_t j = 0;
    while (j < count) {
        size_t end = std::min(count, j + kRun);
        // the bar only falls, so a run with nothing at or below it is passed over whole
        if (full_ && end - j == kRun && !anyAtOrBelow(scores + j, worst_)) {
            j = end;
            continue;
        }
        for (; j < end; ++j) {
            float s = scores[j];
            if (!(s >= 0.0f)) continue;  // negative or not a number
            if (full_ && !(s <= worst_)) continue;
            kept_.push_back(rankKey(s, firstControl + j));
            if (kept_.size() >= 2 * hits_) prune();
        }
    }
}

const std::vector<RankedList::Entry>& RankedList::finish() {
    if (kept_.size() > hits_) prune();
    std::sort(kept_.begin(), kept_.end());
    list_.resize(kept_.size());
    for (size_t m = 0; m < kept_.size(); ++m) list_[m] = {keyScore(kept_[m]), int32_t(~uint32_t(kept_[m]))};
    return list_;
}

void rankControls(const float* scores, size_t n, size_t hits, std::vector<int32_t>& ranked) {
    RankedList list;
    list.reset(hits);
    list.offer(scores, 0, n);
    ranked.clear();
    for (const auto& e : list.finish()) ranked.push_back(e.control);
}

namespace {
std::string file1, file2, outName, logName, delim, missing;
bool header1 = false, header2 = false;
long long hitNumber = 0, exactRounds = 0, exactIndividuals = 0, groupMatch = 0;
enum class CaseOrder { Table, Max, Min };
CaseOrder caseOrder = CaseOrder::Table;

void readOptions() {
    auto f1 = lookup("-file1");
    if (!f1) needOption("-file1");
    file1 = *f1;
    auto f2 = lookup("-file2");
    if (!f2) needOption("-file2");
    file2 = *f2;
    if (auto out = lookup("-out")) {
        outName = *out;
    } else {
        outName = defaultOutName(file1);
        std::printf("output name = input name1 + '.out'\n");
    }
    if (auto log = lookup("-log")) {
        logName = *log;
    } else {
        logName = derivedName(file1, ".log");
        std::printf("log name = input name1 + '.log'\n");
    }
    delim = delimOrTab(lookup("-delim").value_or("tab"), DelimTable::Swapped);
    missing = lookup("-missing").value_or("NA");
    header1 = flagOption(lookup("-header1"));
    header2 = flagOption(lookup("-header2"));
    if (auto both = lookup("-headers")) {
        if (*both == "yes") header1 = header2 = true;
        if (*both == "no") header1 = header2 = false;
    }
    auto count = [](std::string_view name) { return std::max(0LL, intOption(lookup(name), 0)); };
    hitNumber = count("-hitnumber");
    exactRounds = count("-exact-rounds");
    exactIndividuals = count("-exact-individuals");
    auto order = lookup("-exact-order");
    caseOrder = order == "max" ? CaseOrder::Max : order == "min" ? CaseOrder::Min : CaseOrder::Table;
    groupMatch = count("-group-match");
}

// One input table; the must-match texts are held as numbers, equal texts giving equal numbers.
struct Table {
    std::string name;   // as given on the command line, for the log
    bool header = false;
    size_t rows = 0;    // data rows
    size_t fields = 0;  // fields of the last data row, identifier included
    std::vector<float> values;  // [column * rows + row]
    std::string idText;
    std::vector<size_t> idEnd;
    std::vector<int32_t> texts;  // [must-match column * rows + row]

    float value(size_t col, size_t row) const { return values[col * rows + row]; }
    std::string_view id(size_t row) const {
        size_t begin = row == 0 ? 0 : idEnd[row - 1];
        return std::string_view(idText).substr(begin, idEnd[row] - begin);
    }
};
Table cases, controls;

// Taken from the case table: one entry per field of its weight and type lines after the label.
std::vector<float> DataWeight;
std::vector<std::string> DataType;  // upper-cased

size_t nCols = 0;             // data columns of both tables
std::vector<char> code;       // per data column: 'C', 'B', 'D', 'M', or 0 for anything else
std::vector<size_t> mustIdx;  // per data column: its number among the must-match columns
size_t nMust = 0;

std::vector<float> CasesMean, AllMean, AllStdev, AllMin, AllMax;

// Per control and column, the part of a column score that does not depend on the case.
std::vector<float> controlKey;        // [column * controls + control]
std::vector<uint32_t> controlPresent;  // the same layout: all bits set, or 0 for a missing value

size_t hits = 0;
// The ranked lists, hits + 1 ranks per case, case after case: rank m of case i is at
// rankAt(i, m). The last rank is never filled and reads as score 0.
std::vector<int32_t> simTable1;  // the controls; -99 where nothing was ranked
std::vector<float> simTable2;    // their scores; 0 where nothing was ranked
size_t rankAt(size_t i, size_t m) { return i * (hits + 1) + m; }
std::vector<int32_t> listLength;  // ranked controls per case

std::vector<float> ControlsTotal;
std::vector<long long> ControlsTotalCount;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextIds = std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>>;
std::vector<TextIds> textIds;  // per must-match column, shared by both tables

int32_t textId(TextIds& ids, std::string_view text) {
    auto it = ids.find(text);
    if (it != ids.end()) return it->second;
    int32_t id = int32_t(ids.size());
    ids.emplace(std::string(text), id);
    return id;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Counts the data rows left in the table and logs every change of the field count between
// neighbouring rows; false when there was one.
bool countRows(LineReader& in, Table& t, Writer& log, std::vector<std::string_view>& f) {
    bool same = true;
    while (auto line = in.next()) {
        split(*line, delim, f);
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
bool firstPassCases(LineReader& in, Writer& log, std::vector<std::string_view>& f) {
    if (header1) in.next();
    if (auto line = in.next()) {
        split(*line, delim, f);
        for (size_t i = 1; i < f.size(); ++i) DataWeight.push_back(float(parseDouble(f[i])));
    }
    if (auto line = in.next()) {
        split(*line, delim, f);
        log.put("Data types in data columns:");
        for (size_t i = 1; i < f.size(); ++i) {
            std::string t(f[i]);
            for (char& c : t) c = upper(c);
            DataType.push_back(std::move(t));
            log.put(" col");
            log.putInt((long long)i);
            log.put("=");
            log.put(f[i]);
        }
        log.put("\n");
    }
    return countRows(in, cases, log, f);
}

// Layouts the matching cannot work with end the run before anything is reserved.
void checkLayout() {
    if (cases.rows == 0) fatal("No data rows in " + cases.name + "\n");
    if (controls.rows == 0) fatal("No data rows in " + controls.name + "\n");
    for (const Table* t : {&cases, &controls}) {
        // rows are counted in 32 bits in the ranked lists
        if (t->rows > size_t(INT32_MAX)) fatal("Too many data rows in " + t->name + " (at most 2147483647)\n");
    }
    nCols = cases.fields - 1;
    auto shortLine = [](const char* what, size_t n) {
        fatal("The " + std::string(what) + " line of " + cases.name + " has " + std::to_string(n) +
              " entries for " + std::to_string(nCols) + " data columns\n");
    };
    if (DataType.size() < nCols) shortLine("type", DataType.size());
    if (DataWeight.size() < nCols) shortLine("weight", DataWeight.size());
    if (controls.fields != cases.fields) {
        fatal("Data columns differ: " + std::to_string(controls.fields - 1) + " in the last row of " +
              controls.name + ", " + std::to_string(nCols) + " in the last row of " + cases.name + "\n");
    }
    code.assign(nCols, 0);
    mustIdx.assign(nCols, 0);
    for (size_t k = 0; k < nCols; ++k) {
        const std::string& t = DataType[k];
        if (t == "C" || t == "B" || t == "D" || t == "M") code[k] = t[0];
        if (t == "M") mustIdx[k] = nMust++;
    }
}

void reserveTables() {
    const size_t F = cases.rows, N = controls.rows;
    try {
        cases.values.assign(nCols * F, 0.0f);
        controls.values.assign(nCols * N, 0.0f);
        cases.texts.assign(nMust * F, 0);
        controls.texts.assign(nMust * N, 0);
        cases.idEnd.reserve(F);
        controls.idEnd.reserve(N);
        controlKey.assign(nCols * N, 0.0f);
        controlPresent.assign(nCols * N, 0);
        simTable1.assign((hits + 1) * F, -99);
        simTable2.assign((hits + 1) * F, 0.0f);
        listLength.assign(F, 0);
    } catch (const std::bad_alloc&) {
        fatal("");
    } catch (const std::length_error&) {
        fatal("");
    }
}

// Identifiers, values and must-match texts of the data rows. The fields of a row past the data
// columns are ignored and a short row leaves its remaining cells at 0; both are logged as a
// dimension problem already. A must-match column holds no numbers, only its texts.
void readRows(LineReader& in, Table& t, std::vector<std::string_view>& f) {
    for (size_t r = 0; r < t.rows; ++r) {
        auto line = in.next();
        if (!line) fatal(t.name + " changed while it was read\n");
        split(*line, delim, f);
        t.idText.append(f[0]);
        t.idEnd.push_back(t.idText.size());
        for (size_t k = 0; k < nCols; ++k) {
            bool present = k + 1 < f.size();
            std::string_view field = present ? f[k + 1] : std::string_view();
            float& cell = t.values[k * t.rows + r];
            if (code[k] == 'M') {
                cell = mis_val;
                t.texts[mustIdx[k] * t.rows + r] = textId(textIds[mustIdx[k]], field);
            } else if (present) {
                cell = field == missing ? mis_val : float(parseDouble(field));
            }
        }
    }
}

void normaliseWeights() {
    float mean = findMean(DataWeight.data(), DataWeight.size());
    for (float& w : DataWeight) w /= mean;
}

void columnStatistics(Writer& log) {
    const size_t F = cases.rows, N = controls.rows;
    CasesMean.resize(nCols);
    AllMean.resize(nCols);
    AllStdev.resize(nCols);
    AllMin.resize(nCols);
    AllMax.resize(nCols);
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
    for (size_t c = 0; c < nCols; ++c) {
        const float* x1 = &cases.values[c * F];
        const float* x2 = &controls.values[c * N];
        CasesMean[c] = findMean(x1, F);
        line(cases.name, c, CasesMean[c], stDev(x1, F));
        log.put("\n");
        line(controls.name, c, findMean(x2, N), stDev(x2, N));
        log.put("\n");
        std::copy(x1, x1 + F, all.begin());
        std::copy(x2, x2 + N, all.begin() + long(F));
        AllMean[c] = findMean(all.data(), all.size());
        AllStdev[c] = stDev(all.data(), all.size());
        AllMin[c] = findMin(all.data(), all.size());
        AllMax[c] = findMax(all.data(), all.size());
        line(cases.name + " + " + controls.name, c, AllMean[c], AllStdev[c]);
        log.put(" min = ");
        log.putFloat(AllMin[c]);
        log.put(" max = ");
        log.putFloat(AllMax[c]);
        log.put("\n\n");
    }
}

void prepareControlKeys() {
    const size_t N = controls.rows;
    for (size_t k = 0; k < nCols; ++k) {
        float range = AllMax[k] - AllMin[k];
        for (size_t j = 0; j < N; ++j) {
            float x2 = controls.value(k, j);
            controlPresent[k * N + j] = x2 == mis_val ? 0u : ~0u;
            controlKey[k * N + j] = code[k] == 'C' ? std::fabs(divFloat(x2 - AllMin[k], range)) : x2;
        }
    }
}

// Scores of the cases first..first+count-1 against the controls j0..j0+nb-1, into
// sc[case * kBlock + control]. Per column, C compares positions within the range of the
// column, B the distance, D equality, M the texts (adding the column's weight when they
// differ); a missing value on either side adds 0 to C, B and D. Each score is summed over the
// columns in column order, as one case against one control at a time would sum it.
constexpr size_t kCaseGroup = 8, kBlock = 1024;  // a block of every case of a group stays in cache

__attribute__((target_clones("avx2", "default")))
void scoreBlock(size_t first, size_t count, size_t j0, size_t nb, float* __restrict sc) {
    const size_t F = cases.rows, N = controls.rows;
    std::fill(sc, sc + count * kBlock, 0.0f);
    for (size_t k = 0; k < nCols; ++k) {
        const float* __restrict key = &controlKey[k * N + j0];
        const uint32_t* __restrict present = &controlPresent[k * N + j0];
        const int32_t* __restrict t2 = code[k] == 'M' ? &controls.texts[mustIdx[k] * N + j0] : nullptr;
        for (size_t g = 0; g < count; ++g) {
            float* __restrict s = sc + g * kBlock;
            // a missing control value adds +0, which leaves every sum as it is (none is ever -0)
            auto add = [&](size_t j, float v) {
                s[j] += std::bit_cast<float>(std::bit_cast<uint32_t>(v) & present[j]);
            };
            const size_t i = first + g;
            const float x1 = cases.value(k, i);
            switch (code[k]) {
            case 'C': {
                if (x1 == mis_val) break;
                const float a = std::fabs(divFloat(x1 - AllMin[k], AllMax[k] - AllMin[k]));
                for (size_t j = 0; j < nb; ++j) add(j, std::fabs(a - key[j]));
                break;
            }
            case 'B':
                if (x1 == mis_val) break;
                for (size_t j = 0; j < nb; ++j) add(j, std::fabs(x1 - key[j]));
                break;
            case 'D':
                if (x1 == mis_val) break;
                for (size_t j = 0; j < nb; ++j) add(j, x1 == key[j] ? 0.0f : 1.0f);
                break;
            case 'M': {
                const int32_t t1 = cases.texts[mustIdx[k] * F + i];
                const float w = DataWeight[k];
                for (size_t j = 0; j < nb; ++j) s[j] += t2[j] == t1 ? 0.0f : w;
                break;
            }
            }
        }
    }
}

void scoreAndRank() {
    const size_t F = cases.rows, N = controls.rows;
    std::printf("hits, hitnumber, file2rows %zu %lld %zu\n", hits, hitNumber, N);
    std::vector<float> similarityValues(kCaseGroup * kBlock);
    std::vector<RankedList> lists(kCaseGroup);
    for (size_t first = 0; first < F; first += kCaseGroup) {
        const size_t count = std::min(kCaseGroup, F - first);
        for (size_t g = 0; g < count; ++g) {
            std::printf("case nr. %zu\n", first + g + 1);
            if (first + g == 0) {
                for (size_t k = 0; k < nCols; ++k)
                    if (!code[k]) fatal("Wrong data type in column " + std::to_string(k) + "\n");
            }
            lists[g].reset(hits);
        }
        for (size_t j0 = 0; j0 < N; j0 += kBlock) {
            const size_t nb = std::min(kBlock, N - j0);
            scoreBlock(first, count, j0, nb, similarityValues.data());
            for (size_t g = 0; g < count; ++g) lists[g].offer(&similarityValues[g * kBlock], j0, nb);
        }
        for (size_t g = 0; g < count; ++g) {
            const size_t i = first + g;
            const auto& ranked = lists[g].finish();
            listLength[i] = int32_t(ranked.size());
            for (size_t m = 0; m < ranked.size(); ++m) {
                simTable1[rankAt(i, m)] = ranked[m].control;
                simTable2[rankAt(i, m)] = ranked[m].score;
            }
        }
    }
}

struct Pick {
    int32_t caseRow, control, depth;  // depth -1: an additional control
};

// Cases in the order they receive their controls in one round. With "max" and "min" the
// order follows the score of the rank after the control each case received last; these do
// not change within a round (only the case just served moves on), so one sort gives the order
// of repeatedly taking the best case left, where the later case wins a tie.
void roundOrder(std::vector<int32_t>& order, const std::vector<int32_t>& DepthPointer) {
    const size_t F = cases.rows;
    order.resize(F);
    for (size_t c = 0; c < F; ++c) order[c] = int32_t(c);
    if (caseOrder == CaseOrder::Table) return;
    auto score = [&](int32_t c) { return simTable2[rankAt(size_t(c), size_t(DepthPointer[size_t(c)]))]; };
    bool max = caseOrder == CaseOrder::Max;
    std::sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
        float sa = score(a), sb = score(b);
        if (sa != sb) return max ? sa > sb : sa < sb;
        return a > b;
    });
}

[[noreturn]] void listUsedUp(size_t c) {
    std::string who = "No control left for case nr. " + std::to_string(c + 1) + " (" +
                      std::string(cases.id(c)) + "): ";
    size_t n = size_t(listLength[c]);
    if (n < hits) {
        fatal(who + "only " + std::to_string(n) + " controls score 0 or more against it, and all are taken\n");
    }
    fatal(who + "all " + std::to_string(n) +
          " controls of its ranked list are taken; a larger -hitnumber, or 0, avoids this\n");
}

// The rounds: every case receives at most one control per round, the first control of its
// ranked list that nobody has, until total controls are selected. Lines are numbered from 1.
std::vector<Pick> selectRounds(long long total, long long rounds, std::vector<uint8_t>& Erased,
                               float& deviation) {
    const size_t F = cases.rows;
    std::vector<Pick> picks;
    picks.reserve(size_t(total));
    std::vector<int32_t> DepthPointer(F, 0), order;
    for (long long round = 0; round < rounds && (long long)picks.size() < total; ++round) {
        roundOrder(order, DepthPointer);
        for (int32_t c : order) {
            if ((long long)picks.size() == total) break;
            size_t depth = size_t(DepthPointer[size_t(c)]);  // earlier ranks were all taken then
            while (depth < size_t(listLength[size_t(c)]) && !Erased[size_t(simTable1[rankAt(size_t(c), depth)])])
                ++depth;
            if (depth == size_t(listLength[size_t(c)])) listUsedUp(size_t(c));
            int32_t j = simTable1[rankAt(size_t(c), depth)];
            Erased[size_t(j)] = 0;
            DepthPointer[size_t(c)] = int32_t(depth + 1);
            deviation += simTable2[rankAt(size_t(c), depth)];
            picks.push_back({c, j, int32_t(depth)});
        }
    }
    return picks;
}

void addControl(size_t j) {
    for (size_t k = 0; k < nCols; ++k) {
        float v = controls.value(k, j);
        if (v == mis_val) continue;
        ControlsTotal[k] += v;
        ++ControlsTotalCount[k];
    }
}

void writePair(Writer& out, long long number, size_t i, size_t j, int32_t depth) {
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
        float d = CasesMean[k] - ControlsTotal[k] / float(ControlsTotalCount[k]);
        out.put(' ');
        out.putFloat(d);
        if (code[k] != 'M') sum += std::fabs(d);  // must-match columns carry no numbers
    }
    out.put(' ');
    out.putFloat(sum);
    out.put('\n');
}

// Replaces the best sum so far: a smaller number, or a number over one that is not. Equal sums
// keep the first, and sums of any size find a best.
bool betterSum(float s, float best, bool found) {
    return !found || s < best || (std::isnan(best) && !std::isnan(s));
}

// The available control that brings the selected controls' means closest to the case means:
// per control, the sum over its non-missing values of |case mean - new control mean|.
size_t closestToMeans(const std::vector<uint8_t>& Erased, std::vector<float>& sums) {
    const size_t N = controls.rows;
    sums.assign(N, 0.0f);
    for (size_t k = 0; k < nCols; ++k) {
        const float* __restrict v = &controls.values[k * N];
        const uint32_t* __restrict present = &controlPresent[k * N];
        float* __restrict s = sums.data();
        const float mean = CasesMean[k], total = ControlsTotal[k];
        const float n = float(ControlsTotalCount[k] + 1);
        // a missing value adds +0, which leaves the sum as it is
        for (size_t j = 0; j < N; ++j) {
            float term = std::fabs(mean - (v[j] + total) / n);
            s[j] += std::bit_cast<float>(std::bit_cast<uint32_t>(term) & present[j]);
        }
    }
    size_t bestJ = N;
    for (size_t j = 0; j < N; ++j)
        if (Erased[j] && betterSum(sums[j], bestJ == N ? 0.0f : sums[bestJ], bestJ != N)) bestJ = j;
    return bestJ;
}

size_t closestCase(size_t j) {
    const size_t F = cases.rows;
    size_t bestI = F;
    float best = 0;
    for (size_t i = 0; i < F; ++i) {
        float s = 0;
        for (size_t k = 0; k < nCols; ++k) {
            float x1 = cases.value(k, i), x2 = controls.value(k, j);
            if (x1 == mis_val || x2 == mis_val) continue;
            s += std::fabs(x1 - x2);
        }
        if (betterSum(s, best, bestI != F)) {
            best = s;
            bestI = i;
        }
    }
    return bestI;
}

// Empties every table of the mode, so that a run starts clean and leaves nothing held.
void releaseTables() {
    cases = Table{};
    controls = Table{};
    DataWeight = {};
    DataType = {};
    nCols = nMust = 0;
    code = {};
    mustIdx = {};
    CasesMean = AllMean = AllStdev = AllMin = AllMax = {};
    controlKey = {};
    controlPresent = {};
    simTable1 = {};
    simTable2 = {};
    listLength = {};
    ControlsTotal = {};
    ControlsTotalCount = {};
    textIds = {};
}

void writeFinalLog(Writer& log) {
    for (size_t k = 0; k < DataType.size(); ++k) {
        log.put(cases.name);
        log.put(": col ");
        log.putInt((long long)k + 1);
        log.put(" has data type ");
        log.put(DataType[k]);
        log.put(" and ");
        if (k < DataWeight.size())
            log.putFloat(DataWeight[k]);
        else
            log.put("NA");  // a type code past the end of the weight line, outside the data columns
        log.put(" weight \n");
    }
    for (const Table* t : {&cases, &controls}) {
        log.put(t->name);
        log.put(t->header ? ": header, " : ": no header, ");
        log.putInt((long long)t->rows);
        log.put(" entries\n");
    }
}
}  // namespace

void popSel() {
    readOptions();
    std::printf("running popSel()\n\n");
    releaseTables();
    cases.name = file1;
    cases.header = header1;
    controls.name = file2;
    controls.header = header2;

    LineReader in1, in2;
    Writer out, log;
    guardFiles({file1, file2}, {outName, logName});
    in1.openOrFail(file1, "", Passes::Two);  // counted, then read
    in2.openOrFail(file2, "", Passes::Two);
    out.openOrFail(outName, "");
    log.openOrFail(logName, "");

    std::vector<std::string_view> f;
    bool sound = firstPassCases(in1, log, f);
    if (header2) in2.next();
    sound = countRows(in2, controls, log, f) && sound;
    in1.rewind();
    in2.rewind();
    if (!sound) std::printf("Problem with input files, see log!\n");
    checkLayout();

    const size_t F = cases.rows, N = controls.rows;
    hits = N;
    if (hitNumber != 0 && size_t(hitNumber) <= N) hits = size_t(hitNumber);
    reserveTables();
    textIds.assign(nMust, TextIds{});

    if (header1) in1.next();
    in1.next();  // weight line
    in1.next();  // type line
    readRows(in1, cases, f);
    if (header2) in2.next();
    readRows(in2, controls, f);
    in1.close();
    in2.close();

    normaliseWeights();
    columnStatistics(log);
    prepareControlKeys();
    scoreAndRank();

    long long total = 0, rounds = 0;
    const long long nCases = (long long)F, nControls = (long long)N;
    if (exactRounds > 0) {
        long long r = std::min(exactRounds, nControls / nCases);  // as many full rounds as controls allow
        total = r * nCases;
        rounds = r + 1;
    } else if (exactIndividuals > 0) {
        total = std::min(exactIndividuals, nControls);
        rounds = total / nCases + 1;
    } else {
        fatal("No individuals selected for matching!\n");
    }

    // the extra round lets a last, partial round reach total
    std::vector<uint8_t> Erased(N, 1);  // 1 while the control is available
    float deviation = 0;
    std::vector<Pick> picks = selectRounds(total, rounds, Erased, deviation);

    ControlsTotal.assign(nCols, 0.0f);
    ControlsTotalCount.assign(nCols, 0);
    long long inds_completed = 0;
    for (const Pick& p : picks) {
        addControl(size_t(p.control));
        writePair(out, ++inds_completed, size_t(p.caseRow), size_t(p.control), p.depth);
    }
    out.put("TOTAL DEV = ");
    out.putFloat(deviation);
    out.put('\n');

    long long additional = std::min(groupMatch, nControls - rounds * nCases);
    log.put("Additional individuals = ");
    log.putInt(additional);
    log.put("\n");
    inds_completed = total + 1;  // the rounds leave the count one past total
    std::vector<float> sums;
    for (long long a = 0; a < additional; ++a) {
        size_t j = closestToMeans(Erased, sums);
        if (j == N) break;  // not reached: the plan leaves more controls than this adds
        Erased[j] = 0;
        addControl(j);
        writePair(out, inds_completed++, closestCase(j), j, -1);
    }

    writeFinalLog(log);
    out.close();
    log.close();
    releaseTables();
}
