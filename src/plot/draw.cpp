// draw.cpp: the Manhattan and QQ pictures, drawn with cairo on a Canvas.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <vector>

#include <boost/math/special_functions/beta.hpp>

#include "core/numbers.h"
#include "plot/canvas.h"
#include "plot/plot.h"

namespace plot {
namespace {
// Draws the two pictures from data already gathered. Each drawing function takes its plot area,
// builds xOf and yOf to turn data into canvas points, and then paints back to front, since later
// strokes cover earlier ones. The Manhattan plot must lay its chromosomes out in slots before it
// can place a point, while the QQ plot places p-values by rank. Both thin their dots through
// cellKey(), dropping a dot whose pixel cell is already taken but sparing the strongest ones.
// Colour, line width and dashes are cairo state that lasts until it is set again.
struct Colour {
    double r, g, b;
};
constexpr Colour kInk{0.13, 0.13, 0.13};
constexpr Colour kGrid{0.90, 0.90, 0.90};
constexpr Colour kChromA{0.106, 0.247, 0.451};  // two blues of one hue, told apart in grey print too
constexpr Colour kChromB{0.467, 0.643, 0.820};
constexpr Colour kGenomeWide{0.78, 0.16, 0.14};
constexpr Colour kSuggestive{0.35, 0.42, 0.50};
constexpr Colour kQqPoint{0.106, 0.247, 0.451};
constexpr Colour kBand{0.80, 0.84, 0.89};
constexpr double kDot = 2.6;                    // point diameter, points
constexpr double kLabelWindow = 1e6;            // one named marker per this many base pairs
// Stands in for the -log10 of a p-value of zero and caps the others, so the QQ axis stays finite.
constexpr double kLowestLog = 323.30621534311580;

void setColour(cairo_t* cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

std::string number(double v) {
    char buf[kNumberTextMax];
    return std::string(buf, formatG(buf, v));
}

// A tick step of 1, 2 or 5 times a power of ten giving at most eight ticks up to top.
double tickStep(double top) {
    // The negated test also catches NaN; neither NaN nor infinity would ever end the loop below.
    // Other tops try steps from 0.1 upwards: 7.9 is first satisfied by step 1, while 20 fails at 2
    // (ten steps) and takes 5.
    if (!(top < 1e300)) return top;
    for (double magnitude = 0.1;; magnitude *= 10)
        for (double m : {1.0, 2.0, 5.0})
            if (top / (m * magnitude) <= 8) return m * magnitude;
}

void drawTitle(Canvas& canvas, const PlotArea& a, const std::string& title) {
    if (title.empty()) return;
    setColour(canvas.cr(), kInk);
    canvas.text(title, a.left + a.width / 2, a.top - 14, 12, 0.5, true);
}

// The y axis from 0 to top at the left of the area, with its ticks, numbers, grid and label.
void drawYAxis(Canvas& canvas, const PlotArea& a, double top, const char* label) {
    cairo_t* cr = canvas.cr();
    double step = tickStep(top);
    cairo_set_line_width(cr, 0.5);
    // The slack keeps a tick that should fall exactly on top, since repeated addition of a step
    // such as 0.1 can overshoot it slightly.
    for (double v = 0; v <= top + 1e-9; v += step) {
        // Canvas y grows downwards, so the value is turned over: 0 lies on the bottom edge of the
        // area and top on the upper one.
        double y = a.top + a.height * (1 - v / top);
        setColour(cr, kGrid);
        cairo_move_to(cr, a.left, y);
        cairo_line_to(cr, a.left + a.width, y);
        cairo_stroke(cr);
        setColour(cr, kInk);
        cairo_move_to(cr, a.left - 4, y);
        cairo_line_to(cr, a.left, y);
        cairo_stroke(cr);
        canvas.text(number(v), a.left - 6, y + 3.2, 9, 1);
    }
    cairo_set_line_width(cr, 0.8);
    cairo_move_to(cr, a.left, a.top);
    cairo_line_to(cr, a.left, a.top + a.height);
    cairo_line_to(cr, a.left + a.width, a.top + a.height);
    cairo_stroke(cr);
    // The label is drawn at the origin of a moved and turned coordinate system, so that it reads
    // upwards. The restore brings back the upright system that all later drawing relies on.
    cairo_save(cr);
    cairo_translate(cr, a.left - 34, a.top + a.height / 2);
    cairo_rotate(cr, -M_PI / 2);
    canvas.text(label, 0, 0, 10, 0.5);
    cairo_restore(cr);
}

void horizontalLine(cairo_t* cr, const PlotArea& a, double y, Colour c, bool dashed) {
    if (y < a.top || y > a.top + a.height) return;
    setColour(cr, c);
    cairo_set_line_width(cr, 0.8);
    const double dash[] = {4, 3};
    cairo_set_dash(cr, dash, dashed ? 2 : 0, 0);
    cairo_move_to(cr, a.left, y);
    cairo_line_to(cr, a.left + a.width, y);
    cairo_stroke(cr);
    // Back to solid lines, or the dashes would carry over to later strokes.
    cairo_set_dash(cr, nullptr, 0, 0);
}

// Key of a device pixel cell and colour, for thinning while drawing.
uint64_t cellKey(double x, double y, double ppp, int colour) {
    // Negative coordinates are raised to 0 because converting a negative double to an unsigned
    // type is undefined. The column starts at bit 33, the row at bit 1, and the colour is bit 0,
    // so the parts stay apart while the row fits 32 bits. At 2 pixels per point, x = 100.3 and y =
    // 50.2 give column 200 and row 100.
    auto cx = uint64_t(std::max(0.0, std::floor(x * ppp)));
    auto cy = uint64_t(std::max(0.0, std::floor(y * ppp)));
    return (cx << 33) | (cy << 1) | uint64_t(colour);
}
}  // namespace

// The margins are 58 left, 34 above, 14 right and 44 below: a canvas of 800 x 400 has an area of
// 728 x 322.
PlotArea manhattanArea(double width, double height) { return {58, 34, width - 72, height - 78}; }
double manhattanTop(double maxY, const PlotLook& look) {
    // Both lines are always within the axis, and the 1.0 keeps top above zero for the divisions by
    // it. With the default p-values and no higher point, top is 7.30 * 1.08 = 7.89.
    return std::max({maxY, -std::log10(look.genomeWideP), -std::log10(look.suggestiveP), 1.0}) * 1.08;
}
PlotArea qqArea(double width, double height) { return {58, 34, width - 72, height - 78}; }

size_t drawManhattan(Canvas& canvas, const ManhattanThinner& points, const ChromTable& chroms, const PlotLook& look) {
    cairo_t* cr = canvas.cr();
    const PlotArea a = manhattanArea(canvas.width(), canvas.height());

    // chromosomes side by side, each as wide as its span; a short one at least 0.4% of all of them
    struct Slot {
        uint32_t chrom;
        int64_t lo, hi;
        double offset, width;
    };
    std::vector<Slot> slots;
    double spans = 0;
    for (uint32_t c : chroms.drawingOrder()) {
        int64_t lo, hi;
        // A chromosome without a span takes no room, and its entry in slotOf stays -1.
        if (!points.span(c, lo, hi)) continue;
        slots.push_back({c, lo, hi, 0, double(hi - lo)});
        spans += double(hi - lo);
    }
    // If every chromosome has a single position, spans is 0; the floor of 1 still gives each slot
    // a width and keeps scale from dividing by zero.
    double minWidth = std::max(spans * 0.004, 1.0);
    double total = 0;
    for (Slot& s : slots) s.width = std::max(s.width, minWidth);
    for (const Slot& s : slots) total += s.width;
    double gap = total * 0.006, pad = total * 0.01;  // between chromosomes, and at both ends
    double at = pad;
    std::vector<int> slotOf(chroms.size(), -1);
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].offset = at;
        at += slots[i].width + gap;
        slotOf[slots[i].chrom] = int(i);
    }
    // The last slot has added a gap that is not wanted at the end, so it is taken off before the
    // closing pad. Widths 100 and 50 give a gap of 0.9 and a pad of 1.5, offsets 1.5 and 102.4,
    // and a full length of 153.9.
    double scale = slots.empty() ? 0 : a.width / (at - gap + pad);
    // Half the difference between slot width and true span is added, so the points of a widened
    // short chromosome sit in its middle; a single position lands exactly there.
    auto xOf = [&](const Slot& s, int64_t pos) {
        return a.left + (s.offset + double(pos - s.lo) + (s.width - double(s.hi - s.lo)) / 2) * scale;
    };

