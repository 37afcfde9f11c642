// The window background, the tab strip, the pages and the about box.
//
// Positions here follow the editor's layout: captions sit above the controls
// the pages put at fixed places, and only what stays visible around those
// controls carries anything.
#include "tools/artwork/art.h"
#include "tools/artwork/bitmaps.h"

#include <cmath>

namespace art {

namespace {

const Font kTitle{11, Weight::bold, 1.5};
const Font kCaptionFont{9.5};
const Font kSmallCaps{8, Weight::bold, 1.0};
const Font kNote{9};
const Font kNoteBold{9, Weight::bold};

// Wells span the same rows on every page (page coordinates).
constexpr int kWellTop = 22;
constexpr int kWellHeight = 93;

void caption(cairo_t* cr, const std::string& s, int control_x, int control_w, int cy) {
  text(cr, s, control_x + control_w / 2.0, cy, Align::centre, kCaptionFont, kCaption);
}

// A small dark screen with the summed response of five bands, numbered.
void eq_screen(cairo_t* cr, int x, int y, int w, int h) {
  rounded_rect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 3);
  set_source(cr, kScreen);
  cairo_fill_preserve(cr);
  set_source(cr, rgb(20, 22, 24));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  const double mid = y + h / 2.0;
  hline(cr, x + 3, x + w - 3, static_cast<int>(mid), rgb(70, 78, 74));
  static constexpr double node_x[] = {0.12, 0.3, 0.5, 0.7, 0.88};
  static constexpr double node_g[] = {0.45, -0.35, 0.25, -0.2, 0.55};
  auto gain = [](double u) {
    double g = 0;
    for (int i = 0; i < 5; ++i) g += node_g[i] * std::exp(-std::pow((u - node_x[i]) / 0.09, 2));
    return g;
  };
  const double x0 = x + 5, x1 = x + w - 5, span = h * 0.36;
  for (int i = 0; i <= 100; ++i) {
    const double u = i / 100.0;
    const double px = x0 + (x1 - x0) * u, py = mid - span * gain(u);
    if (i == 0)
      cairo_move_to(cr, px, py);
    else
      cairo_line_to(cr, px, py);
  }
  cairo_set_line_width(cr, 1.5);
  set_source(cr, kLime.glow);
  cairo_stroke(cr);
  for (int i = 0; i < 5; ++i) {
    const double px = x0 + (x1 - x0) * node_x[i], py = mid - span * gain(node_x[i]);
    cairo_arc(cr, px, py, 4.2, 0, 2 * M_PI);
    set_source(cr, kLime.glow);
    cairo_fill(cr);
    text(cr, std::to_string(i + 1), px, py, Align::centre, Font{7, Weight::bold}, kScreen);
  }
}

}  // namespace

void draw_window(cairo_t* cr, int, int) {
  fill_rect(cr, 0, 0, 607, 383, kChassis);
  // A dark seam around the pages and around the display.
  cairo_set_line_width(cr, 1);
  set_source(cr, kChassisEdge);
  cairo_rectangle(cr, 3.5, 19.5, 600, 135);
  cairo_stroke(cr);
  cairo_rectangle(cr, 4.5, 180.5, 598, 198);
  cairo_stroke(cr);
  set_source(cr, rgb(62, 66, 70));
  cairo_rectangle(cr, 3.5, 179.5, 600, 200);
  cairo_stroke(cr);

  // Name plate in the strip between the pages and the display.
  impulse_mark(cr, 8, 159, 18, 16, kLime.glow);
  text(cr, "TOLVENARIUM KS", 32, 167, Align::left, Font{12, Weight::bold, 1.6}, kChassisText);
  const double w = text_width(cr, "TOLVENARIUM KS", Font{12, Weight::bold, 1.6});
  text(cr, "stereo convolution reverb", 32 + w + 10, 167, Align::left, Font{9.5}, kChassisDim);
  // The maker's name marks the spot that opens the about box.
  text(cr, "ORVEL HAMPTON", 600, 162, Align::right, kSmallCaps, kChassisText);
  text(cr, "about", 600, 173, Align::right, Font{8}, kChassisDim);
}

void draw_about(cairo_t* cr, int, int) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 66);
  cairo_pattern_add_color_stop_rgb(p, 0, 0.22, 0.235, 0.25);
  cairo_pattern_add_color_stop_rgb(p, 1, kChassis.r, kChassis.g, kChassis.b);
  cairo_rectangle(cr, 0, 0, 350, 66);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
  fill_rect(cr, 0, 66, 350, 2, kAccent);
  // The text lines go on this light field in black.
  fill_rect(cr, 0, 68, 350, 32, rgb(244, 245, 240));

  impulse_mark(cr, 16, 16, 32, 32, kLime.glow);
  text(cr, "Tolvenarium KS", 62, 27, Align::left, Font{22, Weight::bold}, rgb(236, 238, 232));
  text(cr, "Stereo convolution reverb", 63, 47, Align::left, Font{10.5}, kChassisText);
  text(cr, "ORVEL HAMPTON", 338, 57, Align::right, kSmallCaps, kLime.glow);

  cairo_rectangle(cr, 0.5, 0.5, 349, 99);
  set_source(cr, kChassisEdge);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

