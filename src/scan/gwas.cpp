// gwas.cpp: per-phenotype association scan. For every phenotype of a phenotype table the
// individuals are put into bins by phenotype value, and every marker of a dosage file is tested
// by a straight line through the bins' mean dosages; hits go to a hit table, one summary line
// per phenotype to the summary table. On one thread the genotype file is read again for every
// phenotype, so memory holds one phenotype line and one marker. On several, one pass reads each
// marker once for up to a few hundred phenotypes, in blocks of lines that hold whole markers on
// every thread; the blocks' counts are added in marker order and the phenotypes written in table
// order, so every file and console line is the same at every thread count. Memory then holds the
// bins of those phenotypes, a few blocks per thread and the hit lines of the later phenotypes of
// a pass until their turn (at most 64 MB: beyond, the last phenotypes move to the next pass).
#include "modes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scan/bin_scan.h"
#include "scan/bins.h"
#include "core/block_engine.h"
#include "core/fatal.h"
#include "core/guard.h"
#include "core/numbers.h"
#include "core/table.h"
#include "core/text_buffer.h"
#include "core/threads.h"
#include "core/token_stream.h"
#include "core/vcf.h"
#include "scan/marker_range.h"
#include "scan/student_t.h"
#include "scan/hits.h"
#include "scan/settings.h"

