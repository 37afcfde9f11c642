// Controls: views with a value between a minimum and a maximum, a tag and
// a listener that hears of every change the user makes. A user change is
// wrapped in beginEdit/endEdit, which reach the host through the editor for
// tags that are parameters.
#pragma once

#include "platform/kit/core/view.h"

class CControl;

class CControlListener {
 public:
  virtual ~CControlListener() = default;
  virtual void valueChanged(CControl* control) = 0;
  virtual long controlModifierClicked(CControl* control, long button) { return 0; }
  virtual void controlBeginEdit(CControl* control) {}
  virtual void controlEndEdit(CControl* control) {}
};

class CControl : public CView {
 public:
  CControl(const CRect& size, CControlListener* listener = nullptr, long tag = 0, CBitmap* background = nullptr);

  // A changed value repaints the control at the next idle.
  virtual void setValue(float val);
  virtual float getValue() const { return value; }
  virtual void setMin(float val) { vmin = val; }
  virtual float getMin() const { return vmin; }
  virtual void setMax(float val) { vmax = val; }
  virtual float getMax() const { return vmax; }
  virtual void setOldValue(float val) { oldValue = val; }
  virtual float getOldValue() const { return oldValue; }
  virtual void setDefaultValue(float val) { defaultValue = val; }
  virtual float getDefaultValue() const { return defaultValue; }
  virtual void setTag(long val) { tag = val; }
  long getTag() const { return tag; }
  virtual void setListener(CControlListener* l) { listener = l; }
  CControlListener* getListener() const { return listener; }
  virtual void setWheelInc(float val) { wheelInc = val; }
  virtual float getWheelInc() const { return wheelInc; }

  virtual void beginEdit();
  virtual void endEdit();
  bool isEditing() const { return editing_ > 0; }

  // Keeps the value within min..max (NaN becomes the minimum).
  virtual void bounceValue();
  // Ctrl + left click: the default value, reported like a user change.
  virtual bool checkDefaultValue(long button);

  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* name) const override;

 protected:
  // The value as a fraction of min..max, clamped to 0..1; NaN gives 0.
  float normalized() const;
  // Tells the listener, inside beginEdit/endEdit.
  void report_change();

  CControlListener* listener;
  long tag;
  float value = 0.0f;
  float oldValue = 1.0f;
  float vmin = 0.0f;
  float vmax = 1.0f;
  float defaultValue = 0.5f;
  float wheelInc = 0.1f;
  int editing_ = 0;
};

// Two states: the bitmap's top half for 0, its bottom half otherwise. A left
// click toggles.
class COnOffButton : public CControl {
 public:
  COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
               long style = kPreListenerUpdate);
  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
  long getStyle() const { return style_; }
  bool isTypeOf(const char* name) const override;
  CView* newCopy() const override;

 private:
  long style_;
};

// A knob. By default it drags linearly: 200 px of up-plus-right movement
// cover the whole range, Shift divides the speed by the zoom factor. Most
// Linux hosts never send a knob mode, so linear is the default; a host that
// asks for circular with effSetEditKnobMode gets it (Alt swaps the two).
// Ctrl + left click sets the default; the wheel moves by 0.1 (0.01 with
// Shift) per notch.
class CKnob : public CControl {
 public:
  CKnob(const CRect& size, CControlListener* listener, long tag, CBitmap* background, CBitmap* handle,
        const CPoint& offset = CPoint(0, 0));
  ~CKnob() override;

  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
  bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;

  void setZoomFactor(float factor) { zoomFactor = factor; }
  float getZoomFactor() const { return zoomFactor; }
  void setColorHandle(CColor color) { colorHandle = color; }
  bool isTypeOf(const char* name) const override;

  // The value a point (view coordinates) stands for in circular mode: the
  // pointer's angle over the knob's 270 degree sweep from 7:30 to 4:30.
  float valueFromPoint(const CPoint& point) const;

 protected:
  CBitmap* pHandle;
  CPoint offset;
  float zoomFactor = 1.5f;
  CColor colorHandle = kWhiteCColor;

 private:
  CPoint first_point_;
  float entry_value_ = 0.0f;
  float range_ = 200.0f;
  float coef_ = 0.0f;
  float circular_start_ = 0.0f;
  long drag_buttons_ = 0;
  bool linear_ = true;
};

// A knob drawn from a film strip of sub-images stacked from top to bottom:
// image floor(v x (n - 1)) of the value's fraction v.
class CAnimKnob : public CKnob {
 public:
  CAnimKnob(const CRect& size, CControlListener* listener, long tag, long subPixmaps, CCoord heightOfOneImage,
            CBitmap* background, const CPoint& offset = CPoint(0, 0));
  void draw(CDrawContext* context) override;
  long getNumSubPixmaps() const { return sub_pixmaps_; }
  CCoord getHeightOfOneImage() const { return image_height_; }
  // The sub-image the current value shows.
  long currentImage() const;
  bool isTypeOf(const char* name) const override;
  CView* newCopy() const override;

 private:
  long sub_pixmaps_;
  CCoord image_height_;
};

// A vertical switch of `positions` positions over the control's height:
// a press or drag picks the position under the pointer. The picture is
// sub-image round(v x (images - 1)). One position always gives 0.
class CVerticalSwitch : public CControl {
 public:
  CVerticalSwitch(const CRect& size, CControlListener* listener, long tag, long subPixmaps, CCoord heightOfOneImage,
                  long positions, CBitmap* background, const CPoint& offset = CPoint(0, 0));
  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
  long getNumSubPixmaps() const { return sub_pixmaps_; }
  long getPositions() const { return positions_; }
  long currentImage() const;
  bool isTypeOf(const char* name) const override;

 private:
  float value_at(const CPoint& where) const;

  long sub_pixmaps_;
  CCoord image_height_;
  long positions_;
  CPoint offset_;
};

// A film strip showing image round(v x (n - 1)); it takes no mouse input.
class CMovieBitmap : public CControl {
 public:
  CMovieBitmap(const CRect& size, CControlListener* listener, long tag, long subPixmaps, CCoord heightOfOneImage,
               CBitmap* background, const CPoint& offset = CPoint(0, 0));
  void draw(CDrawContext* context) override;
  bool hitTest(const CPoint& where, const long buttons = -1) override { return false; }
  long getNumSubPixmaps() const { return sub_pixmaps_; }
  long currentImage() const;
  bool isTypeOf(const char* name) const override;

 private:
  long sub_pixmaps_;
  CCoord image_height_;
  CPoint offset_;
};
