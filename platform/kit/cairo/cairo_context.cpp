/*
 * Draws rectangles, bitmaps and text through cairo, either onto a given surface or into an
 * off-screen image that is later copied to another context. A bitmap's PNG data is decoded when it
 * is first drawn, and the resulting surface is kept in the bitmap for later calls. The drawing
 * methods put their changes to clip, operator and source between a cairo save and restore, so
 * nothing carries over into the next call. Bitmap drawing and copying add the target's offset
 * themselves, whereas filling and text expect device coordinates.
 */
#include "platform/kit/cairo/cairo_context.h"

#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/kit/core/bitmap.h"
#include "platform/kit/core/frame.h"

namespace kit {

std::string font_family(const std::string& name) {
  // Fontconfig answers a missing family with its default sans face, which
  // is DejaVu Sans on a Debian system without Liberation.
  if (name == "Arial" || name == "Helvetica") return "Liberation Sans";
  return name;
}

namespace {

struct PngReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
};

cairo_status_t read_png(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  // Comparing with what remains avoids a sum that could overflow. Cairo needs exactly `length`
  // bytes, so a shorter rest is an error and not a partial read.
  if (r->size - r->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data + r->at, length);
  r->at += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// The surface returned belongs to the bitmap, so callers must not destroy it. The result is null
// when the bitmap is not loaded or cannot be decoded; a failed decode is not stored and is tried
// again on the next call.
cairo_surface_t* bitmap_surface(CBitmap& bitmap) {
  if (!bitmap.isLoaded()) return nullptr;
  if (!bitmap.decoded()) {
    PngReader reader{bitmap.png().data(), bitmap.png().size(), 0};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read_png, &reader);
    // Cairo reports failure through a surface in an error state, not a null pointer, and that
    // surface must be destroyed too.
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(s);
      return nullptr;
    }
    bitmap.set_decoded(std::shared_ptr<void>(s, [](void* p) { cairo_surface_destroy(static_cast<cairo_surface_t*>(p)); }));
  }
  return static_cast<cairo_surface_t*>(bitmap.decoded().get());
}

bool write_png(cairo_surface_t* surface, const std::string& path) {
  cairo_surface_flush(surface);
  return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

CColor surface_pixel(cairo_surface_t* surface, CCoord x, CCoord y) {
  // Drawing still pending must reach the image's memory before the pixels are read directly.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  if (x < 0 || y < 0 || x >= w || y >= h) return CColor{0, 0, 0, 0};
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  std::uint32_t p;
  // Cairo stores a pixel as a 32-bit word in the machine's byte order, so after a memcpy the
  // shifts find alpha in the top byte on every platform.
  std::memcpy(&p, row + 4 * x, 4);
  unsigned a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  if (cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) a = 255;
  if (a != 0 && a != 255) {
    // ARGB32 colours are stored multiplied by alpha; this divides it out again, rounding to
    // nearest. A stored 64 at alpha 128 gives (16320 + 64) / 128 = 128.
    r = (r * 255 + a / 2) / a;
    g = (g * 255 + a / 2) / a;
    b = (b * 255 + a / 2) / a;
  }
  return CColor{static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b),
                static_cast<unsigned char>(a)};
}

void release_static_data() {
  // No cairo object may be in use any more. Cairo goes first because its font caches still hold
  // fontconfig data.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace kit

CCairoDrawContext::CCairoDrawContext(cairo_surface_t* surface, CCoord width, CCoord height)
    : CDrawContext(width, height), surface_(cairo_surface_reference(surface)), cr_(cairo_create(surface)) {
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
}

CCairoDrawContext::~CCairoDrawContext() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

namespace {
void set_color(cairo_t* cr, CColor c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0 * alpha);
}
}  // namespace

