// The picture under the tabs: the prepared IR's level bars under the
// envelope curve, or the summed response of the equaliser's bands. It paints
// into a bitmap of its own only when marked; a window repaint copies it.
#pragma once

#include <atomic>

#include "editor/vis_geometry.h"
#include "platform/kit/core/control.h"

class COffscreenContext;
class CPluginEditor;
class CPluginEffect;

constexpr int vis_mode_ir = 1;
constexpr int vis_mode_eq = 3;

class CVisPanel : public CControl {
 public:
  CVisPanel(const CRect& size, CControlListener* listener, long tag, CBitmap* background);
  ~CVisPanel() override;

  void set_effect(CPluginEffect* e) { effect = e; }
  void set_editor(CPluginEditor* e) { editor = e; }
  void mark_for_redraw() { needs_redraw.store(true, std::memory_order_relaxed); }

  void draw(CDrawContext* context) override;
  bool isTypeOf(const char* name) const override;
  CView* newCopy() const override;

  CPluginEffect* effect = nullptr;
  CPluginEditor* editor = nullptr;
  COffscreenContext* offscreen = nullptr;
  std::atomic<bool> needs_redraw{true};
  int display_mode = vis_mode_ir;

 private:
  void repaint(CDrawContext& into, int w, int h, const EqResponseBands& bands);
  void draw_ir_view(CDrawContext& into, int w, int h);
  void draw_eq_view(CDrawContext& into, int w, int h, const EqResponseBands& bands);
};
