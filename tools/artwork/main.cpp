// tolv-artwork OUTDIR [ID...]: draws the editor's bitmaps as OUTDIR/ID.png
// (every bitmap when no id is given). The output depends on nothing but the
// code and the fonts, so two runs give the same bytes.
#include "tools/artwork/art.h"
#include "tools/artwork/bitmaps.h"

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace art {

// Each row gives id, width, height, frame count and drawing function. The height is that of the
// whole strip, so it has to be a multiple of the frame count: id 136 is 2432 rows for 64 frames,
// 38 rows each. The table is static because main keeps pointers to its rows.
std::span<const BitmapSpec> bitmap_specs() {
  static constexpr BitmapSpec specs[] = {
      {130, 607, 383, 1, draw_window},
      {131, 350, 100, 1, draw_about},
      {132, 14, 28, 2, draw_eject},
      {133, 40, 96, 3, draw_modes_low},
      {134, 40, 32, 1, draw_modes_peak},
      {135, 40, 96, 3, draw_modes_high},
      {136, 38, 2432, 64, draw_knob_unipolar},
      {137, 38, 2470, 65, draw_knob_bipolar},
      {138, 38, 2470, 65, draw_knob_unipolar},
      {142, 16, 32, 2, draw_busy_led},
      {143, 16, 32, 2, draw_small_led},
      {144, 20, 40, 2, draw_push_switch},
      {145, 597, 197, 1, draw_display_blank},
      {146, 85, 12, 1, draw_menu_field},
      {147, 67, 32, 2, draw_main_tab},
      {148, 22, 26, 2, draw_band_tab},
      {149, 599, 196, 1, draw_tab_strip},
      {150, 599, 134, 1, draw_ir_page},
      {151, 599, 134, 1, draw_eq_page},
      {154, 473, 99, 1, draw_band_page},
      {159, 12, 28, 2, draw_previous},
      {160, 12, 28, 2, draw_next},
  };
  return specs;
}

}  // namespace art

namespace {

// Draws the frames of one bitmap stacked from top to bottom. The origin moves to each frame's top
// left corner, so a drawing function works in frame coordinates and the clip keeps it off its
// neighbours.
bool write_bitmap(const art::BitmapSpec& spec, const std::string& path) {
  // RGB24: the bitmaps carry no alpha, so the PNGs are opaque.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, spec.width, spec.height);
  cairo_t* cr = cairo_create(surface);
  art::use_font_options(cr);
  const int frame_height = spec.height / spec.frames;
  for (int f = 0; f < spec.frames; ++f) {
    // The save and restore pair undoes the translation and clip; without it the offsets would add
    // up from frame to frame.
    cairo_save(cr);
    cairo_translate(cr, 0, f * frame_height);
    cairo_rectangle(cr, 0, 0, spec.width, frame_height);
    cairo_clip(cr);
    cairo_new_path(cr);
    spec.draw(cr, f, spec.frames);
    cairo_restore(cr);
  }
  // Cairo errors stick to the context, so one check here covers creating the surface and drawing
  // the frames. It has to come before the context is destroyed.
  const bool drew = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  const bool wrote = drew && cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return wrote;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR [ID...]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<const art::BitmapSpec*> wanted;
  // Ids are resolved before anything is drawn, so an unknown one ends the run with no file
  // written. Text that is not a number becomes 0, which matches no row.
  for (int i = 2; i < argc; ++i) {
    const int id = std::atoi(argv[i]);
    const art::BitmapSpec* found = nullptr;
    for (const auto& spec : art::bitmap_specs())
      if (spec.id == id) found = &spec;
    if (!found) {
      std::fprintf(stderr, "tolv-artwork: no bitmap with id %s\n", argv[i]);
      return 1;
    }
    wanted.push_back(found);
  }
  if (wanted.empty())
    for (const auto& spec : art::bitmap_specs()) wanted.push_back(&spec);

  // A failed bitmap does not stop the others; it only turns the exit status into 1.
  int failures = 0;
  for (const auto* spec : wanted) {
    const std::string path = dir + "/" + std::to_string(spec->id) + ".png";
    if (!write_bitmap(*spec, path)) {
      std::fprintf(stderr, "tolv-artwork: cannot write %s\n", path.c_str());
      ++failures;
    }
  }
  // Leaves nothing behind for a leak checker.
  cairo_debug_reset_static_data();
  // Follows cairo's reset because cairo's font caches hold fontconfig objects until then.
  FcFini();
  return failures ? 1 : 0;
}