void CCairoDrawContext::fill_device_rect(const CRect& rect, CColor color) {
  cairo_save(cr_);
  // Opaque colours replace what is there, so a point is exactly its colour.
  cairo_set_operator(cr_, color.alpha == 255 ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
  set_color(cr_, color);
  // Neither the context's offset nor its clip rectangle is applied here.
  cairo_rectangle(cr_, rect.left, rect.top, rect.width(), rect.height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void CCairoDrawContext::drawBitmap(CBitmap& bitmap, const CRect& rect, const CPoint& source, unsigned char alpha) {
  cairo_surface_t* image = kit::bitmap_surface(bitmap);
  if (image == nullptr) return;
  CRect dest(rect);
  dest.offset(offset.h, offset.v);
  // Only the part of the bitmap that exists from `source` on.
  CRect from(source.h, source.v, source.h + dest.width(), source.v + dest.height());
  from.bound(CRect(0, 0, bitmap.getWidth(), bitmap.getHeight()));
  // Whatever bounding cut off the source is cut off the destination as well. A 120 wide
  // destination at 50, drawn from column 10 of a 100 wide bitmap, covers only 50 to 140.
  CRect to(dest.left + (from.left - source.h), dest.top + (from.top - source.v), 0, 0);
  to.right = to.left + from.width();
  to.bottom = to.top + from.height();
  to.bound(clip_);
  if (to.isEmpty()) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, to.left, to.top, to.width(), to.height());
  cairo_clip(cr_);
  // Places the bitmap's origin so that pixel `source` falls on the destination's corner, however
  // much the clipping removed.
  cairo_set_source_surface(cr_, image, dest.left - source.h, dest.top - source.v);
  // The filter belongs to the pattern just made by setting the source, so it has to be set after
  // that.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  if (alpha == 255)
    cairo_paint(cr_);
  else
    cairo_paint_with_alpha(cr_, alpha / 255.0);
  cairo_restore(cr_);
}

void CCairoDrawContext::select_font() {
  // Changes the cairo state without saving it; both callers wrap the call in a save and restore.
  const long style = font_.getStyle();
  cairo_select_font_face(cr_, kit::font_family(font_.getName()).c_str(),
                         (style & kItalicFace) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         (style & kBoldFace) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, font_.getSize() > 0 ? font_.getSize() : 12);
}

void CCairoDrawContext::draw_text(const std::string& text, const CRect& device_rect, CHoriTxtAlign align) {
  CRect clip(clip_);
  if (clip.isEmpty()) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, clip.left, clip.top, clip.width(), clip.height());
  cairo_clip(cr_);
  // Text is smoothed, unlike the shapes; the restore brings back the constructor's setting.
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_GRAY);
  select_font();
  cairo_font_extents_t fe;
  cairo_font_extents(cr_, &fe);
  cairo_text_extents_t te;
  cairo_text_extents(cr_, text.c_str(), &te);
  double x = device_rect.left;
  // Alignment uses the advance and not the inked width, so trailing spaces count.
  if (align == kCenterText)
    x = device_rect.left + (device_rect.width() - te.x_advance) / 2.0;
  else if (align == kRightText)
    x = device_rect.right - te.x_advance;
  // Centred from top to bottom on the font's ascent plus descent.
  const double baseline = device_rect.top + (device_rect.height() - (fe.ascent + fe.descent)) / 2.0 + fe.ascent;
  set_color(cr_, font_color_);
  // Whole pixel positions keep the glyphs sharp. In a box 20 high with ascent 11 and descent 3,
  // the baseline lies 3 + 11 = 14 below the top.
  cairo_move_to(cr_, std::floor(x + 0.5), std::floor(baseline + 0.5));
  cairo_show_text(cr_, text.c_str());
  cairo_restore(cr_);
}

CCoord CCairoDrawContext::text_width(const std::string& text) {
  cairo_save(cr_);
  select_font();
  cairo_text_extents_t te;
  cairo_text_extents(cr_, text.c_str(), &te);
  cairo_restore(cr_);
  // Rounded up, so a box of this width is never narrower than the text's advance.
  return static_cast<CCoord>(std::ceil(te.x_advance));
}

namespace {
cairo_surface_t* new_image(long width, long height) {
  // Cairo rejects negative sizes, so anything below one pixel becomes one.
  return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width > 0 ? width : 1),
                                    static_cast<int>(height > 0 ? height : 1));
}
}  // namespace

COffscreenContext::COffscreenContext(CFrame* frame, long width, long height, const CColor backgroundColor)
    : CCairoDrawContext(new_image(width, height), static_cast<CCoord>(width), static_cast<CCoord>(height)) {
  cairo_surface_destroy(surface());  // the context holds its own reference
  fill_device_rect(CRect(0, 0, width_, height_), backgroundColor);
  if (frame != nullptr) setTrace(frame->getTrace(), true);
}

void COffscreenContext::copyFrom(CDrawContext* context, CRect destRect, CPoint srcOffset) {
  auto* target = dynamic_cast<CCairoDrawContext*>(context);
  if (target == nullptr) return;
  cairo_surface_flush(surface());
  CRect dest(destRect);
  dest.offset(target->offset.h, target->offset.v);
  CRect clip;
  target->getClipRect(clip);
  CRect to(dest);
  to.bound(clip);
  // Limits the copy to what this image covers in the target. With dest.left 50, source offset 10
  // and width 100, that is 40 to 140.
  to.bound(CRect(dest.left - srcOffset.h, dest.top - srcOffset.v, dest.left - srcOffset.h + width_,
                 dest.top - srcOffset.v + height_));
  if (to.isEmpty()) return;
  cairo_t* cr = target->cairo();
  cairo_save(cr);
  cairo_rectangle(cr, to.left, to.top, to.width(), to.height());
  cairo_clip(cr);
  // Pixels are replaced and not blended, so transparent parts of the image overwrite the target
  // too.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, surface(), dest.left - srcOffset.h, dest.top - srcOffset.v);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_paint(cr);
  cairo_restore(cr);
}
