// Knobs, LEDs, buttons, tabs, the menu field and the mode switches.
#include "tools/artwork/art.h"
#include "tools/artwork/bitmaps.h"

#include <algorithm>
#include <cmath>

namespace art {

namespace {

constexpr double kPi = M_PI;
// The sweep runs from 7:30 to 4:30 through 12 o'clock (cairo angles, y down).
constexpr double kSweepStart = 0.75 * kPi;
// With y pointing down, angles grow clockwise: 135 degrees plus 270 ends at 405, the same
// direction as 45, and the midpoint 270 is straight up.
constexpr double kSweep = 1.5 * kPi;

// Sets only the source, so a path built beforehand is still there to fill. The context holds its
// own reference to the pattern, which is why it can be released here.
void vertical_gradient(cairo_t* cr, double y0, double y1, Rgb top, Rgb bottom) {
  cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgb(p, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(p, 1, bottom.r, bottom.g, bottom.b);
  cairo_set_source(cr, p);
  cairo_pattern_destroy(p);
}

void knob(cairo_t* cr, int frame, int frames, bool bipolar) {
  const double size = 38, cx = 19, cy = 19;
  fill_rect(cr, 0, 0, size, size, kGround);
  // The first frame is 0 and the last is 1. Of 5 frames, frame 2 gives 0.5 and points straight up.
  // A strip of one frame would divide by zero, so it takes 0.
  const double value = frames > 1 ? static_cast<double>(frame) / (frames - 1) : 0;
  const double angle = kSweepStart + kSweep * value;

  // Groove ring with the value arc over it.
  const double ring = 16.0;
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, 2.6);
  cairo_arc(cr, cx, cy, ring, kSweepStart, kSweepStart + kSweep);
  set_source(cr, kGroove);
  cairo_stroke(cr);
  // A bipolar arc grows from 12 o'clock to either side, a unipolar one from the start of the
  // sweep.
  const double from = bipolar ? kSweepStart + kSweep / 2 : kSweepStart;
  // An arc of no length would still leave a dot of accent colour because of the round caps. The
  // tolerance absorbs rounding in the angle of the middle frame.
  if (std::fabs(angle - from) > 1e-6) {
    // cairo_arc raises an end angle that lies below the start by full turns, so left of centre it
    // would go the long way round.
    if (angle > from)
      cairo_arc(cr, cx, cy, ring, from, angle);
    else
      cairo_arc_negative(cr, cx, cy, ring, from, angle);
    set_source(cr, kAccent);
    cairo_stroke(cr);
  }
  if (bipolar) {
    // The centre detent mark.
    cairo_set_line_width(cr, 1.2);
    cairo_move_to(cr, cx, cy - ring - 1.6);
    cairo_line_to(cr, cx, cy - ring + 1.6);
    set_source(cr, kCaption);
    cairo_stroke(cr);
  }

  // Cap: soft shadow, body, a sheen on the top face.
  cairo_arc(cr, cx + 0.6, cy + 1.2, 12.4, 0, 2 * kPi);
  set_source(cr, rgb(0, 0, 0), 0.22);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, 12.2, 0, 2 * kPi);
  // The path is already in place, and the gradient becomes its fill. Beyond its ends the gradient
  // keeps the end colours, which covers the last 0.2 pixels of the cap.
  vertical_gradient(cr, cy - 12, cy + 12, kCapTop, kCapBottom);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, 10.2, 0, 2 * kPi);
  cairo_pattern_t* sheen = cairo_pattern_create_radial(cx - 3, cy - 5, 1, cx, cy, 11);
  cairo_pattern_add_color_stop_rgb(sheen, 0, 0.36, 0.38, 0.40);
  cairo_pattern_add_color_stop_rgb(sheen, 1, 0.17, 0.18, 0.20);
  cairo_set_source(cr, sheen);
  cairo_fill(cr);
  cairo_pattern_destroy(sheen);

  // Pointer: a white line from near the centre to the cap's rim.
  const double dx = std::cos(angle), dy = std::sin(angle);
  // The round line cap set for the ring is still in force and adds 1.2 to the length, so the tip
  // reaches 11.6, just inside the cap's radius of 12.2.
  cairo_set_line_width(cr, 2.4);
  cairo_move_to(cr, cx + dx * 3.5, cy + dy * 3.5);
  cairo_line_to(cr, cx + dx * 10.4, cy + dy * 10.4);
  set_source(cr, kPointer);
  cairo_stroke(cr);
}

