// The drawing context views draw into. Coordinates given to it are moved by
// `offset` (the origin of the container being drawn) and clipped to the clip
// rectangle (device coordinates). Points, lines and rectangles land on whole
// pixels without anti-aliasing; a line covers both of its end points.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/core/types.h"

class CBitmap;

namespace kit {

// One drawn string, in device coordinates of the context that drew it.
struct DrawnString {
  std::string text;
  CRect rect;
  CHoriTxtAlign align;
  std::string font;
  CCoord font_size;
  CColor color;
  bool offscreen;  // drawn into an offscreen context, not the window
};

// Every string drawn by the contexts of one frame, in order (tests).
class DrawTrace {
 public:
  void add(DrawnString s) { strings_.push_back(std::move(s)); }
  const std::vector<DrawnString>& strings() const { return strings_; }
  void clear() { strings_.clear(); }
  // The last string with this text, or null.
  const DrawnString* find(const std::string& text) const;

 private:
  std::vector<DrawnString> strings_;
};

}  // namespace kit

enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };

class CDrawContext : public CBaseObject {
 public:
  CDrawContext(CCoord width, CCoord height);

  CPoint offset;  // added to every coordinate

  void moveTo(const CPoint& point);
  void lineTo(const CPoint& point);
  void getLoc(CPoint& where) const { where = pen_; }
  void drawRect(const CRect& rect, CDrawStyle style = kDrawStroked);
  void fillRect(const CRect& rect);
  void drawPoint(const CPoint& point, CColor color);
  // Text in the font and font colour, aligned across `rect` and centred on
  // it from top to bottom; not clipped to `rect`. Opaque fills `rect` with
  // the fill colour first.
  void drawString(const char* string, const CRect& rect, short opaque = false, CHoriTxtAlign hAlign = kCenterText);
  CCoord getStringWidth(const char* string);

  void setLineWidth(CCoord width) { line_width_ = width < 1 ? 1 : width; }
  CCoord getLineWidth() const { return line_width_; }
  void setFrameColor(CColor color) { frame_color_ = color; }
  CColor getFrameColor() const { return frame_color_; }
  void setFillColor(CColor color) { fill_color_ = color; }
  CColor getFillColor() const { return fill_color_; }
  void setFontColor(CColor color) { font_color_ = color; }
  CColor getFontColor() const { return font_color_; }
  // size 0 keeps the font's size, style -1 its style.
  void setFont(const CFontRef font, CCoord size = 0, long style = -1);
  const CFontDesc& getFont() const { return font_; }

  // Device coordinates, always within the context.
  void setClipRect(const CRect& clip);
  CRect& getClipRect(CRect& clip) const {
    clip = clip_;
    return clip;
  }
  void resetClipRect();

  CCoord width() const { return width_; }
  CCoord height() const { return height_; }

  void setTrace(kit::DrawTrace* trace, bool offscreen) {
    trace_ = trace;
    trace_offscreen_ = offscreen;
  }

  // The drawing layer: filled device rectangles (already clipped), bitmaps
  // and text.
  virtual void fill_device_rect(const CRect& rect, CColor color) = 0;
  virtual void drawBitmap(CBitmap& bitmap, const CRect& rect, const CPoint& source, unsigned char alpha) = 0;
  virtual void draw_text(const std::string& text, const CRect& device_rect, CHoriTxtAlign align) = 0;
  virtual CCoord text_width(const std::string& text) = 0;

 protected:
  CCoord width_, height_;
  CRect clip_;
  CPoint pen_;
  CCoord line_width_ = 1;
  CColor frame_color_ = kWhiteCColor;
  CColor fill_color_ = kBlackCColor;
  CColor font_color_ = kWhiteCColor;
  CFontDesc font_;
  kit::DrawTrace* trace_ = nullptr;
  bool trace_offscreen_ = false;

 private:
  void fill_clipped(CRect device, CColor color);
  void line(CPoint from, CPoint to);
};
