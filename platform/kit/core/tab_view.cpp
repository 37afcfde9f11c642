/*
 * Shows one of several pages and keeps a strip of buttons in step with it. A click goes from
 * CTabButton through its listener to CTabView::valueChanged, which finds the button's index and
 * calls selectTab to swap the pages in the view tree. tabs_ holds the reference handed to addTab,
 * and the tree gets a second one while the page is shown, so taking a page out of the tree leaves
 * it alive. Button tags follow the order of tabs_, and current_ is -1 while no page is shown.
 */
#include "platform/kit/core/tab_view.h"

#include <cstring>

CTabButton::CTabButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background,
                       const char* name)
    : COnOffButton(size, listener, tag, background), name_(name != nullptr ? name : ""), font_(*kNormalFont) {}

void CTabButton::setTextFont(const CFontDesc& font, CColor selected, CColor deselected) {
  font_ = font;
  selected_ = selected;
  deselected_ = deselected;
  setDirty();
}

void CTabButton::draw(CDrawContext* context) {
  // The button's bitmap is drawn first, so the name lies on top of it.
  COnOffButton::draw(context);
  if (!name_.empty()) {
    context->setFont(&font_);
    context->setFontColor(value != 0.0f ? selected_ : deselected_);
    context->drawString(name_.c_str(), size, false, kCenterText);
  }
  setDirty(false);
}

CMouseEventResult CTabButton::onMouseDown(CPoint& where, const long& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  // Toggles, then the tab view selects: a click on the shown tab keeps it.
  value = value != 0.0f ? 0.0f : 1.0f;
  setDirty();
  if (listener != nullptr) listener->valueChanged(this);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool CTabButton::isTypeOf(const char* name) const {
  return std::strcmp(name, "CTabButton") == 0 || COnOffButton::isTypeOf(name);
}

CTabView::CTabView(const CRect& size, CFrame* parent, CBitmap* tabBitmap, CBitmap* background,
                   TabPosition tabPosition, long style)
    : CViewContainer(size, parent, background), tab_bitmap_(tabBitmap), position_(tabPosition) {
  if (tab_bitmap_ != nullptr) {
    tab_bitmap_->remember();
    // A bitmap 60 wide and 40 high gives tabs of 60 by 20. Without a bitmap both sizes stay 0.
    tab_width_ = tab_bitmap_->getWidth();
    tab_height_ = tab_bitmap_->getHeight() / 2;
  }
  CRect strip(0, 0, size.width(), tab_height_);
  if (position_ == kPositionBottom) strip.moveTo(0, size.height() - tab_height_);
  strip_ = new CViewContainer(strip, parent);
  strip_->setTransparency(true);
  addView(strip_);
}

CTabView::~CTabView() {
  // Pages not shown are outside the tree; the shown one is dropped with the
  // other children below.
  removeAll(true);
  // The buttons went with the strip above and must not be touched here; only the references held
  // by tabs_ are left to release.
  for (Tab& tab : tabs_)
    if (tab.page != nullptr) tab.page->forget();
  if (tab_bitmap_ != nullptr) tab_bitmap_->forget();
}

// For a view of 300 by 200 with tabs 20 high, the page area runs from 20 to 200 at the top
// position and from 0 to 180 at the bottom one.
CRect& CTabView::getTabViewSize(CRect& rect) const {
  rect = CRect(0, 0, size.width(), size.height());
  if (position_ == kPositionTop)
    rect.top += tab_height_;
  else if (position_ == kPositionBottom)
    rect.bottom -= tab_height_;
  return rect;
}

// Takes over the caller's reference to the view, except when it returns false.
bool CTabView::addTab(CView* view, const char* name, CBitmap* tabBitmap) {
  if (view == nullptr) return false;
  CBitmap* bitmap = tabBitmap != nullptr ? tabBitmap : tab_bitmap_;
  CCoord w = bitmap != nullptr ? bitmap->getWidth() : tab_width_;
  CCoord h = bitmap != nullptr ? bitmap->getHeight() / 2 : tab_height_;
  auto* button = new CTabButton(CRect(0, 0, w, h), this, static_cast<long>(tabs_.size()), bitmap, name);
  strip_->addView(button);
  tabs_.push_back({view, button});
  layout_tabs();
  if (current_ < 0) {
    current_ = 0;
    button->setValue(1.0f);
    // One more reference for the tree, which removeView drops when the page is hidden.
    view->remember();
    addView(view);
  }
  return true;
}

bool CTabView::removeTab(CView* view) {
  for (std::size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].page != view) continue;
    if (static_cast<long>(i) == current_) {
      removeView(view, true);
      // With -1 the selectTab below does not try to hide the page that has just been removed.
      current_ = -1;
    }
    strip_->removeView(tabs_[i].button, true);
    view->forget();
    tabs_.erase(tabs_.begin() + static_cast<long>(i));
    // The tabs behind the removed one moved down by one, so their tags are renumbered.
    for (std::size_t k = 0; k < tabs_.size(); ++k) tabs_[k].button->setTag(static_cast<long>(k));
    // With the third of three tabs shown, removing the first changes current_ from 2 to 1 and the
    // page stays up.
    if (current_ > static_cast<long>(i)) --current_;
    if (current_ < 0 && !tabs_.empty()) selectTab(0);
    layout_tabs();
    return true;
  }
  return false;
}

