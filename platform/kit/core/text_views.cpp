/*
 * Shows text in views, and for a menu opens a list of entries to pick from. The widgets share one
 * painting routine, drawText, which lays down background, edge lines and text in that order, while
 * each widget supplies its own string. Display setters store a value and mark the view dirty, so
 * the change shows at the next repaint. Opening a menu hands the frame a window-sized modal view;
 * a press on it comes back to the menu through choose or cancel, and both close the list. Menu and
 * list point at each other without counting references, so the list must close before the menu
 * goes.
 */
#include "platform/kit/core/text_views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/kit/core/frame.h"

namespace {
bool is_type(const char* name, const char* own) { return std::strcmp(name, own) == 0; }
}  // namespace

// ---- CParamDisplay

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, long style)
    : CControl(size, nullptr, 0, background), font_(*kNormalFontSmall), style_(style) {
  // A readout takes no input; clicks reach what lies below.
  setMouseEnabled(false);
}

// Copies name, size and style into the display's own font, so later changes to the caller's object
// do not show here. Null keeps the present font.
void CParamDisplay::setFont(CFontRef font) {
  if (font == nullptr) return;
  font_ = CFontDesc(font->getName(), font->getSize(), font->getStyle());
  setDirty();
}

void CParamDisplay::setFontColor(CColor color) {
  font_color_ = color;
  setDirty();
}

void CParamDisplay::setBackColor(CColor color) {
  back_color_ = color;
  setDirty();
}

void CParamDisplay::setFrameColor(CColor color) {
  frame_color_ = color;
  setDirty();
}

void CParamDisplay::setShadowColor(CColor color) {
  shadow_color_ = color;
  setDirty();
}

void CParamDisplay::setHoriAlign(CHoriTxtAlign align) {
  align_ = align;
  setDirty();
}

void CParamDisplay::setStyle(long style) {
  style_ = style;
  setDirty();
}

// The two kinds of converter exclude each other: setting one clears the other, so text() never has
// to choose between two live ones.
void CParamDisplay::setStringConvert(StringConvert convert) {
  convert_ = convert;
  convert_with_data_ = nullptr;
  convert_data_ = nullptr;
  setDirty();
}

void CParamDisplay::setStringConvert(StringConvertWithData convert, void* user_data) {
  convert_ = nullptr;
  convert_with_data_ = convert;
  convert_data_ = user_data;
  setDirty();
}

std::string CParamDisplay::text() const {
  char buffer[kTextBufferSize] = {};
  if (convert_with_data_ != nullptr)
    convert_with_data_(value, buffer, convert_data_);
  else if (convert_ != nullptr)
    convert_(value, buffer);
  else
    std::snprintf(buffer, sizeof buffer, "%2.2f", value);
  // Ends the string even if a converter filled the whole buffer, leaving at most 255 characters.
  buffer[kTextBufferSize - 1] = 0;
  return buffer;
}

void CParamDisplay::draw(CDrawContext* context) {
  drawText(context, text());
  setDirty(false);
}