// A round LED lens of radius r at (cx, cy), lit or not, on any backdrop.
void led(cairo_t* cr, double cx, double cy, double r, bool lit, const LedColours& c) {
  if (lit) {
    // Painted first, so that bezel and lens cover its middle. It reaches twice the lens radius: at
    // 4.2 that is 8.4, slightly past the edge of a 16-pixel frame, where it has almost faded out.
    cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, r * 0.6, cx, cy, r * 2.0);
    cairo_pattern_add_color_stop_rgba(glow, 0, c.glow.r, c.glow.g, c.glow.b, 0.55);
    cairo_pattern_add_color_stop_rgba(glow, 1, c.glow.r, c.glow.g, c.glow.b, 0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, cx, cy, r * 2.0, 0, 2 * kPi);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
  }
  // Dark bezel.
  cairo_arc(cr, cx, cy, r + 1.2, 0, 2 * kPi);
  // Thinner when lit, which lets the glow show through the bezel.
  set_source(cr, rgb(20, 22, 22), lit ? 0.55 : 0.8);
  cairo_fill(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
  cairo_pattern_t* lens = cairo_pattern_create_radial(cx - r * 0.3, cy - r * 0.35, r * 0.1, cx, cy, r);
  if (lit) {
    cairo_pattern_add_color_stop_rgb(lens, 0, c.on_core.r, c.on_core.g, c.on_core.b);
    cairo_pattern_add_color_stop_rgb(lens, 1, c.on_rim.r, c.on_rim.g, c.on_rim.b);
  } else {
    const Rgb o = c.off_lens;
    // Both ends come from the one lens colour, lighter at the highlight and darker at the rim. The
    // largest component in use, 82 / 255, becomes about 0.43, well within range.
    cairo_pattern_add_color_stop_rgb(lens, 0, o.r * 1.35, o.g * 1.35, o.b * 1.35);
    cairo_pattern_add_color_stop_rgb(lens, 1, o.r * 0.7, o.g * 0.7, o.b * 0.7);
  }
  cairo_set_source(cr, lens);
  cairo_fill(cr);
  cairo_pattern_destroy(lens);
  // Specular highlight.
  cairo_arc(cr, cx - r * 0.35, cy - r * 0.4, r * 0.32, 0, 2 * kPi);
  set_source(cr, kWhite, lit ? 0.85 : 0.25);
  cairo_fill(cr);
}

