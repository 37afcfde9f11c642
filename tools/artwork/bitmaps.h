// Every bitmap the editor loads, by resource id, with its size and frame
// layout (frames stacked top to bottom, frame 0 at the top).
#pragma once

#include <cairo.h>

#include <span>

namespace art {

// Draws one frame into a context whose origin is the frame's top left
// corner and whose clip is the frame.
using DrawFrame = void (*)(cairo_t* cr, int frame, int frames);

struct BitmapSpec {
  int id;
  int width;
  int height;  // of the whole strip
  int frames;
  DrawFrame draw;
};

std::span<const BitmapSpec> bitmap_specs();

// Controls.
void draw_knob_unipolar(cairo_t* cr, int frame, int frames);
void draw_knob_bipolar(cairo_t* cr, int frame, int frames);
void draw_busy_led(cairo_t* cr, int frame, int frames);
void draw_small_led(cairo_t* cr, int frame, int frames);
void draw_push_switch(cairo_t* cr, int frame, int frames);
void draw_eject(cairo_t* cr, int frame, int frames);
void draw_previous(cairo_t* cr, int frame, int frames);
void draw_next(cairo_t* cr, int frame, int frames);
void draw_main_tab(cairo_t* cr, int frame, int frames);
void draw_band_tab(cairo_t* cr, int frame, int frames);
void draw_menu_field(cairo_t* cr, int frame, int frames);
void draw_modes_low(cairo_t* cr, int frame, int frames);
void draw_modes_peak(cairo_t* cr, int frame, int frames);
void draw_modes_high(cairo_t* cr, int frame, int frames);

// Panels.
void draw_window(cairo_t* cr, int frame, int frames);
void draw_about(cairo_t* cr, int frame, int frames);
void draw_display_blank(cairo_t* cr, int frame, int frames);
void draw_tab_strip(cairo_t* cr, int frame, int frames);
void draw_ir_page(cairo_t* cr, int frame, int frames);
void draw_eq_page(cairo_t* cr, int frame, int frames);
void draw_band_page(cairo_t* cr, int frame, int frames);

}  // namespace art