    double yGenomeWide = -std::log10(look.genomeWideP), ySuggestive = -std::log10(look.suggestiveP);
    double top = manhattanTop(points.maxY(), look);
    auto yOf = [&](double y) { return a.top + a.height * (1 - std::min(y, top) / top); };

    drawTitle(canvas, a, look.title);
    drawYAxis(canvas, a, top, "\xe2\x88\x92log\xe2\x82\x81\xe2\x82\x80(p)");

    // points: the thinned ones drawn once per pixel cell, every one above the suggestive line
    std::vector<GenomePoint> kept = points.points();
    std::vector<std::pair<double, double>> dots[2][2];  // [above the line][colour]
    std::unordered_set<uint64_t> seen;
    double ppp = canvas.pixelsPerPoint();
    size_t drawn = 0;
    for (const GenomePoint& p : kept) {
        int slot = slotOf[p.chrom];
        int colour = slot % 2;
        double x = xOf(slots[size_t(slot)], p.pos), y = yOf(p.y);
        // A kept point that carries a name counts as above the line; the height is not compared
        // again here.
        bool above = p.name != kNoName;
        // insert() reports false for a cell already taken. The colour is part of the key, so dots
        // of two neighbouring chromosomes in one cell are both drawn.
        if (!above && !seen.insert(cellKey(x, y, ppp, colour)).second) continue;
        dots[above][colour].emplace_back(x, y);
        ++drawn;
    }
    // The points above the line go last, so the thinned mass never covers them.
    for (int above = 0; above < 2; ++above) {
        canvas.dots(dots[above][0], kDot, kChromA.r, kChromA.g, kChromA.b);
        canvas.dots(dots[above][1], kDot, kChromB.r, kChromB.g, kChromB.b);
    }
    horizontalLine(cr, a, yOf(ySuggestive), kSuggestive, true);
    horizontalLine(cr, a, yOf(yGenomeWide), kGenomeWide, false);

