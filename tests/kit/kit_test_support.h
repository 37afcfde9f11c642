// Bitmaps of our own for kit tests: PNG bytes drawn with Cairo, served by
// id through the kit's bitmap provider.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "platform/kit/vstgui.h"

namespace kit_test {

inline cairo_status_t append_png(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<unsigned char>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

// A w x h PNG whose pixel (x, y) is colour(x, y).
inline std::vector<unsigned char> make_png(int w, int h, const std::function<CColor(int, int)>& colour) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      CColor c = colour(x, y);
      auto* p = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
      // Premultiplied ARGB.
      unsigned a = c.alpha;
      *p = (a << 24) | ((c.red * a / 255) << 16) | ((c.green * a / 255) << 8) | (c.blue * a / 255);
    }
  cairo_surface_mark_dirty(s);
  std::vector<unsigned char> png;
  cairo_surface_write_to_png_stream(s, append_png, &png);
  cairo_surface_destroy(s);
  return png;
}

// Frame k of a strip of `frames` images of height `fh` is one flat colour
// (k * 3, 100 + k, 200 - k).
inline CColor strip_colour(int frame) {
  return CColor{static_cast<unsigned char>(frame * 3), static_cast<unsigned char>(100 + frame),
                static_cast<unsigned char>(200 - frame), 255};
}
inline std::vector<unsigned char> make_strip(int w, int fh, int frames) {
  return make_png(w, fh * frames, [fh](int, int y) { return strip_colour(y / fh); });
}

inline std::map<int, std::vector<unsigned char>>& bitmaps() {
  static std::map<int, std::vector<unsigned char>> m;
  return m;
}
inline kit::PngData provide(int id) {
  auto it = bitmaps().find(id);
  if (it == bitmaps().end()) return {};
  return {it->second.data(), it->second.size()};
}
inline void add_bitmap(int id, std::vector<unsigned char> png) {
  bitmaps()[id] = std::move(png);
  kit::set_bitmap_provider(provide);
}

// Cairo's and fontconfig's caches go at the end of the run.
struct ReleaseCaches : ::testing::Environment {
  void TearDown() override {
    bitmaps().clear();
    kit::release_static_data();
  }
};
inline ::testing::Environment* const release_caches = ::testing::AddGlobalTestEnvironment(new ReleaseCaches);

inline bool same(CColor a, CColor b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

}  // namespace kit_test

inline std::ostream& operator<<(std::ostream& os, const CColor& c) {
  return os << "(" << int(c.red) << "," << int(c.green) << "," << int(c.blue) << "," << int(c.alpha) << ")";
}
inline std::ostream& operator<<(std::ostream& os, const CRect& r) {
  return os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}
