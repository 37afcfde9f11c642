// The tab view holding the "IR" and "EQ" pages; its tab switches the
// display between the IR and the equaliser view.
#pragma once

#include "platform/kit/core/tab_view.h"

class CPluginEditor;

class CMainTabView : public CTabView {
 public:
  CMainTabView(const CRect& size, CFrame* parent, CBitmap* tabBitmap, CBitmap* background = nullptr,
               TabPosition tabPosition = kPositionTop, long style = 0)
      : CTabView(size, parent, tabBitmap, background, tabPosition, style) {}

  void set_editor(CPluginEditor* e) { editor = e; }
  // The display follows the page, switched before the page changes.
  bool selectTab(long index) override;

  CPluginEditor* editor = nullptr;
};
