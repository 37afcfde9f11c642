/*
 * Holds the value of each control, draws it as a picture and changes it from mouse input. Handlers
 * compute a new value, mark the control dirty and tell the listener inside an edit. A drag opens
 * that edit on the press and closes it on the release, while a button click, a wheel step or a
 * reset to the default does it all at once through report_change. Knobs, switches and film strips
 * draw from the fraction that normalized gives, and drawing clears the dirty flag.
 */
#include "platform/kit/core/control.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "platform/kit/core/frame.h"

namespace {
bool is_type(const char* name, const char* own) { return std::strcmp(name, own) == 0; }
}  // namespace

// ---- CControl

CControl::CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag) {
  if (background != nullptr) setBackground(background);
}

// Neither clamps the value nor tells the listener; bounceValue and report_change do that.
void CControl::setValue(float val) {
  if (val == value) return;
  value = val;
  setDirty();
}

void CControl::beginEdit() {
  ++editing_;
  if (listener != nullptr) listener->controlBeginEdit(this);
  if (CFrame* frame = getFrame()) frame->beginEdit(tag);
}

void CControl::endEdit() {
  if (CFrame* frame = getFrame()) frame->endEdit(tag);
  if (listener != nullptr) listener->controlEndEdit(this);
  // The count drops last, so isEditing still holds while the frame and the listener hear of the
  // end. It stops at zero even if endEdit comes without a beginEdit.
  if (editing_ > 0) --editing_;
}

void CControl::bounceValue() {
  // NaN compares false with both limits, so it needs its own test ahead of them.
  if (std::isnan(value)) value = vmin;
  if (value > vmax) value = vmax;
  if (value < vmin) value = vmin;
}

bool CControl::checkDefaultValue(long button) {
  // Both bits must be set; further modifiers do not matter.
  if ((button & (kLButton | kControl)) != (kLButton | kControl)) return false;
  value = defaultValue;
  setDirty();
  report_change();
  return true;
}

void CControl::report_change() {
  beginEdit();
  if (listener != nullptr) listener->valueChanged(this);
  endEdit();
}

float CControl::normalized() const {
  // Written as a negated test so that NaN limits fail it too, along with an empty range that would
  // divide by zero. The test of f below catches a NaN value in the same way.
  if (!(vmax > vmin)) return 0.0f;
  float f = (value - vmin) / (vmax - vmin);
  if (!(f >= 0.0f)) return 0.0f;
  return f > 1.0f ? 1.0f : f;
}

void CControl::draw(CDrawContext* context) {
  if (pBackground != nullptr) pBackground->draw(context, size);
  setDirty(false);
}

// Each class compares its own name and then asks its parent, so a control also answers to the
// names of its base classes.
bool CControl::isTypeOf(const char* name) const { return is_type(name, "CControl") || CView::isTypeOf(name); }

// ---- COnOffButton

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background, long style)
    : CControl(size, listener, tag, background), style_(style) {}

namespace {
bool is_on(float value) { return value != 0.0f && !std::isnan(value); }
}  // namespace

void COnOffButton::draw(CDrawContext* context) {
  if (pBackground != nullptr) {
    // With a bitmap 40 pixels high, "on" starts reading at row 20 and "off" at row 0.
    CCoord off = is_on(value) ? pBackground->getHeight() / 2 : 0;
    pBackground->draw(context, size, CPoint(0, off));
  }
  setDirty(false);
}