// A small square button face; pressed ones are darker and sunk.
void button_face(cairo_t* cr, double x, double y, double w, double h, bool pressed) {
  rounded_rect(cr, x + 0.5, y + 0.5, w - 1, h - 1, 2.5);
  // Pressed faces are darkest at the top, the reverse of raised ones, as if the upper edge cast a
  // shadow inside.
  if (pressed)
    vertical_gradient(cr, y, y + h, rgb(170, 174, 166), rgb(198, 202, 194));
  else
    vertical_gradient(cr, y, y + h, rgb(240, 242, 236), rgb(196, 200, 192));
  cairo_fill_preserve(cr);
  set_source(cr, rgb(112, 116, 110));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

enum class Glyph { eject, previous, next };

void file_button(cairo_t* cr, int frame, Glyph glyph, int width) {
  // Clears the full frame width, while the face is 12 wide whatever the glyph. The 14-wide eject
  // frame therefore keeps a strip of panel colour on its right.
  fill_rect(cr, 0, 0, width, 14, kPanel);
  const bool pressed = frame == 1;
  button_face(cr, 0, 1, 12, 13, pressed);
  // Half a pixel down and right, so that the glyph moves with the pressed face.
  const double o = pressed ? 0.5 : 0;
  set_source(cr, kCaption);
  switch (glyph) {
    case Glyph::eject:
      cairo_move_to(cr, 6 + o, 3.5 + o);
      cairo_line_to(cr, 9.5 + o, 7.5 + o);
      cairo_line_to(cr, 2.5 + o, 7.5 + o);
      cairo_close_path(cr);
      cairo_fill(cr);
      cairo_rectangle(cr, 2.5 + o, 9 + o, 7, 1.6);
      cairo_fill(cr);
      break;
    case Glyph::previous:
    case Glyph::next: {
      // Mirrors one triangle about x = 6: next has its tip at 8.8 and its base at 3.8, previous
      // has them at 3.2 and 8.2.
      const double s = glyph == Glyph::next ? 1 : -1;
      cairo_move_to(cr, 6 + s * 2.8 + o, 7.5 + o);
      cairo_line_to(cr, 6 - s * 2.2 + o, 3.8 + o);
      cairo_line_to(cr, 6 - s * 2.2 + o, 11.2 + o);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    }
  }
}

// The response shapes of the equaliser modes, as gain (-1..1) over x (0..1).
enum class Shape { peak, low_cut, low_shelf, high_cut, high_shelf };

double shape_gain(Shape s, double x) {
  // A smooth rise from 0 to 1 around t = 0. The factor applied to x sets how steep the flank is,
  // so the cuts at 22 fall faster than the shelves at 16.
  auto step = [](double t) { return 1 / (1 + std::exp(-t)); };
  switch (s) {
    case Shape::peak: return 0.85 * std::exp(-std::pow((x - 0.5) / 0.13, 2));
    // The floor of -1.6 lies outside the nominal range on purpose of the curve leaving the screen,
    // and mode_switch clamps it. The narrow second term adds a small bump beside the corner.
    case Shape::low_cut: return -1.6 * (1 - step((x - 0.3) * 22)) + 0.12 * std::exp(-std::pow((x - 0.34) / 0.05, 2));
    case Shape::low_shelf: return 0.7 * (1 - step((x - 0.42) * 16));
    case Shape::high_cut: return -1.6 * step((x - 0.7) * 22) + 0.12 * std::exp(-std::pow((x - 0.66) / 0.05, 2));
    case Shape::high_shelf: return 0.7 * step((x - 0.58) * 16);
  }
  return 0;
}

// One mode switch image: position LEDs on the left (the row clicked picks the
// position), the mode's response curve on a small screen.
void mode_switch(cairo_t* cr, int position, int positions, Shape shape) {
  fill_rect(cr, 0, 0, 40, 32, kGround);
  rounded_rect(cr, 0.5, 0.5, 39, 31, 3);
  set_source(cr, kScreen);
  cairo_fill_preserve(cr);
  set_source(cr, rgb(20, 22, 24));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);

  // Position lamps at the centre of each third of the height.
  for (int i = 0; i < positions; ++i) {
    // Three lamps sit at 5.5, 16 and 26.5. The peak switch has a single position and shows its one
    // lamp in the top row.
    const double cy = positions == 3 ? 5.5 + 10.5 * i : 5.5;
    const bool lit = i == position;
    cairo_arc(cr, 5.5, cy, 2.0, 0, 2 * kPi);
    if (lit)
      set_source(cr, kLime.glow);
    else
      set_source(cr, rgb(74, 80, 76));
    cairo_fill(cr);
  }
  vline(cr, 10, 3, 29, rgb(58, 63, 62));

  // Screen: zero line and the curve with a faint fill under it.
  const double x0 = 12.5, x1 = 37, mid = 17, span = 10;
  hline(cr, 12, 38, 17, rgb(70, 78, 74));
  const int steps = 60;
  // The same curve is traced twice. The first pass closes it along the zero line for the fill; the
  // second leaves it open, so that the stroke does not outline the closing edges too.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i <= steps; ++i) {
      const double u = static_cast<double>(i) / steps;
      // Positive gain goes up: a peak of 0.85 lands at 17 - 8.5 = 8.5. A cut of -1.6 would land at
      // 33, below the switch, and is held at 29.
      const double y = std::clamp(mid - span * shape_gain(shape, u), 3.0, 29.0);
      const double x = x0 + (x1 - x0) * u;
      if (i == 0)
        cairo_move_to(cr, x, y);
      else
        cairo_line_to(cr, x, y);
    }
    if (pass == 0) {
      cairo_line_to(cr, x1, mid);
      cairo_line_to(cr, x0, mid);
      cairo_close_path(cr);
      set_source(cr, kLime.glow, 0.22);
      cairo_fill(cr);
    } else {
      cairo_set_line_width(cr, 1.5);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      set_source(cr, kLime.glow);
      cairo_stroke(cr);
    }
  }
}

}  // namespace

void draw_knob_unipolar(cairo_t* cr, int frame, int frames) { knob(cr, frame, frames, false); }
void draw_knob_bipolar(cairo_t* cr, int frame, int frames) { knob(cr, frame, frames, true); }

// Frame 1 is the lit one. The backdrop is the chassis colour, unlike the panel colour under
// draw_small_led, so the two are not interchangeable.
void draw_busy_led(cairo_t* cr, int frame, int) {
  fill_rect(cr, 0, 0, 16, 16, kChassis);
  led(cr, 8, 8, 4.2, frame == 1, kAmber);
}