void CParamDisplay::drawText(CDrawContext* context, const std::string& string, CBitmap* background) {
  if (style_ & kNoDrawStyle) return;
  // A bitmap passed in takes the place of the view's own for this call; COptionMenu::draw uses
  // this while its list is open.
  CBitmap* bitmap = background != nullptr ? background : pBackground;
  if (bitmap != nullptr) {
    bitmap->draw(context, size, CPoint(0, 0));
  } else if (!bTransparencyEnabled) {
    context->setFillColor(back_color_);
    context->fillRect(size);
    // The 3D lines below run along the same edge, so the plain frame is left out when either 3D
    // style is set.
    if (!(style_ & (k3DIn | k3DOut | kNoFrame))) {
      context->setLineWidth(1);
      context->setFrameColor(frame_color_);
      context->drawRect(size);
    }
  }
  if (style_ & (k3DIn | k3DOut)) {
    // With both 3D bits set, k3DIn wins. The two looks differ by swapping the colours of the left
    // and top lines with those of the right and bottom.
    const bool in = (style_ & k3DIn) != 0;
    context->setLineWidth(1);
    context->setFrameColor(in ? back_color_ : frame_color_);
    context->moveTo(CPoint(size.left, size.bottom - 1));
    context->lineTo(CPoint(size.left, size.top));
    context->lineTo(CPoint(size.right - 1, size.top));
    context->setFrameColor(in ? frame_color_ : back_color_);
    context->moveTo(CPoint(size.right - 1, size.top));
    context->lineTo(CPoint(size.right - 1, size.bottom - 1));
    context->lineTo(CPoint(size.left, size.bottom - 1));
  }
  // Leaves before the clip is changed, so there is nothing to restore on this path.
  if (style_ & kNoTextStyle) return;
  CRect saved;
  context->getClipRect(saved);
  CRect clip(size);
  // The clip is in device coordinates while size is relative to the parent. With an offset of
  // (100, 50), a view at (10, 10)-(60, 30) clips to (110, 60)-(160, 80). Bounding by the saved
  // clip keeps the text inside the area being repainted.
  clip.offset(context->offset.h, context->offset.v);
  clip.bound(saved);
  context->setClipRect(clip);
  context->setFont(&font_);
  // The shadow goes first, one pixel right and down, so the text covers it where they overlap.
  if (style_ & kShadowText) {
    CRect shadow(size);
    shadow.offset(1, 1);
    context->setFontColor(shadow_color_);
    context->drawString(string.c_str(), shadow, false, align_);
  }
  context->setFontColor(font_color_);
  context->setFillColor(back_color_);
  context->drawString(string.c_str(), size, !text_transparent_, align_);
  context->setClipRect(saved);
}

bool CParamDisplay::isTypeOf(const char* name) const {
  return is_type(name, "CParamDisplay") || CControl::isTypeOf(name);
}

// ---- CTextLabel

CTextLabel::CTextLabel(const CRect& size, const char* text, CBitmap* background, long style)
    : CParamDisplay(size, background, style), text_(text != nullptr ? text : "") {}

void CTextLabel::setText(const char* text) {
  // Null counts as empty text. The copy is made before text_ changes, so a pointer from getText()
  // may be passed in.
  std::string t = text != nullptr ? text : "";
  if (t == text_) return;
  text_ = std::move(t);
  setDirty();
}

void CTextLabel::draw(CDrawContext* context) {
  drawText(context, text_);
  setDirty(false);
}

bool CTextLabel::isTypeOf(const char* name) const {
  return is_type(name, "CTextLabel") || CParamDisplay::isTypeOf(name);
}

// ---- COptionMenu and its list

// The open list: a modal view over the whole window so that a click
// anywhere reaches it; it draws only the list.
class COptionMenuPopup : public CView {
 public:
  COptionMenuPopup(COptionMenu* menu, const CRect& window, const CRect& list)
      : CView(window), menu_(menu), list_(list) {}

  const CRect& list() const { return list_; }

