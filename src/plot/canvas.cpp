// canvas.cpp: cairo surfaces for the three picture formats, their bytes sent to a Writer.
#include "plot/canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "core/fatal.h"

namespace plot {
namespace {
// Cairo calls this for each chunk of an encoded picture. The closure is the Writer's address given
// when the surface or PNG stream was set up, so the Writer must stay alive until the surface is
// finished.
cairo_status_t toWriter(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<Writer*>(closure)->put(std::string_view(reinterpret_cast<const char*>(data), length));
    return CAIRO_STATUS_SUCCESS;
}

// Only s is folded, by setting bit 0x20 ('P' 0x50 becomes 'p' 0x70), so end has to be given in
// lower case. The dot already has that bit and stays as it is.
bool endsWithNoCase(std::string_view s, std::string_view end) {
    if (s.size() < end.size()) return false;
    s = s.substr(s.size() - end.size());
    for (size_t i = 0; i < s.size(); ++i)
        if ((s[i] | 0x20) != end[i]) return false;
    return true;
}

// Text as cairo takes it: valid UTF-8 without NUL; any other byte becomes '?', so a marker name or
// title in another encoding is drawn and never stops the picture.
std::string drawable(std::string_view s) {
    std::string t;
    t.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte matches no case and gets 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test comes before the loop below reads the continuation bytes, so a sequence
        // cut off at the end of s is never read past it.
        bool ok = len > 0 && c != 0 && i + len <= s.size() && !(c == 0xC0 || c == 0xC1 || c > 0xF4);
        for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) >> 6) == 2;
        if (ok && len == 3) {  // no overlong forms or surrogates
            // The last six bits are left out because the limits fall on multiples of 64. ED A0 80
            // gives 0xD800, a surrogate, and is refused.
            unsigned cp = (c & 0x0F) << 12 | (static_cast<unsigned char>(s[i + 1]) & 0x3F) << 6;
            ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (ok && len == 4) {
            // Two bytes are enough here too: F4 90 gives 0x110000, above the last code point.
            unsigned cp = (c & 0x07) << 18 | (static_cast<unsigned char>(s[i + 1]) & 0x3F) << 12;
            ok = cp >= 0x10000 && cp <= 0x10FFFF;
        }
        if (ok) {
            t.append(s.substr(i, len));
            i += len;
        } else {
            // Only one byte is skipped, so a good character after a broken lead byte survives: C3
            // 41 becomes "?A".
            t.push_back('?');
            ++i;
        }
    }
    return t;
}

[[noreturn]] void cairoFailed(cairo_status_t status, const std::string& path) {
    fatal("Cannot draw " + path + ": " + cairo_status_to_string(status) + "\n");
}
}  // namespace

std::optional<PictureFormat> pictureFormat(std::string_view path) {
    if (endsWithNoCase(path, ".png")) return PictureFormat::Png;
    if (endsWithNoCase(path, ".svg")) return PictureFormat::Svg;
    if (endsWithNoCase(path, ".pdf")) return PictureFormat::Pdf;
    return std::nullopt;
}

Canvas::Canvas(PictureFormat format, Writer& out, double width, double height)
    : format_(format), out_(out), width_(width), height_(height) {
    switch (format) {
        case PictureFormat::Png:
            surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(width * kPngScale), int(height * kPngScale));
            break;
        case PictureFormat::Svg:
            surface_ = cairo_svg_surface_create_for_stream(toWriter, &out_, width, height);
            break;
        case PictureFormat::Pdf:
            surface_ = cairo_pdf_surface_create_for_stream(toWriter, &out_, width, height);
            cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATOR, "TARVEN");
            // no creation date, so the same input gives the same bytes on every run
            cairo_pdf_surface_set_metadata(surface_, CAIRO_PDF_METADATA_CREATE_DATE, "");
            break;
    }
    // Cairo reports a failed creation through the status of the returned surface, so it is checked
    // before a context is built on it.
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) cairoFailed(cairo_surface_status(surface_), out_.path());
    cr_ = cairo_create(surface_);
    // Callers use the same units for every format; for PNG the context scales them up to the
    // enlarged pixel grid.
    if (format == PictureFormat::Png) cairo_scale(cr_, kPngScale, kPngScale);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
}