void draw_small_led(cairo_t* cr, int frame, int) {
  fill_rect(cr, 0, 0, 16, 16, kPanel);
  led(cr, 8, 8, 4.6, frame == 1, kLime);
}

void draw_push_switch(cairo_t* cr, int frame, int) {
  fill_rect(cr, 0, 0, 20, 20, kGround);
  const bool on = frame == 1;
  cairo_arc(cr, 10.4, 11, 9, 0, 2 * kPi);
  set_source(cr, rgb(0, 0, 0), 0.18);
  cairo_fill(cr);
  // The face is drawn raised in both frames; only the LED shows the state.
  button_face(cr, 1, 1, 18, 18, false);
  led(cr, 10, 10, 4.4, on, kLime);
}

void draw_eject(cairo_t* cr, int frame, int) { file_button(cr, frame, Glyph::eject, 14); }
void draw_previous(cairo_t* cr, int frame, int) { file_button(cr, frame, Glyph::previous, 12); }
void draw_next(cairo_t* cr, int frame, int) { file_button(cr, frame, Glyph::next, 12); }

void draw_main_tab(cairo_t* cr, int frame, int) {
  fill_rect(cr, 0, 0, 67, 16, kChassis);
  if (frame == 1) {
    // Selected: the page's own colour, running into the page below.
    tab_path(cr, 1, 0.5, 65, 15.5, 4, true);
    set_source(cr, kPanel);
    cairo_fill(cr);
    hline(cr, 4, 63, 0, rgb(232, 235, 228));
  } else {
    // Starts two pixels lower than the selected tab, so it seems to stand behind it. The dark line
    // along row 15 then parts it from the page, a line the selected tab leaves out.
    tab_path(cr, 1, 2.5, 65, 13.5, 4, true);
    vertical_gradient(cr, 2, 16, rgb(178, 182, 175), kTabOff);
    cairo_fill(cr);
    hline(cr, 1, 66, 15, rgb(120, 124, 118));
  }
}

void draw_band_tab(cairo_t* cr, int frame, int) {
  fill_rect(cr, 0, 0, 22, 13, kPanel);
  if (frame == 1) {
    // The top edge lies at -1, outside the frame, so its stroke is clipped away and the tab opens
    // into the area above. Its sides and rounded bottom keep their outline.
    tab_path(cr, 0.5, -1, 21, 13.5, 3, false);
    set_source(cr, kPanel);
    cairo_fill_preserve(cr);
    set_source(cr, kRule);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  } else {
    tab_path(cr, 1.5, 0, 19, 11.5, 3, false);
    vertical_gradient(cr, 0, 12, kTabOff, rgb(176, 180, 173));
    cairo_fill_preserve(cr);
    set_source(cr, rgb(138, 142, 135));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
}

// Has a single look, so the frame is ignored. The divider at 70 sets off the down arrow, which
// spans 74.5 to 81.5.
void draw_menu_field(cairo_t* cr, int, int) {
  fill_rect(cr, 0, 0, 85, 12, kWhite);
  vline(cr, 70, 2, 10, rgb(214, 216, 210));
  cairo_move_to(cr, 74.5, 4.5);
  cairo_line_to(cr, 81.5, 4.5);
  cairo_line_to(cr, 78, 8.5);
  cairo_close_path(cr);
  set_source(cr, kHeading);
  cairo_fill(cr);
}

void draw_modes_low(cairo_t* cr, int frame, int frames) {
  // The order matches the lamps from top to bottom: frame 1 lights the middle lamp and shows the
  // low cut. The frame indexes the array directly, so it must be 0 to 2.
  static constexpr Shape shapes[] = {Shape::peak, Shape::low_cut, Shape::low_shelf};
  mode_switch(cr, frame, frames, shapes[frame]);
}

void draw_modes_peak(cairo_t* cr, int, int) { mode_switch(cr, 0, 1, Shape::peak); }

void draw_modes_high(cairo_t* cr, int frame, int frames) {
  // Same order as the low switch, with the high cut and high shelf in the second and third places;
  // the frame must again be 0 to 2.
  static constexpr Shape shapes[] = {Shape::peak, Shape::high_cut, Shape::high_shelf};
  mode_switch(cr, frame, frames, shapes[frame]);
}

}  // namespace art
