/*
 * Turns lines, rectangles, points and strings into device rectangles and text calls that a derived
 * context carries out. Shapes and strings arrive in view coordinates and get the current offset
 * added; every fill then goes through fill_clipped, while text reaches draw_text with its whole
 * rectangle. Pen, colours, font and clip are state that later calls build on.
 */
#include "platform/kit/core/draw_context.h"

#include <cstdlib>

namespace kit {

const DrawnString* DrawTrace::find(const std::string& text) const {
  // Searches from the newest entry, so a text drawn several times gives its latest drawing.
  for (auto it = strings_.rbegin(); it != strings_.rend(); ++it)
    if (it->text == text) return &*it;
  return nullptr;
}

}  // namespace kit

CDrawContext::CDrawContext(CCoord width, CCoord height)
    : width_(width), height_(height), clip_(0, 0, width, height), font_(*kNormalFont) {}

void CDrawContext::setClipRect(const CRect& clip) {
  // The clip is in device coordinates: no offset is added, and it is cut to the surface.
  clip_ = clip;
  clip_.bound(CRect(0, 0, width_, height_));
}

void CDrawContext::resetClipRect() { clip_ = CRect(0, 0, width_, height_); }

void CDrawContext::setFont(const CFontRef font, CCoord size, long style) {
  // Copied first, so that a given size or style overrides the font's own. A null font, a size of 0
  // or a negative style leaves that part as it is.
  if (font != nullptr) font_ = CFontDesc(font->getName(), font->getSize(), font->getStyle());
  if (size > 0) font_.setSize(size);
  if (style >= 0) font_.setStyle(style);
}

void CDrawContext::fill_clipped(CRect device, CColor color) {
  device.bound(clip_);
  if (!device.isEmpty()) fill_device_rect(device, color);
}

void CDrawContext::moveTo(const CPoint& point) { pen_ = point; }

void CDrawContext::lineTo(const CPoint& point) {
  line(pen_, point);
  pen_ = point;
}

// Whole pixels from `from` to `to`, both included; straight lines are one
// rectangle, slanted ones a Bresenham walk.
void CDrawContext::line(CPoint from, CPoint to) {
  from.offset(offset.h, offset.v);
  to.offset(offset.h, offset.v);
  const CCoord w = line_width_;
  if (from.h == to.h || from.v == to.v) {
    // Right and bottom are exclusive, hence the + 1: from 2 to 5 covers 2..6, four pixels. The
    // line width then replaces the thin side, growing down or to the right.
    CRect r(std::min(from.h, to.h), std::min(from.v, to.v), std::max(from.h, to.h) + 1, std::max(from.v, to.v) + 1);
    if (from.v == to.v) r.bottom = r.top + w;
    if (from.h == to.h) r.right = r.left + w;
    fill_clipped(r, frame_color_);
    return;
  }
  // dy is kept negative so that one error term serves both axes. For 4 across and 2 down, err
  // starts at 2 and the walk visits (1,1), (2,1), (3,2) and (4,2).
  CCoord dx = std::abs(to.h - from.h), dy = -std::abs(to.v - from.v);
  CCoord sx = from.h < to.h ? 1 : -1, sy = from.v < to.v ? 1 : -1;
  CCoord err = dx + dy;
  CPoint p = from;
  for (;;) {
    fill_clipped(CRect(p.h, p.v, p.h + w, p.v + w), frame_color_);
    // Tested after the fill, so the end pixel is drawn and a walk always stops on it.
    if (p == to) break;
    CCoord e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      p.h += sx;
    }
    if (e2 <= dx) {
      err += dx;
      p.v += sy;
    }
  }
}

void CDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
  if (rect.isEmpty()) return;
  CRect device(rect);
  device.offset(offset.h, offset.v);
  // The fill goes first, so the outline stays visible on top of it.
  if (style != kDrawStroked) fill_clipped(device, fill_color_);
  if (style == kDrawFilled) return;
  // The outline lies on the rectangle's outermost pixels.
  const CCoord w = line_width_;
  fill_clipped(CRect(device.left, device.top, device.right, device.top + w), frame_color_);
  fill_clipped(CRect(device.left, device.bottom - w, device.right, device.bottom), frame_color_);
  fill_clipped(CRect(device.left, device.top, device.left + w, device.bottom), frame_color_);
  fill_clipped(CRect(device.right - w, device.top, device.right, device.bottom), frame_color_);
}

void CDrawContext::fillRect(const CRect& rect) {
  CRect device(rect);
  device.offset(offset.h, offset.v);
  fill_clipped(device, fill_color_);
}

void CDrawContext::drawPoint(const CPoint& point, CColor color) {
  CPoint p(point);
  p.offset(offset.h, offset.v);
  fill_clipped(CRect(p.h, p.v, p.h + 1, p.v + 1), color);
}

void CDrawContext::drawString(const char* string, const CRect& rect, short opaque, CHoriTxtAlign hAlign) {
  if (string == nullptr) return;
  CRect device(rect);
  device.offset(offset.h, offset.v);
  // Recorded before the test for empty text and without regard to the clip, so the trace also
  // holds strings that leave no pixels.
  if (trace_ != nullptr)
    trace_->add({string, device, hAlign, font_.getName(), font_.getSize(), font_color_, trace_offscreen_});
  if (opaque) fill_clipped(device, fill_color_);
  if (*string != 0) draw_text(string, device, hAlign);
}

CCoord CDrawContext::getStringWidth(const char* string) { return string != nullptr ? text_width(string) : 0; }
