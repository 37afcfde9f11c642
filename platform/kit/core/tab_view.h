// A tab view: a strip of tab buttons along its top or bottom edge and one
// page shown at a time. The tab view owns its pages; the page not shown is
// held outside the view tree.
#pragma once

#include <string>
#include <vector>

#include "platform/kit/core/control.h"

class CTabButton;

class CTabView : public CViewContainer, public CControlListener {
 public:
  enum TabPosition { kPositionLeft = 0, kPositionRight, kPositionTop, kPositionBottom };
  enum TabAlignment { kAlignCenter = 0, kAlignLeft, kAlignRight };

  // Each tab button is the tab bitmap's width by half its height: the top
  // half when not selected, the bottom half when selected. Only the top and
  // bottom positions are laid out.
  CTabView(const CRect& size, CFrame* parent, CBitmap* tabBitmap, CBitmap* background = nullptr,
           TabPosition tabPosition = kPositionTop, long style = 0);
  ~CTabView() override;

  // The first tab added is shown, without selectTab.
  virtual bool addTab(CView* view, const char* name = nullptr, CBitmap* tabBitmap = nullptr);
  virtual bool removeTab(CView* view);
  virtual bool removeAllTabs();
  // False for an index past the tabs; selecting the shown tab again only
  // sets its button.
  virtual bool selectTab(long index);
  long getCurrentSelectedTabIndex() const { return current_; }
  long getNbTabs() const { return static_cast<long>(tabs_.size()); }
  CView* getTabView(long index) const;
  CTabButton* getTabButton(long index) const;

  // The page area: the view's size at (0, 0) without the tab strip.
  virtual CRect& getTabViewSize(CRect& rect) const;
  // Applies to the tabs that exist.
  virtual void setTabFontStyle(const CFontRef font, CCoord fontSize = 12, CColor selectedColor = kBlackCColor,
                               CColor deselectedColor = kWhiteCColor);
  virtual void alignTabs(TabAlignment alignment = kAlignCenter);

  void valueChanged(CControl* control) override;
  bool isTypeOf(const char* name) const override;

 private:
  struct Tab {
    CView* page;
    CTabButton* button;
  };
  void layout_tabs();

  std::vector<Tab> tabs_;
  long current_ = -1;
  CBitmap* tab_bitmap_;
  TabPosition position_;
  TabAlignment alignment_ = kAlignLeft;
  CCoord tab_width_ = 0;
  CCoord tab_height_ = 0;
  CViewContainer* strip_;
};

// A tab's button: an on/off button with the tab's name centred on it.
class CTabButton : public COnOffButton {
 public:
  CTabButton(const CRect& size, CControlListener* listener, long tag, CBitmap* background, const char* name);
  void setTextFont(const CFontDesc& font, CColor selected, CColor deselected);
  const std::string& getName() const { return name_; }
  void draw(CDrawContext* context) override;
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
  bool isTypeOf(const char* name) const override;

 private:
  std::string name_;
  CFontDesc font_;
  CColor selected_ = kBlackCColor;
  CColor deselected_ = CColor{90, 90, 90, 255};
};