    // chromosome names under their middles, leaving out those that would touch the previous one
    setColour(cr, kInk);
    double lastRight = -1e300;
    for (const Slot& s : slots) {
        const std::string& label = chroms.label(s.chrom);
        double mid = a.left + (s.offset + s.width / 2) * scale, w = canvas.textWidth(label, 8);
        // At least 2 points stay free between labels. A skipped label does not move lastRight, so
        // the next one is measured against the last label drawn.
        if (mid - w / 2 < lastRight + 2) continue;
        canvas.text(label, mid, a.top + a.height + 12, 8, 0.5);
        lastRight = mid + w / 2;
    }
    canvas.text("Chromosome", a.left + a.width / 2, a.top + a.height + 30, 10, 0.5);

    // the strongest markers, one per window, named above their points
    if (look.labels > 0) {
        // The pointers lead into kept, which must not change while order and named are in use.
        std::vector<const GenomePoint*> order;
        for (const GenomePoint& p : kept)
            if (p.name != kNoName) order.push_back(&p);
        std::stable_sort(order.begin(), order.end(), [](const GenomePoint* x, const GenomePoint* y) { return x->y > y->y; });
        std::vector<const GenomePoint*> named;
        for (const GenomePoint* p : order) {
            if (named.size() >= size_t(look.labels)) break;
            bool near = false;
            // Stronger markers were taken first, so the strongest of a cluster wins. Of markers at
            // 5,000,000 and 5,600,000 on one chromosome only the stronger is named; at exactly one
            // window apart both can be.
            for (const GenomePoint* q : named)
                near = near || (q->chrom == p->chrom && std::fabs(double(q->pos - p->pos)) < kLabelWindow);
            if (!near) named.push_back(p);
        }
        setColour(cr, kInk);
        for (const GenomePoint* p : named) {
            std::string_view name = points.name(p->name);
            double x = xOf(slots[size_t(slotOf[p->chrom])], p->pos), w = canvas.textWidth(name, 7.5);
            x = std::clamp(x, w / 2 + 2, canvas.width() - w / 2 - 2);
            canvas.text(name, x, std::max(yOf(p->y) - 4, 9.0), 7.5, 0.5);
        }
    }
    return drawn;
}

