// The drawing context on a Cairo surface, and the offscreen bitmap views
// draw into before copying to the window. Geometry lands on whole pixels
// without anti-aliasing; text is anti-aliased, in Liberation Sans for the
// kit's "Arial" (DejaVu Sans when it is missing).
#pragma once

#include <cairo.h>

#include <string>

#include "platform/kit/core/draw_context.h"

class CFrame;

class CCairoDrawContext : public CDrawContext {
 public:
  // Draws onto `surface` (a reference is kept) of the given size.
  CCairoDrawContext(cairo_surface_t* surface, CCoord width, CCoord height);
  ~CCairoDrawContext() override;

  void fill_device_rect(const CRect& rect, CColor color) override;
  void drawBitmap(CBitmap& bitmap, const CRect& rect, const CPoint& source, unsigned char alpha) override;
  void draw_text(const std::string& text, const CRect& device_rect, CHoriTxtAlign align) override;
  CCoord text_width(const std::string& text) override;

  cairo_t* cairo() const { return cr_; }
  cairo_surface_t* surface() const { return surface_; }

 private:
  void select_font();

  cairo_surface_t* surface_;
  cairo_t* cr_;
};

namespace kit {
// The family the kit draws a font name with ("Arial" becomes Liberation
// Sans, or DejaVu Sans without it).
std::string font_family(const std::string& name);
// The decoded image of a bitmap (decoded on first use), or null.
cairo_surface_t* bitmap_surface(CBitmap& bitmap);
// Writes an image surface as PNG; false on failure.
bool write_png(cairo_surface_t* surface, const std::string& path);
// The colour of one pixel of an image surface (un-premultiplied).
CColor surface_pixel(cairo_surface_t* surface, CCoord x, CCoord y);
// Frees Cairo's and fontconfig's process-wide caches, once nothing of
// Cairo is alive any more (tools and tests at their end, so leak checks
// see only what is theirs).
void release_static_data();
}  // namespace kit

// A bitmap of its own that views draw into and copy to the window. Its
// strings are recorded in the frame's trace, marked offscreen.
class COffscreenContext : public CCairoDrawContext {
 public:
  COffscreenContext(CFrame* frame, long width, long height, const CColor backgroundColor = kBlackCColor);

  // Copies the offscreen region at `srcOffset`, sized like `destRect`, into
  // `destRect` of `context` (its offset applies).
  void copyFrom(CDrawContext* context, CRect destRect, CPoint srcOffset = CPoint(0, 0));
  CColor getPixel(CCoord x, CCoord y) const { return kit::surface_pixel(surface(), x, y); }
  bool writePng(const std::string& path) const { return kit::write_png(surface(), path); }
};
