/*
 * Draws the shapes and text that the artwork is built from, on a cairo context supplied by the
 * caller. rounded_rect and tab_path only lay down a path and leave filling or stroking to the
 * caller, while the fill, line and well helpers paint at once. Text is measured first and then
 * placed, with the face and size set on the context by select. The font family is looked up once
 * and kept for the life of the process.
 */
#include "tools/artwork/art.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstring>

namespace art {

void set_source(cairo_t* cr, Rgb c, double alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }

void fill_rect(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  cairo_rectangle(cr, x, y, w, h);
  set_source(cr, c);
  cairo_fill(cr);
}

// Goes clockwise from the top right corner; cairo_arc joins each arc to the previous one with a
// straight line, which supplies the sides. r should not exceed half the shorter side, or the arcs
// overlap.
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  const double pi = M_PI;
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
  cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
  cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
  cairo_close_path(cr);
}

void tab_path(cairo_t* cr, double x, double y, double w, double h, double r, bool round_top) {
  const double pi = M_PI;
  cairo_new_sub_path(cr);
  if (round_top) {
    cairo_move_to(cr, x, y + h);
    cairo_arc(cr, x + r, y + r, r, pi, 3 * pi / 2);
    cairo_arc(cr, x + w - r, y + r, r, -pi / 2, 0);
    cairo_line_to(cr, x + w, y + h);
  } else {
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + w, y);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, pi / 2);
    cairo_arc(cr, x + r, y + h - r, r, pi / 2, pi);
  }
  cairo_close_path(cr);
}

// x1 is not included: from 4 to 63 paints pixels 4 to 62. A filled rectangle covers one whole row,
// where a stroke at an integer y would blur across two.
void hline(cairo_t* cr, int x0, int x1, int y, Rgb c, double alpha) {
  cairo_rectangle(cr, x0, y, x1 - x0, 1);
  set_source(cr, c, alpha);
  cairo_fill(cr);
}

void vline(cairo_t* cr, int x, int y0, int y1, Rgb c, double alpha) {
  cairo_rectangle(cr, x, y0, 1, y1 - y0);
  set_source(cr, c, alpha);
  cairo_fill(cr);
}

void well(cairo_t* cr, int x, int y, int w, int h) {
  // The half-pixel inset centres the one-pixel stroke on whole pixels. The lip is painted at y +
  // h, so a well takes up h + 1 rows in all.
  rounded_rect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 3);
  set_source(cr, kWell);
  cairo_fill_preserve(cr);
  set_source(cr, kWellEdge);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // The lower lip catches the light.
  hline(cr, x + 3, x + w - 3, y + h, kWellLight);
}

const char* font_family() {
  static const char* family = [] {
    const char* wanted = "Liberation Sans";
    const char* chosen = "DejaVu Sans";
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(wanted));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    // Fontconfig returns the nearest font when the wanted one is missing, so a match proves
    // nothing until its family name has been compared.
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* name = nullptr;
      if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch &&
          std::strcmp(reinterpret_cast<const char*>(name), wanted) == 0)
        chosen = wanted;
      // The name belongs to the match and dies with it; the function returns one of the two
      // literals instead.
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return chosen;
  }();
  return family;
}

void use_font_options(cairo_t* cr) {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
}

namespace {

void select(cairo_t* cr, Font f) {
  cairo_select_font_face(cr, font_family(), CAIRO_FONT_SLANT_NORMAL,
                         f.weight == Weight::bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, f.size);
}

// Length in bytes of the UTF-8 sequence starting with lead byte c.
std::size_t utf8_length(unsigned char c) {
  // Any other byte, stray continuation bytes included, counts as four. substr stops at the end of
  // the string, so a cut-off sequence is still harmless to the loops.
  if (c < 0x80) return 1;
  if ((c >> 5) == 0x6) return 2;
  if ((c >> 4) == 0xe) return 3;
  return 4;
}

double advance(cairo_t* cr, const std::string& s) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

}  // namespace

double text_width(cairo_t* cr, const std::string& s, Font f) {
  select(cr, f);
  if (f.tracking == 0) return advance(cr, s);
  double w = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += utf8_length(static_cast<unsigned char>(s[i])), ++n)
    w += advance(cr, s.substr(i, utf8_length(static_cast<unsigned char>(s[i]))));
  // Tracking goes between characters only: three of width 5 with tracking 1 give 15 + 2 = 17.
  // Empty text is handled apart because n - 1 would wrap round.
  return n ? w + f.tracking * (n - 1) : 0;
}

void text(cairo_t* cr, const std::string& s, double x, double cy, Align align, Font f, Rgb c) {
  const double w = text_width(cr, s, f);
  select(cr, f);
  cairo_text_extents_t cap;
  // y_bearing is negative, as the top of the H lies above the baseline. With -6 and cy 10 the
  // baseline is 13 and capitals span 7 to 13.
  cairo_text_extents(cr, "H", &cap);
  double left = x;
  if (align == Align::centre) left = x - w / 2;
  if (align == Align::right) left = x - w;
  // Whole-pixel baselines keep small type crisp.
  const double baseline = std::round(cy - cap.y_bearing / 2);
  left = std::round(left);
  set_source(cr, c);
  if (f.tracking == 0) {
    cairo_move_to(cr, left, baseline);
    cairo_show_text(cr, s.c_str());
    return;
  }
  // The pen keeps its fraction and is rounded only for drawing, so rounding errors do not add up
  // along the text.
  double pen = left;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_length(static_cast<unsigned char>(s[i]));
    const std::string ch = s.substr(i, n);
    cairo_move_to(cr, std::round(pen), baseline);
    cairo_show_text(cr, ch.c_str());
    pen += advance(cr, ch) + f.tracking;
    i += n;
  }
}

void heading(cairo_t* cr, const std::string& s, int x, int cy, int x_end) {
  const Font f{8.5, Weight::bold, 1.0};
  text(cr, s, x, cy, Align::left, f, kHeading);
  const int start = x + static_cast<int>(std::ceil(text_width(cr, s, f))) + 5;
  if (start < x_end) hline(cr, start, x_end, cy, kRule);
}

void impulse_mark(cairo_t* cr, double x, double y, double w, double h, Rgb c) {
  const int bars = 9;
  const double pitch = w / bars;
  for (int i = 0; i < bars; ++i) {
    const double level = std::exp(-0.38 * i) * (i % 2 ? 0.82 : 1.0);
    // Bar heights start at 1, 0.56 and 0.47 of h, odd bars being cut by a further 0.82. The floor
    // keeps the tail visible: at h = 20 the last bar would be under one pixel.
    const double bh = std::max(1.5, h * level);
    rounded_rect(cr, x + i * pitch + 0.5, y + h - bh, pitch - 1.5, bh, 0.8);
    set_source(cr, c, 1.0 - 0.05 * i);
    cairo_fill(cr);
  }
}

}  // namespace art