void drawQq(Canvas& canvas, const PValueCollector& pvalues, double lambdaGc, const PlotLook& look) {
    cairo_t* cr = canvas.cr();
    const PlotArea a = qqArea(canvas.width(), canvas.height());
    const uint64_t n = pvalues.count();
    const double nd = double(n);
    auto observed = [](double p) { return p > 0 ? std::min(-std::log10(p), kLowestLog) : kLowestLog; };
    // Half a rank is added so that rank 0 has a finite logarithm: of 1000 p-values the smallest is
    // expected at 0.0005, which is 3.30 on the axis.
    auto expected = [nd](double rank) { return -std::log10((rank + 0.5) / nd); };  // rank from 0

    double xTop = std::max(n ? expected(0) : 1.0, 1.0) * 1.05;
    // The y axis reaches at least as high as the x axis, so the diagonal has room even when the
    // p-values are weaker than expected. Without p-values both axes fall back to 1.05.
    double yTop = std::max({n ? observed(pvalues.quantile(0)) : 1.0, xTop / 1.05, 1.0}) * 1.05;
    auto xOf = [&](double v) { return a.left + a.width * std::min(v, xTop) / xTop; };
    auto yOf = [&](double v) { return a.top + a.height * (1 - std::min(v, yTop) / yTop); };

    drawTitle(canvas, a, look.title);
    drawYAxis(canvas, a, yTop, "Observed \xe2\x88\x92log\xe2\x82\x81\xe2\x82\x80(p)");
    setColour(cr, kInk);
    cairo_set_line_width(cr, 0.5);
    for (double v = 0; v <= xTop + 1e-9; v += tickStep(xTop)) {
        double x = xOf(v);
        cairo_move_to(cr, x, a.top + a.height);
        cairo_line_to(cr, x, a.top + a.height + 4);
        cairo_stroke(cr);
        canvas.text(number(v), x, a.top + a.height + 14, 9, 0.5);
    }
    canvas.text("Expected \xe2\x88\x92log\xe2\x82\x81\xe2\x82\x80(p)", a.left + a.width / 2, a.top + a.height + 30, 10, 0.5);

    // 95% band: the p-value of rank i among n uniform ones is Beta(i, n - i + 1)
    if (n > 1) {
        std::vector<double> ranks;
        for (int k = 0; k <= 300; ++k) {
            // Ranks are spaced evenly in their logarithm from 1 to n, because the axis is
            // logarithmic. Low ranks round to the same number several times, and the test below
            // keeps each once.
            double i = std::round(std::exp(std::log(nd) * k / 300));
            if (ranks.empty() || i > ranks.back()) ranks.push_back(i);
        }
        std::vector<std::pair<double, double>> upper, lower;
        for (double i : ranks) {
            double x = xOf(expected(i - 1));
            // A small p-value is high on the axis, so the 0.025 quantile makes the upper edge and
            // 0.975 the lower. The ranks here count from 1, hence i - 1 for expected(). Where an
            // edge rises beyond the axis, yOf flattens it at the top.
            upper.emplace_back(x, yOf(observed(boost::math::ibeta_inv(i, nd - i + 1, 0.025))));
            lower.emplace_back(x, yOf(observed(boost::math::ibeta_inv(i, nd - i + 1, 0.975))));
        }
        cairo_move_to(cr, upper[0].first, upper[0].second);
        for (auto [x, y] : upper) cairo_line_to(cr, x, y);
        // Going back along the lower edge in reverse makes one closed outline; in forward order
        // the sides would cross.
        for (auto it = lower.rbegin(); it != lower.rend(); ++it) cairo_line_to(cr, it->first, it->second);
        cairo_close_path(cr);
        setColour(cr, kBand);
        cairo_fill(cr);
    }
    setColour(cr, kGenomeWide);
    cairo_set_line_width(cr, 0.8);
    // Both ends use the same value on both axes, so the line is observed = expected even though
    // the axes differ in scale.
    double d = std::min(xTop, yTop);
    cairo_move_to(cr, xOf(0), yOf(0));
    cairo_line_to(cr, xOf(d), yOf(d));
    cairo_stroke(cr);

    // points in order of rank: neighbours share pixel cells, so a cell is met in one run
    std::vector<std::pair<double, double>> dots;
    double ppp = canvas.pixelsPerPoint();
    uint64_t last = UINT64_MAX;
    pvalues.forEach([&](uint64_t r, double p) {
        double x = xOf(expected(double(r))), y = yOf(observed(p));
        uint64_t key = cellKey(x, y, ppp, 0);
        // Comparing with the previous cell is enough here, so no set of seen cells is kept.
        // P-values below the suggestive one are drawn even when they share a cell.
        if (p >= look.suggestiveP && key == last) return;
        last = key;
        dots.emplace_back(x, y);
    });
    canvas.dots(dots, kDot, kQqPoint.r, kQqPoint.g, kQqPoint.b);

    setColour(cr, kInk);
    // Rounded to four decimals for the picture, so 1.02347 shows as 1.0235; a NaN, as for no
    // p-values, shows as NA.
    std::string lambda = "\xce\xbb" "GC = " + (std::isnan(lambdaGc) ? std::string("NA") : number(std::round(lambdaGc * 1e4) / 1e4));
    canvas.text(lambda, a.left + 10, a.top + 14, 10, 0);
}

}  // namespace plot