// Frees what finish() has not already released and set to null. Destroying an unfinished SVG or
// PDF surface can still send bytes, so the Writer must outlive the Canvas.
Canvas::~Canvas() {
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

void Canvas::finish() {
    if (finished_) return;
    finished_ = true;
    // A cairo context keeps its first error, so the drawing methods need no checks and a failure
    // surfaces here. After this the context is gone and nothing more may be drawn.
    cairo_status_t status = cairo_status(cr_);
    if (status != CAIRO_STATUS_SUCCESS) cairoFailed(status, out_.path());
    cairo_destroy(cr_);
    cr_ = nullptr;
    // PNG bytes are produced only now, while finishing an SVG or PDF surface sends the rest of its
    // document. The surface status is therefore read after the finish, unless the PNG write has
    // already failed.
    if (format_ == PictureFormat::Png) status = cairo_surface_write_to_png_stream(surface_, toWriter, &out_);
    cairo_surface_finish(surface_);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    if (status != CAIRO_STATUS_SUCCESS) cairoFailed(status, out_.path());
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
}

// Vector formats stroke closed paths of zero length, which round caps turn into discs as wide as
// the line. PNG blends a precomputed mask straight into the pixels, so the mask is worked out once
// per call and not per dot.
void Canvas::dots(const std::vector<std::pair<double, double>>& at, double diameter, double r, double g, double b) {
    if (at.empty()) return;
    if (format_ != PictureFormat::Png) {
        cairo_set_source_rgb(cr_, r, g, b);
        cairo_set_line_width(cr_, diameter);
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        for (auto [x, y] : at) {
            cairo_move_to(cr_, x, y);
            cairo_close_path(cr_);
        }
        cairo_stroke(cr_);
        // The cap goes back to cairo's default, or later lines on this context would get rounded
        // ends.
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
        return;
    }
    // coverage of the disc over the pixels of a square around it, for 4 x 4 sub-pixel offsets of
    // its centre, from 8 x 8 samples a pixel
    constexpr int kPhases = 4, kSamples = 8;
    const double radius = diameter * kPngScale / 2;
    // The extra pixel leaves room for the centre's shift within its pixel: radius 2.5 gives half 4
    // and side 9.
    const int half = int(std::ceil(radius)) + 1, side = 2 * half + 1;
    std::vector<float> mask(size_t(kPhases * kPhases * side * side));
    for (int py = 0; py < kPhases; ++py)
        for (int px = 0; px < kPhases; ++px) {
            float* m = &mask[size_t((py * kPhases + px) * side * side)];
            // Each phase stands for the middle of its quarter pixel, so offsets 0 to 3 put the
            // centre at 0.125, 0.375, 0.625 and 0.875.
            double cx = half + (px + 0.5) / kPhases, cy = half + (py + 0.5) / kPhases;
            for (int j = 0; j < side; ++j)
                for (int i = 0; i < side; ++i) {
                    int in = 0;
                    for (int sy = 0; sy < kSamples; ++sy)
                        for (int sx = 0; sx < kSamples; ++sx) {
                            double dx = i + (sx + 0.5) / kSamples - cx, dy = j + (sy + 0.5) / kSamples - cy;
                            in += dx * dx + dy * dy <= radius * radius;
                        }
                    // Coverage runs from 0 to 1: 32 of the 64 samples inside give 0.5.
                    m[j * side + i] = float(in) / (kSamples * kSamples);
                }
        }
    // Cairo requires a flush before its pixels are touched directly, and the mark_dirty call after
    // the loop tells it that they changed.
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
    const float colour[3] = {float(b * 255), float(g * 255), float(r * 255)};  // a pixel is 0x00RRGGBB
    for (auto [x, y] : at) {
        // Direct pixel access bypasses the context's scaling, so it is applied by hand.
        double dx = x * kPngScale, dy = y * kPngScale;
        // Skips dots whose square misses the picture. Written as a negation it also drops NaN, and
        // it keeps huge values from reaching the int conversions below.
        if (!(dx > -half && dx < w + half && dy > -half && dy < h + half)) continue;
        int ix = int(std::floor(dx)), iy = int(std::floor(dy));
        // A fraction of 0.6 falls in phase 2. The min is needed because a tiny negative dx has
        // floor -1 and its fraction can round to 1, which would give phase 4.
        int phx = std::min(kPhases - 1, int((dx - ix) * kPhases)), phy = std::min(kPhases - 1, int((dy - iy) * kPhases));
        const float* m = &mask[size_t((phy * kPhases + phx) * side * side)];
        for (int j = 0; j < side; ++j) {
            int yy = iy - half + j;
            if (yy < 0 || yy >= h) continue;
            auto* row = reinterpret_cast<uint32_t*>(data + size_t(yy) * size_t(stride));
            for (int i = 0; i < side; ++i) {
                int xx = ix - half + i;
                float a = m[j * side + i];
                if (xx < 0 || xx >= w || a == 0) continue;
                uint32_t px = row[xx], out = 0;
                for (int c = 0; c < 3; ++c) {
                    float v = float((px >> (8 * c)) & 0xFF);
                    // Moves each channel towards the dot's colour by the coverage: 255 towards 0
                    // at 0.25 gives 191. Where dots overlap, later ones blend over earlier ones.
                    out |= uint32_t(std::lround(v + (colour[c] - v) * a)) << (8 * c);
                }
                row[xx] = out;
            }
        }
    }
    cairo_surface_mark_dirty(surface_);
}

void Canvas::text(std::string_view s, double x, double y, double size, double anchor, bool bold) {
    std::string t = drawable(s);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, t.c_str(), &e);
    // Anchor 0 starts the text at x, 0.5 centres it and 1 ends it there: an advance of 40 at x 100
    // with anchor 0.5 starts at 80. y is the baseline.
    cairo_move_to(cr_, x - anchor * e.x_advance, y);
    cairo_show_text(cr_, t.c_str());
}

// Uses the same cleaning, font and size as text(), so the width matches what that draws; the two
// must change together.
double Canvas::textWidth(std::string_view s, double size, bool bold) {
    std::string t = drawable(s);
    cairo_select_font_face(cr_, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr_, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr_, t.c_str(), &e);
    return e.x_advance;
}

}  // namespace plot