CMouseEventResult COnOffButton::onMouseDown(CPoint& where, const long& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  value = is_on(value) ? 0.0f : 1.0f;
  setDirty();
  report_change();
  // The edit is already closed by report_change, so no move or release is needed to finish it.
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool COnOffButton::isTypeOf(const char* name) const { return is_type(name, "COnOffButton") || CControl::isTypeOf(name); }

CView* COnOffButton::newCopy() const {
  auto* copy = new COnOffButton(size, listener, tag, pBackground, style_);
  copy->value = value;
  copy->defaultValue = defaultValue;
  return copy;
}

// ---- CKnob

namespace {
constexpr float kStartDegrees = 225.0f;  // 7:30
constexpr float kSweepDegrees = 270.0f;  // clockwise to 4:30
}  // namespace

CKnob::CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
             const CPoint& offset)
    : CControl(size, listener, tag, background), pHandle(handle), offset(offset) {
  // The knob holds its own reference to the handle, given back in the destructor.
  if (pHandle != nullptr) pHandle->remember();
}

CKnob::~CKnob() {
  if (pHandle != nullptr) pHandle->forget();
}

// The point is relative to the control's top left corner, and dy is flipped because v grows
// downwards. Straight up is 90 degrees, so t is 225 - 90 = 135 and the fraction 135 / 270 = 0.5.
// Adding 720 keeps the argument of fmod positive. In the gap, t = 300 gives the maximum and t =
// 320 the minimum, as the middle lies at 315.
float CKnob::valueFromPoint(const CPoint& point) const {
  const double dx = point.h - size.width() / 2.0;
  const double dy = size.height() / 2.0 - point.v;
  double degrees = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
  double t = std::fmod(kStartDegrees - degrees + 720.0, 360.0);
  double fraction;
  if (t <= kSweepDegrees)
    fraction = t / kSweepDegrees;
  else  // below the knob, between the two ends: the nearer end
    fraction = t < kSweepDegrees + (360.0 - kSweepDegrees) / 2 ? 1.0 : 0.0;
  return vmin + static_cast<float>(fraction) * (vmax - vmin);
}

void CKnob::draw(CDrawContext* context) {
  if (pBackground != nullptr) pBackground->draw(context, size, offset);
  // The inverse of valueFromPoint: a fraction of 0.5 gives 225 - 135 = 90 degrees, so the tip lies
  // straight above the centre.
  const double degrees = kStartDegrees - normalized() * kSweepDegrees;
  const double radians = degrees * std::numbers::pi / 180.0;
  const double radius = std::min(size.width(), size.height()) / 2.0 - 2.0;
  const CPoint centre(size.left + size.width() / 2, size.top + size.height() / 2);
  const CPoint tip(centre.h + static_cast<CCoord>(std::lround(std::cos(radians) * radius)),
                   centre.v - static_cast<CCoord>(std::lround(std::sin(radians) * radius)));
  if (pHandle != nullptr) {
    CRect r(0, 0, pHandle->getWidth(), pHandle->getHeight());
    r.offset(tip.h - r.width() / 2, tip.v - r.height() / 2);
    pHandle->drawTransparent(context, r);
  } else {
    context->setFrameColor(colorHandle);
    context->moveTo(centre);
    context->lineTo(tip);
  }
  setDirty(false);
}

