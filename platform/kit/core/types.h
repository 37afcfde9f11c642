// Geometry, colours, fonts and the shared enums of the widget kit.
// Rectangles are integer (left, top)-(right, bottom) with right and bottom
// outside, relative to the containing view.
#pragma once

#include <algorithm>
#include <string>

#include "platform/kit/core/base_object.h"

using CCoord = int;

struct CPoint {
  CCoord h = 0;
  CCoord v = 0;

  CPoint() = default;
  CPoint(CCoord h, CCoord v) : h(h), v(v) {}
  CPoint& offset(CCoord dh, CCoord dv) {
    h += dh;
    v += dv;
    return *this;
  }
  bool operator==(const CPoint& o) const { return h == o.h && v == o.v; }
  bool operator!=(const CPoint& o) const { return !(*this == o); }
};

struct CRect {
  CCoord left = 0;
  CCoord top = 0;
  CCoord right = 0;
  CCoord bottom = 0;

  CRect() = default;
  CRect(CCoord left, CCoord top, CCoord right, CCoord bottom) : left(left), top(top), right(right), bottom(bottom) {}

  CCoord width() const { return right - left; }
  CCoord height() const { return bottom - top; }
  CCoord getWidth() const { return width(); }
  CCoord getHeight() const { return height(); }
  CRect& setWidth(CCoord w) {
    right = left + w;
    return *this;
  }
  CRect& setHeight(CCoord h) {
    bottom = top + h;
    return *this;
  }
  CRect& offset(CCoord dh, CCoord dv) {
    left += dh;
    right += dh;
    top += dv;
    bottom += dv;
    return *this;
  }
  CRect& moveTo(CCoord x, CCoord y) {
    CCoord w = width(), h = height();
    left = x;
    top = y;
    right = x + w;
    bottom = y + h;
    return *this;
  }
  CRect& inset(CCoord dh, CCoord dv) {
    left += dh;
    right -= dh;
    top += dv;
    bottom -= dv;
    return *this;
  }
  // Intersection with `r`; an empty result has right <= left or bottom <= top.
  CRect& bound(const CRect& r) {
    left = std::max(left, r.left);
    top = std::max(top, r.top);
    right = std::max(left, std::min(right, r.right));
    bottom = std::max(top, std::min(bottom, r.bottom));
    return *this;
  }
  // Smallest rectangle holding both; an empty rectangle adds nothing.
  CRect& unite(const CRect& r) {
    if (r.isEmpty()) return *this;
    if (isEmpty()) return *this = r;
    left = std::min(left, r.left);
    top = std::min(top, r.top);
    right = std::max(right, r.right);
    bottom = std::max(bottom, r.bottom);
    return *this;
  }
  bool isEmpty() const { return right <= left || bottom <= top; }
  bool pointInside(const CPoint& p) const { return p.h >= left && p.h < right && p.v >= top && p.v < bottom; }
  bool rectOverlap(const CRect& r) const { return left < r.right && r.left < right && top < r.bottom && r.top < bottom; }
  CPoint getTopLeft() const { return CPoint(left, top); }
  bool operator==(const CRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
  bool operator!=(const CRect& o) const { return !(*this == o); }
};

struct CColor {
  unsigned char red = 0;
  unsigned char green = 0;
  unsigned char blue = 0;
  unsigned char alpha = 255;

  bool operator==(const CColor& o) const {
    return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
  }
  bool operator!=(const CColor& o) const { return !(*this == o); }
};

inline CColor MakeCColor(unsigned char r = 0, unsigned char g = 0, unsigned char b = 0, unsigned char a = 255) {
  return CColor{r, g, b, a};
}

inline constexpr CColor kTransparentCColor{255, 255, 255, 0};
inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kGreyCColor{127, 127, 127, 255};
inline constexpr CColor kRedCColor{255, 0, 0, 255};
inline constexpr CColor kGreenCColor{0, 255, 0, 255};
inline constexpr CColor kBlueCColor{0, 0, 255, 255};
inline constexpr CColor kYellowCColor{255, 255, 0, 255};

enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

// Mouse buttons and modifiers, one bit each; events carry their union.
enum CButton : long {
  kLButton = 1 << 1,
  kMButton = 1 << 2,
  kRButton = 1 << 3,
  kShift = 1 << 4,
  kControl = 1 << 5,
  kAlt = 1 << 6,
  kApple = 1 << 7,
};

enum CMouseEventResult {
  kMouseEventNotImplemented = 0,
  kMouseEventHandled,
  kMouseEventNotHandled,
  kMouseDownEventHandledButDontNeedMovedOrUpEvents,
};

// Knob modes as hosts send them with effSetEditKnobMode.
inline constexpr long kCircularMode = 0, kRelativCircularMode = 1, kLinearMode = 2;

// Display styles (CParamDisplay and the views built on it) and control styles.
enum {
  kHorizontal = 1 << 0,
  kVertical = 1 << 1,
  kShadowText = 1 << 2,
  k3DIn = 1 << 3,
  k3DOut = 1 << 4,
  kPopupStyle = 1 << 5,
  kCheckStyle = 1 << 6,
  kNoTextStyle = 1 << 11,
  kNoDrawStyle = 1 << 12,
  kNoFrame = 1 << 14,
};
enum { kPreListenerUpdate = 0, kPostListenerUpdate = 1 };

// A font: family, pixel size and style bits. The kit's three standard fonts
// are "Arial" (drawn with Liberation Sans, its metric twin, or DejaVu Sans).
class CFontDesc : public CBaseObject {
 public:
  CFontDesc(const std::string& name = "Arial", CCoord size = 12, long style = 0)
      : name_(name), size_(size), style_(style) {}
  // A copy is a new object with one reference of its own.
  CFontDesc(const CFontDesc& o) : CBaseObject(), name_(o.name_), size_(o.size_), style_(o.style_) {}
  CFontDesc& operator=(const CFontDesc& o) {
    name_ = o.name_;
    size_ = o.size_;
    style_ = o.style_;
    return *this;
  }
  const std::string& getName() const { return name_; }
  CCoord getSize() const { return size_; }
  long getStyle() const { return style_; }
  void setSize(CCoord size) { size_ = size; }
  void setStyle(long style) { style_ = style; }

 private:
  std::string name_;
  CCoord size_;
  long style_;
};
using CFontRef = CFontDesc*;

enum { kBoldFace = 1 << 1, kItalicFace = 1 << 2 };

extern const CFontRef kNormalFontVeryBig;
extern const CFontRef kNormalFontBig;
extern const CFontRef kNormalFont;         // Arial 12
extern const CFontRef kNormalFontSmall;    // Arial 11
extern const CFontRef kNormalFontSmaller;  // Arial 10
extern const CFontRef kNormalFontVerySmall;
