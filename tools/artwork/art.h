// The artwork generator's shared palette and drawing helpers.
//
// The look: a light studio panel in a dark graphite chassis. Pages are a
// soft grey-green aluminium; each group of controls sits in a recessed well
// headed by small bold capitals and a hairline. Captions are dark
// charcoal, group headings small bold capitals. Knobs are graphite caps with
// a white pointer over a groove ring whose value arc is lime, the colour of
// the display's curves. LEDs are lime (switches) or amber (busy): lit ones
// glow with a highlight, unlit ones are dark, dull lenses. White readouts
// and the white display stand out against the grey.
//
// Every bitmap is opaque: each control carries the flat colour of the area
// it sits on, so it looks the same however the kit blends it.
#pragma once

#include <cairo.h>

#include <string>

namespace art {

struct Rgb {
  double r, g, b;
};

constexpr Rgb rgb(int r, int g, int b) { return {r / 255.0, g / 255.0, b / 255.0}; }

// Palette.
inline constexpr Rgb kChassis = rgb(40, 43, 46);
inline constexpr Rgb kChassisEdge = rgb(24, 26, 28);
inline constexpr Rgb kChassisText = rgb(200, 204, 198);
inline constexpr Rgb kChassisDim = rgb(128, 133, 128);
inline constexpr Rgb kPanel = rgb(204, 207, 200);       // page base
inline constexpr Rgb kWell = rgb(186, 190, 182);        // recessed group well
// What every knob and switch on a page stands on: the wells keep it flat.
inline constexpr Rgb kGround = kWell;
inline constexpr Rgb kWellEdge = rgb(160, 164, 156);
inline constexpr Rgb kWellLight = rgb(220, 223, 216);
inline constexpr Rgb kHeading = rgb(58, 62, 58);
inline constexpr Rgb kCaption = rgb(34, 37, 35);
inline constexpr Rgb kRule = rgb(150, 154, 146);
inline constexpr Rgb kAccent = rgb(120, 168, 38);        // value arcs, curves
inline constexpr Rgb kAccentDeep = rgb(84, 122, 24);
inline constexpr Rgb kTabOff = rgb(160, 164, 157);       // unselected tab face
inline constexpr Rgb kCapTop = rgb(78, 83, 87);          // knob cap
inline constexpr Rgb kCapBottom = rgb(30, 33, 36);
inline constexpr Rgb kGroove = rgb(132, 137, 130);
inline constexpr Rgb kPointer = rgb(250, 250, 246);
inline constexpr Rgb kScreen = rgb(36, 40, 42);          // mode switch screen
inline constexpr Rgb kWhite = rgb(255, 255, 255);

// LED colours: a lens colour for off and a core and rim for on.
struct LedColours {
  Rgb off_lens, on_core, on_rim, glow;
};
inline constexpr LedColours kLime{rgb(64, 74, 56), rgb(214, 255, 130), rgb(110, 190, 30), rgb(150, 230, 60)};
inline constexpr LedColours kAmber{rgb(82, 66, 44), rgb(255, 236, 160), rgb(240, 140, 20), rgb(255, 170, 40)};

void set_source(cairo_t* cr, Rgb c, double alpha = 1.0);
void fill_rect(cairo_t* cr, double x, double y, double w, double h, Rgb c);
void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r);
// A rectangle with only its top (or only its bottom) corners rounded.
void tab_path(cairo_t* cr, double x, double y, double w, double h, double r, bool round_top);
// A one-pixel line between pixel centres, crisp at integer coordinates.
void hline(cairo_t* cr, int x0, int x1, int y, Rgb c, double alpha = 1.0);
void vline(cairo_t* cr, int x, int y0, int y1, Rgb c, double alpha = 1.0);

// A recessed group well: flat fill, darker edge, light lower lip.
void well(cairo_t* cr, int x, int y, int w, int h);

enum class Align { left, centre, right };
enum class Weight { normal, bold };

struct Font {
  double size;
  Weight weight = Weight::normal;
  double tracking = 0;  // extra space between characters, px
};

// Liberation Sans, or DejaVu Sans where it is missing.
const char* font_family();
void use_font_options(cairo_t* cr);
double text_width(cairo_t* cr, const std::string& text, Font f);
// Draws text with its capital height centred on cy.
void text(cairo_t* cr, const std::string& text, double x, double cy, Align align, Font f, Rgb c);
// A group heading: small bold capitals with a hairline running to the right.
void heading(cairo_t* cr, const std::string& text, int x, int cy, int x_end);

// The product mark: an impulse decaying in bars, w x h at (x, y).
void impulse_mark(cairo_t* cr, double x, double y, double w, double h, Rgb c);

}  // namespace art