namespace scan {
namespace {
// "Pheno ... BestSNP\t" then "group1\t" ... "group<n>\n".
void writeSummaryHeader(Writer& out, int n) {
    out.put("Pheno\tPhenoID\tHits\tTotHits\t<0.25*slope\t<0.5*slope\t>2*slope\tAbsMaxSlope\tBestSNP\t");
    writeGroupColumns(out, n);
}

// Counters of one phenotype; BestSNP outlives them (it carries over to the next phenotype).
struct PhenoResult {
    long long hits = 0;
    SlopeBands bands;
    double absMaxSlope = 0;
};

void writeSummaryLine(Writer& out, const std::string& pheno, long long progress, const PhenoResult& r,
                      const std::string& bestSnp, const std::vector<long long>& counts) {
    out.put(pheno);
    for (long long v : {progress, r.hits, r.hits, r.bands.hits02, r.bands.hits03, r.bands.hits04}) {
        out.put('\t');
        out.putInt(v);
    }
    out.put('\t');
    out.putG(r.absMaxSlope);
    out.put('\t');
    out.put(bestSnp);
    for (long long c : counts) {
        out.put('\t');
        out.putInt(c);
    }
    out.put('\n');
}

// What the scan of one marker keeps from marker to marker and from pass to pass: one per worker
// thread, or one for the pass in file order.
struct Scanner {
    DoubleCache numbers;
    std::string marker;
    std::vector<double> dosage;
    BinSums sums;
};

// One phenotype and its bins, as every marker of its pass is tested against them.
struct PhenoPass {
    const BinScanRun& run;
    const PhenoBins& bins;
    const std::string& pheno;
    size_t glength;  // tokens per marker as the first line counts them
};

// Tests the marker read into sc (its first have dosages) against the phenotype: a slope steeper
// than every earlier one of r makes the marker the best (ties keep the earlier marker), a hit puts
// its line in hitsOut.
template <class Out>
void testMarker(const PhenoPass& ph, Scanner& sc, size_t have, PhenoResult& r, std::string& best, Out& hitsOut) {
    const Settings& set = ph.run.set;
    ph.bins.sums(sc.dosage.data(), have, sc.sums);
    const BinFit fit = fitBinMeans(ph.run, sc.sums);
    const double a = std::fabs(fit.slope);
    if (a > r.absMaxSlope) {
        r.absMaxSlope = a;
        best = sc.marker;
    }
    if (passesStatistic(set, fit.r2, fit.t, fit.p)) {
        if (a >= set.slopeLim) {
            ++r.hits;
            writeHitLine(hitsOut, ph.pheno, sc.marker, fit.slope, fit.r2, fit.t, fit.p);
        }
        r.bands.add(a, set.slopeLim);
    }
}

// The markers of the pass in file order, from the tokens' position to their end, added to r;
// lastCounts gets the bin counts of every marker in turn.
void scanInOrder(const PhenoPass& ph, TokenStream& tokens, Scanner& sc, PhenoResult& r, std::string& bestSnp,
                 Writer& hitsOut, std::vector<long long>& lastCounts) {
    while (auto have = readDosageMarker(tokens, sc.numbers, ph.glength, sc.marker, sc.dosage)) {
        testMarker(ph, sc, *have, r, bestSnp, hitsOut);
        lastCounts.swap(sc.sums.count);
    }
}

// Phenotypes tested in one pass over the genotype file on several threads: at most as many as
// hold kPassValues values in all (their bins take a few times that in bytes), and at most
// kPassPhenotypes.
constexpr size_t kPassValues = size_t(1) << 21;
constexpr size_t kPassPhenotypes = 256;
// Hit lines of the later phenotypes of a pass held until the phenotypes before them are written
// (gwasHeldHitsLimit): a setting of the run's calling thread, never read by a worker.
size_t heldHitsLimit = size_t(64) << 20;

// A phenotype read from the table and waiting for its pass: its name, number and bins, and the
// empty lines after it in the table (each with a progress check of its own).
struct Pending {
    std::string pheno;
    long long progress = 0;
    long long emptyAfter = 0;
    PhenoBins bins;
};

// What one phenotype of a pass has collected: its counters, its steepest marker (when
// r.absMaxSlope is above 0), the bin counts of the marker read last, and the hit lines of every
// phenotype but the pass's first, which writes its own as it goes.
struct PassPheno {
    PhenoResult r;
    std::string best;
    std::vector<long long> counts;
    TextBuffer hits;
};

// What one block of lines adds to one phenotype of the pass, made on a worker thread.
struct BlockPheno {
    TextBuffer hits;
    PhenoResult r;
    std::string best;                   // its steepest marker, when r.absMaxSlope is above 0
    std::vector<long long> lastCounts;  // the bin counts of its last marker
};

struct BlockOut {
    std::vector<BlockPheno> ph;  // one per phenotype of the pass
    long long nMarkers = 0;
    bool aligned = true;  // the block ended at the end of a marker
};

// A block whose lines do not end at the end of a marker: markers run over line ends there.
struct Misaligned {};

// The phenotypes of one pass and what they have collected, kept by the calling thread.
class ThreadedPass {
public:
    ThreadedPass(const std::vector<PhenoPass>& ph, Writer& hitsOut)
        : ph_(ph), hitsOut_(hitsOut), state_(ph.size()), active_(ph.size()), live_(ph.size()) {
        for (size_t k = 0; k < ph.size(); ++k) state_[k].counts.assign(ph[k].bins.bins(), 0);  // no marker: zero counts
    }

    // Phenotypes still in the pass: the first active() of it.
    size_t active() const { return active_; }
    // The same for a worker starting on a block: never fewer than active() when that block's
    // counts are added, so a worker skips only phenotypes whose counts are not used.
    size_t live() const { return live_.load(std::memory_order_relaxed); }
    PassPheno& state(size_t k) { return state_[k]; }

    // Adds a block's counts, in marker order (the steepest marker of a block wins only over a
    // less steep one before it, so ties keep the earlier marker as in file order).
    void add(BlockOut& out) {
        for (size_t k = 0; k < active_; ++k) {
            BlockPheno& b = out.ph[k];
            PassPheno& s = state_[k];
            if (k == 0) {
                hitsOut_.put(b.hits);
            } else {
                s.hits.put(b.hits.view());
                held_ += b.hits.size();
            }
            s.r.hits += b.r.hits;
            s.r.bands.hits02 += b.r.bands.hits02;
            s.r.bands.hits03 += b.r.bands.hits03;
            s.r.bands.hits04 += b.r.bands.hits04;
            if (b.r.absMaxSlope > s.r.absMaxSlope) {
                s.r.absMaxSlope = b.r.absMaxSlope;
                s.best = b.best;
            }
            if (out.nMarkers > 0) s.counts.swap(b.lastCounts);
        }
        markers_ += out.nMarkers;
        limitHeld();
    }

