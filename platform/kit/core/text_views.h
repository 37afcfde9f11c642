// Text views: a value readout, a label and a menu of entries whose list
// pops up inside the window (no keyboard).
#pragma once

#include <string>
#include <vector>

#include "platform/kit/core/control.h"

class CParamDisplay : public CControl {
 public:
  using StringConvert = void (*)(float value, char* text);
  using StringConvertWithData = void (*)(float value, char* text, void* user_data);
  // Converters write into a buffer of this many bytes.
  static constexpr int kTextBufferSize = 256;

  CParamDisplay(const CRect& size, CBitmap* background = nullptr, long style = 0);

  void setFont(CFontRef font);
  const CFontDesc& getFont() const { return font_; }
  void setFontColor(CColor color);
  CColor getFontColor() const { return font_color_; }
  void setBackColor(CColor color);
  CColor getBackColor() const { return back_color_; }
  void setFrameColor(CColor color);
  CColor getFrameColor() const { return frame_color_; }
  void setShadowColor(CColor color);
  void setHoriAlign(CHoriTxtAlign align);
  CHoriTxtAlign getHoriAlign() const { return align_; }
  void setStyle(long style);
  long getStyle() const { return style_; }
  void setTextTransparency(bool transparent) { text_transparent_ = transparent; }
  // Null restores the default "%2.2f".
  void setStringConvert(StringConvert convert);
  void setStringConvert(StringConvertWithData convert, void* user_data);

  // The text the value shows now.
  virtual std::string text() const;
  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* name) const override;

 protected:
  // Background (bitmap, else back colour and frame), 3D lines, then the
  // text clipped to the view.
  void drawText(CDrawContext* context, const std::string& text, CBitmap* background = nullptr);

  CFontDesc font_;
  CColor font_color_ = kWhiteCColor;
  CColor back_color_ = kBlackCColor;
  CColor frame_color_ = kBlackCColor;
  CColor shadow_color_ = kRedCColor;
  CHoriTxtAlign align_ = kCenterText;
  long style_;
  bool text_transparent_ = true;
  StringConvert convert_ = nullptr;
  StringConvertWithData convert_with_data_ = nullptr;
  void* convert_data_ = nullptr;
};

class CTextLabel : public CParamDisplay {
 public:
  CTextLabel(const CRect& size, const char* text = nullptr, CBitmap* background = nullptr, long style = 0);
  // Copies the text; a changed text repaints the label.
  void setText(const char* text);
  const char* getText() const { return text_.c_str(); }
  std::string text() const override { return text_; }
  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* name) const override;

 private:
  std::string text_;
};

class COptionMenuPopup;

// The value is the index of the current entry. A left or right click opens
// the list below the menu (above it when there is no room); a click on an
// entry chooses it (the current one too) and tells the listener, a click
// elsewhere closes the list and changes nothing.
class COptionMenu : public CParamDisplay {
 public:
  COptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr,
              CBitmap* bgWhenClick = nullptr, long style = 0);
  ~COptionMenu() override;

  // At the end for index -1, else before that index.
  bool addEntry(const char* text, long index = -1);
  bool removeEntry(long index);
  bool removeAllEntry();
  long getNbEntries() const { return static_cast<long>(entries_.size()); }
  // The entry's text, or empty.
  std::string getEntry(long index) const;
  const std::vector<std::string>& entries() const { return entries_; }
  long getCurrent() const { return current_; }
  // An index outside the entries is ignored.
  void setValue(float val) override;

  // The list: open (as the frame's modal view), choose, cancel.
  bool popup();
  bool isPopupOpen() const;
  void choose(long index);
  void cancel();
  // The list's rectangle in window coordinates while open (row height
  // rowHeight(), one row per entry).
  CRect popupRect() const;
  CCoord rowHeight() const;

  std::string text() const override;
  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
  bool removed(CView* parent) override;
  bool isTypeOf(const char* name) const override;

 private:
  friend class COptionMenuPopup;
  void close_popup();

  std::vector<std::string> entries_;
  long current_ = -1;
  CBitmap* bg_when_click_;
  COptionMenuPopup* popup_ = nullptr;
};