bool CTabView::removeAllTabs() {
  while (!tabs_.empty()) removeTab(tabs_.back().page);
  return true;
}

bool CTabView::selectTab(long index) {
  if (index < 0 || index >= getNbTabs()) return false;
  if (index != current_) {
    if (current_ >= 0) {
      tabs_[static_cast<std::size_t>(current_)].button->setValue(0.0f);
      removeView(tabs_[static_cast<std::size_t>(current_)].page, true);
    }
    current_ = index;
    CView* page = tabs_[static_cast<std::size_t>(index)].page;
    page->remember();
    addView(page);
  }
  // Also needed for the tab already shown, since the click has just toggled its button to 0.
  tabs_[static_cast<std::size_t>(index)].button->setValue(1.0f);
  invalid();
  return true;
}

CView* CTabView::getTabView(long index) const {
  return index >= 0 && index < getNbTabs() ? tabs_[static_cast<std::size_t>(index)].page : nullptr;
}

CTabButton* CTabView::getTabButton(long index) const {
  return index >= 0 && index < getNbTabs() ? tabs_[static_cast<std::size_t>(index)].button : nullptr;
}

void CTabView::setTabFontStyle(const CFontRef font, CCoord fontSize, CColor selectedColor, CColor deselectedColor) {
  CFontDesc desc = font != nullptr ? *font : *kNormalFont;
  // A size of 0 or less keeps the font's own size.
  CFontDesc sized(desc.getName(), fontSize > 0 ? fontSize : desc.getSize(), desc.getStyle());
  for (Tab& tab : tabs_) tab.button->setTextFont(sized, selectedColor, deselectedColor);
}

void CTabView::alignTabs(TabAlignment alignment) {
  alignment_ = alignment;
  layout_tabs();
}

void CTabView::layout_tabs() {
  CCoord total = 0;
  for (Tab& tab : tabs_) total += tab.button->getViewSize().width();
  CCoord x = 0;
  // Three buttons of 60 in a width of 300 leave 120, so they start at 60 when centred and at 120
  // when aligned right. Buttons wider than the view make this negative.
  const CCoord room = size.width() - total;
  if (alignment_ == kAlignCenter)
    x = room / 2;
  else if (alignment_ == kAlignRight)
    x = room;
  for (Tab& tab : tabs_) {
    CRect r(tab.button->getViewSize());
    r.moveTo(x, 0);
    tab.button->setViewSize(r);
    x += r.width();
  }
}

void CTabView::valueChanged(CControl* control) {
  // Matched by pointer, not by tag; a control that is not one of the buttons is ignored.
  for (std::size_t i = 0; i < tabs_.size(); ++i)
    if (tabs_[i].button == control) {
      selectTab(static_cast<long>(i));
      return;
    }
}

bool CTabView::isTypeOf(const char* name) const {
  return std::strcmp(name, "CTabView") == 0 || CViewContainer::isTypeOf(name);
}