  void draw(CDrawContext* context) override {
    const CCoord row = menu_->rowHeight();
    context->setFillColor(menu_->back_color_);
    context->fillRect(list_);
    context->setLineWidth(1);
    context->setFrameColor(menu_->font_color_);
    context->drawRect(list_);
    context->setFont(&menu_->font_);
    for (long i = 0; i < menu_->getNbEntries(); ++i) {
      // Rows lie inside the one-pixel border. At a row height of 15, row 2 runs from 31 to 46
      // pixels below the top of the list.
      CRect r(list_.left + 1, list_.top + 1 + i * row, list_.right - 1, list_.top + 1 + (i + 1) * row);
      const bool hot = i == hot_;
      if (hot) {
        context->setFillColor(menu_->font_color_);
        context->fillRect(r);
      }
      // The row under the mouse swaps text and background colours, and the tick follows the text
      // colour.
      const CColor text = hot ? menu_->back_color_ : menu_->font_color_;
      if ((menu_->style_ & kCheckStyle) && i == menu_->current_) {
        // A tick left of the text.
        context->setFrameColor(text);
        // The tick spans 3 to 9 pixels from the row's left edge, which fits in the 12 pixels kept
        // free before the text.
        const CCoord x = r.left + 3, y = r.top + row / 2;
        context->moveTo(CPoint(x, y));
        context->lineTo(CPoint(x + 2, y + 2));
        context->lineTo(CPoint(x + 6, y - 3));
      }
      CRect text_rect(r.left + 12, r.top, r.right - 4, r.bottom);
      context->setFontColor(text);
      context->drawString(menu_->entries_[static_cast<std::size_t>(i)].c_str(), text_rect, false, kLeftText);
    }
    setDirty(false);
  }

  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override {
    // Menu and row are read into locals first, because choosing or cancelling releases this view.
    COptionMenu* menu = menu_;
    long row = row_at(where);
    // The list is gone after either call: nothing of it is touched after.
    if (row >= 0)
      menu->choose(row);
    else
      menu->cancel();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }

  CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override {
    long row = row_at(where);
    // Repaints only when the mouse enters another row, not on each move within one.
    if (row != hot_) {
      hot_ = row;
      invalidRect(list_);
    }
    return kMouseEventHandled;
  }

 private:
  // Gives the row under a point, or -1 on the border, outside the list or past the last entry.
  // With rows of 15, a point 31 pixels below the inner top is in row 2.
  long row_at(const CPoint& where) const {
    CRect inner(list_);
    inner.inset(1, 1);
    if (!inner.pointInside(where)) return -1;
    long row = (where.v - inner.top) / menu_->rowHeight();
    return row < menu_->getNbEntries() ? row : -1;
  }

  COptionMenu* menu_;
  CRect list_;
  long hot_ = -1;
};

COptionMenu::COptionMenu(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                         CBitmap* bgWhenClick, long style)
    : CParamDisplay(size, background, style), bg_when_click_(bgWhenClick) {
  this->listener = listener;
  this->tag = tag;
  // The base constructor turns the mouse off for plain readouts; a menu needs it on.
  setMouseEnabled(true);
  if (bg_when_click_ != nullptr) bg_when_click_->remember();
}

COptionMenu::~COptionMenu() {
  // The list keeps a plain pointer to this menu, so it has to go first.
  close_popup();
  if (bg_when_click_ != nullptr) bg_when_click_->forget();
}

bool COptionMenu::addEntry(const char* text, long index) {
  std::string t = text != nullptr ? text : "";
  if (index < 0 || index >= getNbEntries()) {
    entries_.push_back(std::move(t));
  } else {
    entries_.insert(entries_.begin() + index, std::move(t));
    // Keeps the same entry current when one is inserted at or before it: with entry 2 current, an
    // insertion at 1 makes it 3.
    if (current_ >= index) ++current_;
  }
  // The first entry added to an empty menu becomes the current one.
  if (current_ < 0) current_ = 0;
  setDirty();
  return true;
}

bool COptionMenu::removeEntry(long index) {
  if (index < 0 || index >= getNbEntries()) return false;
  entries_.erase(entries_.begin() + index);
  // Pulls an index past the end back to the last entry; removing the sole entry gives -1, meaning
  // none.
  if (current_ >= getNbEntries()) current_ = getNbEntries() - 1;
  setDirty();
  return true;
}

bool COptionMenu::removeAllEntry() {
  entries_.clear();
  current_ = -1;
  setDirty();
  return true;
}

std::string COptionMenu::getEntry(long index) const {
  return index >= 0 && index < getNbEntries() ? entries_[static_cast<std::size_t>(index)] : std::string();
}

void COptionMenu::setValue(float val) {
  // Written as a negated comparison so that NaN is rejected along with negative values. An empty
  // menu rejects any value. Fractions are cut off below, so 2.7 selects entry 2.
  if (!(val >= 0.0f) || val >= static_cast<float>(getNbEntries())) return;
  current_ = static_cast<long>(val);
  CControl::setValue(static_cast<float>(current_));
}

