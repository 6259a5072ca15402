// plot.h: the settings of a plot run and the two pictures it can draw.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "plot/chromosomes.h"
#include "plot/thinning.h"

namespace plot {
class Canvas;

// What both pictures are drawn with.
struct PlotLook {
    std::string title;
    double genomeWideP = 5e-8, suggestiveP = 1e-5;  // lines of the Manhattan plot
    long long labels = 0;                           // top markers named on the Manhattan plot
};

// The Manhattan plot of the kept points: chromosomes side by side in drawing order, each as wide
// as its span, in two alternating colours, with the two lines and the labels of the strongest
// markers (one per megabase window). Returns the number of points drawn.
size_t drawManhattan(Canvas& canvas, const ManhattanThinner& points, const ChromTable& chroms, const PlotLook& look);

// The QQ plot of the p-values: observed against expected -log10 p, the diagonal, the 95% band of
// the order statistics and lambdaGC.
void drawQq(Canvas& canvas, const PValueCollector& pvalues, double lambdaGc, const PlotLook& look);

// The plot area of a Manhattan plot of a canvas of width x height points: the thinner needs
// its size in device pixels before the points are read.
struct PlotArea {
    double left, top, width, height;
};
PlotArea manhattanArea(double width, double height);
// The top of the y axis of a Manhattan plot whose highest point is at maxY (-log10 p).
double manhattanTop(double maxY, const PlotLook& look);
PlotArea qqArea(double width, double height);

}  // namespace plot
