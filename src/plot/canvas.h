// canvas.h: one drawing surface for PNG, SVG and PDF pictures, written through a Writer.
#pragma once
#include <cairo.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/table.h"

namespace plot {
enum class PictureFormat { Png, Svg, Pdf };

// The format named by the ending of path (.png, .svg, .pdf, any case); nothing for others.
std::optional<PictureFormat> pictureFormat(std::string_view path);
// The format a picture named path is written in: its ending's, PNG for any other name (a device
// or a pipe such as /dev/stdout, a name without an ending).
inline PictureFormat pictureFormatOr(std::string_view path) { return pictureFormat(path).value_or(PictureFormat::Png); }

// A picture of width x height points (1/72 inch). Vector pictures are drawn in points; a PNG
// gets kPngScale pixels per point. The bytes go to out when finish() is called.
class Canvas {
public:
    static constexpr double kPngScale = 2.0;
    Canvas(PictureFormat format, Writer& out, double width, double height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    cairo_t* cr() const { return cr_; }
    double width() const { return width_; }
    double height() const { return height_; }
    // Device pixels per point: the size of a pixel cell for thinning.
    double pixelsPerPoint() const { return format_ == PictureFormat::Png ? kPngScale : 1.0; }
    // Completes the picture and hands its last bytes to the Writer.
    void finish();

    // Round dots of diameter points centred at the given places, in one colour. Vector pictures
    // get zero-length round-capped strokes (a few bytes a dot); a PNG gets an anti-aliased disc
    // blended into its pixels, which is many times faster than rasterising the strokes.
    void dots(const std::vector<std::pair<double, double>>& at, double diameter, double r, double g, double b);

    // Text helpers, in points; anchor 0 left, 0.5 centre, 1 right of x; y is the baseline.
    void text(std::string_view s, double x, double y, double size, double anchor, bool bold = false);
    double textWidth(std::string_view s, double size, bool bold = false);

private:
    PictureFormat format_;
    Writer& out_;
    double width_, height_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    bool finished_ = false;
};

}  // namespace plot