std::string COptionMenu::text() const { return getEntry(current_); }

CCoord COptionMenu::rowHeight() const { return font_.getSize() + 4; }

CRect COptionMenu::popupRect() const { return popup_ != nullptr ? popup_->list() : CRect(); }

bool COptionMenu::isPopupOpen() const { return popup_ != nullptr; }

// Returns false without opening when the menu is in no window, is already open or has no entries.
bool COptionMenu::popup() {
  CFrame* frame = getFrame();
  if (frame == nullptr || popup_ != nullptr || entries_.empty()) return false;
  const CRect window = frame->getViewSize();
  const CRect own = frameRect();
  std::size_t longest = 0;
  for (const auto& e : entries_) longest = std::max(longest, e.size());
  // Width from the text length at the font's size (an average glyph is
  // about 0.6 em), so the list has its place before it is first drawn.
  CCoord width = std::max<CCoord>(own.width(), static_cast<CCoord>(longest * font_.getSize() * 6 / 10) + 18);
  CCoord height = getNbEntries() * rowHeight() + 2;
  CRect list(own.left, own.bottom, own.left + width, own.bottom + height);
  // The order matters: try above the menu, then push into the window. In a window 200 high, a menu
  // at 150 to 170 with a list 77 high would end at 247, so the list moves up to 73. The left and
  // top edges win if the list is larger than the window.
  if (list.bottom > window.bottom) list.moveTo(list.left, own.top - height);
  if (list.top < 0) list.moveTo(list.left, 0);
  if (list.right > window.right) list.moveTo(window.right - width, list.top);
  if (list.left < 0) list.moveTo(0, list.top);
  auto* view = new COptionMenuPopup(this, window, list);
  if (!frame->setModalView(view)) {
    // The frame refused the view, so the reference from its creation is dropped here.
    view->forget();
    return false;
  }
  popup_ = view;
  setDirty();
  return true;
}

void COptionMenu::close_popup() {
  if (popup_ == nullptr) return;
  COptionMenuPopup* view = popup_;
  // Cleared before the frame is called, so a nested call finds no list and returns at once.
  popup_ = nullptr;
  CFrame* frame = view->getFrame();
  // Another modal view may have taken the place since; that one is left alone.
  if (frame != nullptr && frame->getModalView() == view) frame->setModalView(nullptr);
  view->forget();
  setDirty();
}

void COptionMenu::choose(long index) {
  // The list closes before the value changes and the listener is told, so the listener sees a
  // closed menu. An index out of range just closes it.
  close_popup();
  if (index < 0 || index >= getNbEntries()) return;
  setValue(static_cast<float>(index));
  report_change();
}

void COptionMenu::cancel() { close_popup(); }

void COptionMenu::draw(CDrawContext* context) {
  if (current_ >= 0 && current_ < getNbEntries())
    drawText(context, entries_[static_cast<std::size_t>(current_)],
             popup_ != nullptr && bg_when_click_ != nullptr ? bg_when_click_ : nullptr);
  else
    drawText(context, "");
  setDirty(false);
}

CMouseEventResult COptionMenu::onMouseDown(CPoint& where, const long& buttons) {
  // The mask ignores modifier keys, so a click with Shift held still opens the list.
  if (!(buttons & (kLButton | kRButton))) return kMouseEventNotHandled;
  popup();
  // The press counts as handled even if no list opened. This result keeps the container from
  // sending the release here.
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool COptionMenu::removed(CView* parent) {
  // Must come before the base call, which cuts the link to the parent: the menu needs it to ask
  // for its repaint.
  close_popup();
  return CParamDisplay::removed(parent);
}

bool COptionMenu::isTypeOf(const char* name) const {
  return is_type(name, "COptionMenu") || CParamDisplay::isTypeOf(name);
}