void draw_display_blank(cairo_t* cr, int, int) { fill_rect(cr, 0, 0, 597, 197, kWhite); }

void draw_tab_strip(cairo_t* cr, int, int) {
  fill_rect(cr, 0, 0, 599, 196, kPanel);
  fill_rect(cr, 0, 0, 599, 16, kChassis);
  // Beside the busy lamp, which the window puts over this strip's left end.
  text(cr, "BUSY", 16, 8, Align::left, kSmallCaps, kChassisDim);
}

void draw_ir_page(cairo_t* cr, int, int) {
  fill_rect(cr, 0, 0, 599, 134, kPanel);
  text(cr, "IMPULSE RESPONSE", 5, 12, Align::left, kTitle, kHeading);
  text(cr, "IR ON", 578, 12, Align::right, kSmallCaps, kHeading);

  // Slots start at these x; knobs are 38 wide, the normalise switch sits in
  // slot 5. The outer wells run off the page's edges, where the readouts
  // come within a pixel of them.
  static constexpr int slot_x[] = {4, 50, 96, 142, 188, 234, 303, 349, 395, 441, 510, 556};
  static const char* const names[] = {"Attack",    "Decay",      "Sustain",  "Hold",   "Release", "Normalise",
                                      "Pre-delay", "Crop start", "Crop end", "Length", "IR gain", "Dry gain"};
  well(cr, -4, kWellTop, 285, kWellHeight);
  well(cr, 294, kWellTop, 194, kWellHeight);
  well(cr, 501, kWellTop, 102, kWellHeight);
  heading(cr, "ENVELOPE", slot_x[0], 31, slot_x[5] + 38);
  heading(cr, "SHAPING", slot_x[6], 31, slot_x[9] + 38);
  heading(cr, "LEVELS", slot_x[10], 31, slot_x[11] + 38);
  for (int i = 0; i < 12; ++i) caption(cr, names[i], slot_x[i], 38, 50);
}

void draw_eq_page(cairo_t* cr, int, int) {
  fill_rect(cr, 0, 0, 599, 134, kPanel);
  text(cr, "IR EQUALISER", 5, 12, Align::left, kTitle, kHeading);
  text(cr, "FILTERS", 578, 12, Align::right, kSmallCaps, kHeading);

  // Left of the band pages (which start at x 126): the five bands at a
  // glance, in a well level with the band pages' wells. The band tab strip
  // shows this bitmap's rows 99 to 111 right of its tabs, from x 110 on, so
  // the well stops short of x 110 and those rows stay plain there.
  well(cr, -4, kWellTop, 112, kWellHeight);
  heading(cr, "BANDS", 4, 31, 100);
  eq_screen(cr, 4, 42, 97, 58);
  text(cr, "BAND", 110, 125, Align::right, kSmallCaps, kHeading);
  cairo_move_to(cr, 114, 121.5);
  cairo_line_to(cr, 118.5, 125);
  cairo_line_to(cr, 114, 128.5);
  cairo_close_path(cr);
  set_source(cr, kHeading);
  cairo_fill(cr);
}

void draw_band_page(cairo_t* cr, int, int) {
  // The band pages sit 20 rows down the EQ page.
  const int top = kWellTop - 20;
  fill_rect(cr, 0, 0, 473, 99, kPanel);
  well(cr, 4, top, 154, kWellHeight);
  well(cr, 188, top, 102, kWellHeight);
  well(cr, 298, top, 171, kWellHeight);
  heading(cr, "FILTER", 16, 11, 146);
  heading(cr, "TYPE", 200, 11, 278);
  caption(cr, "Gain", 16, 38, 29);
  caption(cr, "Freq", 62, 38, 29);
  caption(cr, "Q", 108, 38, 29);
  caption(cr, "Mode", 200, 40, 29);
  caption(cr, "On", 246, 38, 29);

  heading(cr, "MODES", 308, 11, 459);
  struct Row {
    const char* bands;
    const char* modes;
  };
  static constexpr Row rows[] = {{"Bands 1, 2", "Peak \u00b7 Low Cut \u00b7 L. Shelf"},
                                 {"Band 3", "Peak"},
                                 {"Bands 4, 5", "Peak \u00b7 High Cut \u00b7 H. Shelf"}};
  for (int i = 0; i < 3; ++i) {
    const int cy = 29 + 22 * i;
    text(cr, rows[i].bands, 308, cy, Align::left, kNoteBold, kCaption);
    text(cr, rows[i].modes, 308, cy + 10, Align::left, kNote, kHeading);
  }
}

}  // namespace art