// Records where the drag starts, opens the edit and then runs the first move itself. beginEdit
// must come before onMouseMoved, which ignores events outside an edit. In linear mode that first
// move changes nothing, as the distance is 0; in circular mode the value goes to the pointer's
// angle at once.
CMouseEventResult CKnob::onMouseDown(CPoint& where, const long& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  CFrame* frame = getFrame();
  long mode = frame != nullptr ? frame->getKnobMode() : kLinearMode;
  linear_ = mode == kLinearMode;
  if (buttons & kAlt) linear_ = !linear_;
  first_point_ = where;
  entry_value_ = value;
  drag_buttons_ = buttons;
  // At the default zoom factor of 1.5, Shift stretches the full range from 200 to 300 pixels.
  range_ = 200.0f * ((buttons & kShift) != 0 ? zoomFactor : 1.0f);
  coef_ = (vmax - vmin) / range_;
  // Starting from the pointer's own value keeps the gap test in onMouseMoved from seeing a jump on
  // the first move.
  if (!linear_) circular_start_ = valueFromPoint(CPoint(where.h - size.left, where.v - size.top));
  beginEdit();
  onMouseMoved(where, buttons);
  return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseMoved(CPoint& where, const long& buttons) {
  if (!isEditing()) return kMouseEventNotHandled;
  if (!(buttons & kLButton)) return kMouseEventHandled;
  const float before = value;
  if (linear_) {
    const float diff = static_cast<float>((first_point_.v - where.v) + (where.h - first_point_.h));
    if ((buttons & kShift) != (drag_buttons_ & kShift)) {
      // Shift pressed or let go mid-drag: the speed changes from here on.
      float range = 200.0f * ((buttons & kShift) != 0 ? zoomFactor : 1.0f);
      float coef = (vmax - vmin) / range;
      // Shifts the start value so that the knob does not jump when the speed changes. Over a range
      // of 0..1 and 60 pixels into a drag, the travel drops from 60 / 200 = 0.3 to 60 / 300 = 0.2,
      // so the start value rises by 0.1.
      entry_value_ += diff * (coef_ - coef);
      coef_ = coef;
      range_ = range;
      drag_buttons_ = buttons;
    }
    value = entry_value_ + diff * coef_;
  } else {
    value = valueFromPoint(CPoint(where.h - size.left, where.v - size.top));
    // No jump across the gap below the knob.
    const float half = (vmax - vmin) / 2;
    // A step of more than half the range means the pointer crossed the gap. From 0.95 to 0.1 the
    // difference is 0.85, so the value becomes 1. That end is then kept as the last value, and the
    // knob stays there until the pointer is back within half the range of it.
    if (circular_start_ - value > half)
      value = vmax;
    else if (circular_start_ - value < -half)
      value = vmin;
    circular_start_ = value;
  }
  bounceValue();
  if (value != before) {
    setDirty();
    // No beginEdit here: the press opened the edit and onMouseUp closes it.
    if (listener != nullptr) listener->valueChanged(this);
  }
  return kMouseEventHandled;
}

CMouseEventResult CKnob::onMouseUp(CPoint& where, const long& buttons) {
  if (isEditing()) endEdit();
  return kMouseEventHandled;
}

bool CKnob::onWheel(const CPoint& where, const float& distance, const long& buttons) {
  if (!bMouseEnabled) return false;
  const float before = value;
  value += distance * wheelInc * ((buttons & kShift) != 0 ? 0.1f : 1.0f);
  // At a limit this restores the old value, so a further notch reports no change, yet the wheel
  // event still counts as handled.
  bounceValue();
  if (value != before) {
    setDirty();
    report_change();
  }
  return true;
}

bool CKnob::isTypeOf(const char* name) const { return is_type(name, "CKnob") || CControl::isTypeOf(name); }

// ---- CAnimKnob

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                     CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CKnob(size, listener, tag, background, nullptr, offset), sub_pixmaps_(subPixmaps),
      image_height_(heightOfOneImage) {}

long CAnimKnob::currentImage() const {
  if (sub_pixmaps_ <= 1) return 0;
  // Rounding down shows the last image only at the full value: with 64 images, 0.5 gives 31.5 and
  // so image 31.
  long image = static_cast<long>(std::floor(normalized() * static_cast<float>(sub_pixmaps_ - 1)));
  return std::clamp(image, 0L, sub_pixmaps_ - 1);
}

void CAnimKnob::draw(CDrawContext* context) {
  if (pBackground != nullptr)
    pBackground->draw(context, size, CPoint(offset.h, offset.v + currentImage() * image_height_));
  setDirty(false);
}

bool CAnimKnob::isTypeOf(const char* name) const { return is_type(name, "CAnimKnob") || CKnob::isTypeOf(name); }

CView* CAnimKnob::newCopy() const {
  auto* copy = new CAnimKnob(size, listener, tag, sub_pixmaps_, image_height_, pBackground, offset);
  copy->value = value;
  copy->defaultValue = defaultValue;
  copy->vmin = vmin;
  copy->vmax = vmax;
  copy->zoomFactor = zoomFactor;
  return copy;
}

// ---- CVerticalSwitch

CVerticalSwitch::CVerticalSwitch(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                                 CCoord heightOfOneImage, long positions, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), sub_pixmaps_(subPixmaps), image_height_(heightOfOneImage),
      positions_(positions), offset_(offset) {}

long CVerticalSwitch::currentImage() const {
  // Also keeps clamp from getting an upper bound below its lower one when there are no images.
  if (sub_pixmaps_ <= 1) return 0;
  long image = static_cast<long>(normalized() * static_cast<float>(sub_pixmaps_ - 1) + 0.5f);
  return std::clamp(image, 0L, sub_pixmaps_ - 1);
}

void CVerticalSwitch::draw(CDrawContext* context) {
  if (pBackground != nullptr)
    pBackground->draw(context, size, CPoint(offset_.h, offset_.v + currentImage() * image_height_));
  setDirty(false);
}

float CVerticalSwitch::value_at(const CPoint& where) const {
  if (positions_ <= 1) return vmin;
  // The positions share the height of one image: 60 pixels and 3 positions make steps of 20, so a
  // press at 45 picks position 2, the maximum. The clamp below holds the end positions when a drag
  // leaves the control.
  const float step = static_cast<float>(image_height_) / static_cast<float>(positions_);
  long position = static_cast<long>(static_cast<float>(where.v - size.top) / step);
  position = std::clamp(position, 0L, positions_ - 1);
  return vmin + (vmax - vmin) * static_cast<float>(position) / static_cast<float>(positions_ - 1);
}

CMouseEventResult CVerticalSwitch::onMouseDown(CPoint& where, const long& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  if (checkDefaultValue(buttons)) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  // Stays open for the whole drag, until onMouseUp.
  beginEdit();
  value = value_at(where);
  setDirty();
  // A press is a choice even of the position already set.
  if (listener != nullptr) listener->valueChanged(this);
  return kMouseEventHandled;
}

CMouseEventResult CVerticalSwitch::onMouseMoved(CPoint& where, const long& buttons) {
  if (!isEditing()) return kMouseEventNotHandled;
  if (buttons & kLButton) {
    const float before = value;
    value = value_at(where);
    // Moves within one position give the same value and are not reported.
    if (value != before) {
      setDirty();
      if (listener != nullptr) listener->valueChanged(this);
    }
  }
  return kMouseEventHandled;
}

CMouseEventResult CVerticalSwitch::onMouseUp(CPoint& where, const long& buttons) {
  if (isEditing()) endEdit();
  return kMouseEventHandled;
}

bool CVerticalSwitch::isTypeOf(const char* name) const {
  return is_type(name, "CVerticalSwitch") || CControl::isTypeOf(name);
}

// ---- CMovieBitmap

CMovieBitmap::CMovieBitmap(const CRect& size, CControlListener* listener, long tag, long subPixmaps,
                           CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background), sub_pixmaps_(subPixmaps), image_height_(heightOfOneImage),
      offset_(offset) {}

long CMovieBitmap::currentImage() const {
  if (sub_pixmaps_ <= 1) return 0;
  // Adding 0.5 picks the nearest image: with 11 images, 0.26 gives 2.6 + 0.5 = 3.1 and so image 3.
  long image = static_cast<long>(normalized() * static_cast<float>(sub_pixmaps_ - 1) + 0.5f);
  return std::clamp(image, 0L, sub_pixmaps_ - 1);
}

void CMovieBitmap::draw(CDrawContext* context) {
  if (pBackground != nullptr)
    pBackground->draw(context, size, CPoint(offset_.h, offset_.v + currentImage() * image_height_));
  setDirty(false);
}

bool CMovieBitmap::isTypeOf(const char* name) const {
  return is_type(name, "CMovieBitmap") || CControl::isTypeOf(name);
}