    // The markers from the tokens' position to their end in file order, as scanInOrder tests them.
    void scanInOrder(TokenStream& tokens, Scanner& sc) {
        const PhenoPass& first = ph_[0];
        while (auto have = readDosageMarker(tokens, sc.numbers, first.glength, sc.marker, sc.dosage)) {
            for (size_t k = 0; k < active_; ++k) {
                PassPheno& s = state_[k];
                if (k == 0) {
                    testMarker(ph_[k], sc, *have, s.r, s.best, hitsOut_);
                } else {
                    const size_t before = s.hits.size();
                    testMarker(ph_[k], sc, *have, s.r, s.best, s.hits);
                    held_ += s.hits.size() - before;
                }
                s.counts.swap(sc.sums.count);
            }
            ++markers_;
            limitHeld();
        }
    }

    // Markers counted so far.
    long long markers() const { return markers_; }

private:
    // The last phenotypes leave the pass while their held hit lines are too many.
    void limitHeld() {
        const size_t before = active_;
        while (held_ > heldHitsLimit && active_ > 1) {
            --active_;
            held_ -= state_[active_].hits.size();
        }
        if (active_ < before) live_.store(active_, std::memory_order_relaxed);
    }

    const std::vector<PhenoPass>& ph_;
    Writer& hitsOut_;
    std::vector<PassPheno> state_;
    size_t active_;
    std::atomic<size_t> live_;  // active_, for the workers
    size_t held_ = 0;  // bytes of held hit lines of the active phenotypes
    long long markers_ = 0;
};

// One pass over the genotype file for several phenotypes on every thread: blocks of lines, each
// taken to hold whole markers, as dosage files have one marker per line; every marker is read
// once and tested against each phenotype of the pass. From the first block that does not hold
// whole markers, the pass goes on in file order, after reading the file again up to the first
// marker not yet counted. pool holds the scanners of the workers, kept from pass to pass.
void scanThreaded(const std::vector<PhenoPass>& ph, LineBlockReader& in, unsigned nThreads,
                  std::vector<std::unique_ptr<Scanner>>& pool, ThreadedPass& pass) {
    const size_t glength = ph[0].glength;
    const size_t nDosages = glength > 5 ? glength - 5 : 0;
    size_t made = 0;  // scanners handed to this pass's workers
    try {
        runLineBlocks<BlockOut>(
            in, nThreads,
            [&] {
                if (made == pool.size()) pool.push_back(std::make_unique<Scanner>());
                return pool[made++].get();
            },
            [&ph, &pass, glength, nDosages](Scanner* sc, BlockLines& lines, BlockOut& out) {
                const size_t nPheno = pass.live();
                out.ph.resize(ph.size());
                for (size_t k = 0; k < nPheno; ++k) {
                    out.ph[k].hits.clear();
                    out.ph[k].r = PhenoResult();
                }
                out.nMarkers = 0;
                out.aligned = true;
                TokenStream tokens(lines);
                while (tokens.more()) {
                    const auto have = readDosageMarker(tokens, sc->numbers, glength, sc->marker, sc->dosage);
                    if (!have || *have < nDosages) {  // the block ends inside this marker
                        out.aligned = false;
                        return;
                    }
                    ++out.nMarkers;
                    for (size_t k = 0; k < nPheno; ++k) {
                        BlockPheno& b = out.ph[k];
                        testMarker(ph[k], *sc, *have, b.r, b.best, b.hits);
                        b.lastCounts.swap(sc->sums.count);
                    }
                }
            },
            [&](BlockOut& out) {
                if (!out.aligned) throw Misaligned{};
                pass.add(out);
            });
    } catch (const Misaligned&) {
        in.rewind();
        TokenStream tokens(in);
        if (pool.empty()) pool.push_back(std::make_unique<Scanner>());
        MarkerRange counted;
        counted.first = pass.markers() + 1;
        long long passed = 0;
        try {
            // a marker takes its five leading tokens at least (readDosageMarker)
            skipMarkers(tokens, glength > 5 ? glength : 5, counted, passed);
            pass.scanInOrder(tokens, *pool[0]);
        } catch (const InputError& e) {
            fatal(e.what());
        }
    }
}

// The progress line after a line of the phenotype table: every 1000 phenotypes.
void printProgress(long long progress) {
    if (progress % 1000 == 0) std::printf("%lld done\n", progress);
}

// The phenotypes of the table on every thread, several in each pass over the genotype file: the
// phenotypes of a pass are written in table order after it, the first one's hit lines during it.
// The files and the console get what one pass per phenotype gives them, in the same order.
void scanPhenotypesThreaded(BinScanRun& run, LineReader& phenos, LineBlockReader& genos, size_t glength,
                            unsigned nThreads, Writer& hitsOut, Writer& statsOut) {
    const Settings& set = run.set;
    const size_t nIndividuals = glength > 5 ? glength - 5 : 0;
    const size_t mostPerPass = std::clamp(kPassValues / std::max<size_t>(nIndividuals, 1), size_t(1), kPassPhenotypes);
    size_t perPass = mostPerPass;  // fewer after a pass whose held hit lines were too many
    std::deque<std::unique_ptr<Pending>> pending;  // in table order
    std::vector<std::unique_ptr<Pending>> spare;
    std::vector<std::unique_ptr<Scanner>> pool;
    std::vector<std::string_view> fields;
    std::vector<double> values, present;
    Borders borders;
    std::vector<PhenoPass> ph;
    std::string bestSnp;
    long long progress = 0;
    bool tableEnd = false, firstPass = true;
    for (;;) {
        while (!tableEnd && pending.size() < perPass) {
            const auto line = phenos.next();
            if (!line) {
                tableEnd = true;
                break;
            }
            if (line->empty()) {  // checked after the phenotype before it is written
                if (pending.empty())
                    printProgress(progress);
                else
                    ++pending.back()->emptyAfter;
                continue;
            }
            std::unique_ptr<Pending> p;
            if (spare.empty()) {
                p = std::make_unique<Pending>();
            } else {
                p = std::move(spare.back());
                spare.pop_back();
            }
            split(*line, set.delim, fields);
            p->pheno.assign(fields[0]);
            p->progress = ++progress;
            p->emptyAfter = 0;
            parsePhenotypeValues(fields, set.missing, values, present);
            // also from values of individuals the genotype file does not have; a bin definition
            // it refuses ends the run at the first phenotype, before any pass
            findBins(run.bins, present, borders);
            p->bins.build(values, nIndividuals, borders);
            pending.push_back(std::move(p));
        }
        if (pending.empty()) break;

        ph.clear();
        for (size_t k = 0; k < pending.size() && k < perPass; ++k)
            ph.push_back(PhenoPass{run, pending[k]->bins, pending[k]->pheno, glength});
        ThreadedPass pass(ph, hitsOut);
        if (!firstPass) genos.rewind();
        firstPass = false;
        scanThreaded(ph, genos, nThreads, pool, pass);
        // as many phenotypes as held their hit lines in this pass (their share of hits is alike)
        perPass = pass.active() < ph.size() ? pass.active() : std::min(mostPerPass, perPass * 2);
        for (size_t k = 0; k < pass.active(); ++k) {
            PassPheno& s = pass.state(k);
            Pending& p = *pending.front();
            hitsOut.put(s.hits);
            if (s.r.absMaxSlope > 0) bestSnp = s.best;  // otherwise it carries over
            writeSummaryLine(statsOut, p.pheno, p.progress, s.r, bestSnp, s.counts);
            for (long long e = 0; e <= p.emptyAfter; ++e) printProgress(p.progress);
            spare.push_back(std::move(pending.front()));
            pending.pop_front();
        }
    }
}

void universal(BinScanRun& run) {
    Settings& set = run.set;
    const int testgroups = run.bins.testgroups;
    // t and p are tested with 3 to 5 bins only
    if (testgroups < 3 || testgroups > 5) set.statistic = Statistic::R2;
    std::fputs("\nrunning gwas() ...\n\n", stdout);

    guardFiles({set.phenoName, set.genoName}, {set.outName, set.statsName});
    const unsigned nThreads = threadCount();
    LineReader phenos, genos;
    LineBlockReader genoBlocks;
    phenos.openOrFail(set.phenoName, "");
    // a pass per phenotype (on several threads, per a few hundred of them)
    const size_t glength = openGenotypes(set, nThreads, Passes::Many, genos, genoBlocks);
    Writer hitsOut, statsOut;
    hitsOut.openOrFail(set.outName, "");
    putHitHeader(hitsOut, set.pvalue);
    statsOut.openOrFail(set.statsName, "");
    writeSummaryHeader(statsOut, testgroups);

    if (nThreads > 1) {
        scanPhenotypesThreaded(run, phenos, genoBlocks, glength, nThreads, hitsOut, statsOut);
    } else {
        const size_t nIndividuals = glength > 5 ? glength - 5 : 0;
        TokenStream tokens(genos);
        Scanner sc;
        std::vector<std::string_view> fields;
        std::vector<double> values, present;
        std::vector<long long> counts;
        Borders borders;
        PhenoBins bins;
        std::string pheno, bestSnp;
        long long progress = 0;
        while (auto line = phenos.next()) {
            if (!line->empty()) {
                split(*line, set.delim, fields);
                pheno.assign(fields[0]);
                ++progress;
                parsePhenotypeValues(fields, set.missing, values, present);
                // also from values of individuals the genotype file does not have
                findBins(run.bins, present, borders);
                bins.build(values, nIndividuals, borders);
                PhenoResult r;
                counts.assign(bins.bins(), 0);  // no marker: zero counts
                tokens.rewind();
                scanInOrder(PhenoPass{run, bins, pheno, glength}, tokens, sc, r, bestSnp, hitsOut, counts);
                writeSummaryLine(statsOut, pheno, progress, r, bestSnp, counts);
            }
            printProgress(progress);
        }
    }

    std::fputs("Your files:\n", stdout);
    std::printf("Phenotypes taken from '%s'\n", set.phenoName.c_str());
    std::printf("Genotypes taken from '%s'\n", set.genoName.c_str());
    std::printf("Top SNPs for each phenotype are in '%s'\n", set.outName.c_str());
    std::printf("Summary statistics by the phenotype are in '%s'\n\n", set.statsName.c_str());
    hitsOut.close();
    statsOut.close();
    phenos.close();
    genos.close();
    genoBlocks.close();
}
}  // namespace

size_t gwasHeldHitsLimit() { return heldHitsLimit; }
void setGwasHeldHitsLimit(size_t bytes) { heldHitsLimit = bytes; }

void gwas() {
    BinScanRun run;
    readBinScanOptions(run);
    readVcfField(VcfReads::Dosages, vcfSeparator(run.set.delim));
    readBinOptions(run.bins, run.set.delim);
    printCodeLines(run.bins, run.set.statistic, run.set.xmethod);
    printBinReport(run.bins);
    if (!loadTableForBins(run.table, run.bins.testgroups)) run.set.statistic = Statistic::R2;
    universal(run);
}

}  // namespace scan
