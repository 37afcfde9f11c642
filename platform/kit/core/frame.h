// The window of an editor: the root container of the view tree. The window
// system behind it (an X11 child window of the host's window, an image for
// tests, or none) comes from the factory installed for the process.
#pragma once

#include <memory>

#include "platform/kit/core/view.h"

class VSTGUIEditorInterface;

namespace kit {

// The window-system side of a frame. It calls the frame's mouse entry
// points (window coordinates) and paints the frame's damage.
class FrameWindow {
 public:
  virtual ~FrameWindow() = default;
  // Drains the window's events without blocking, then repaints what is
  // damaged, once. GUI thread.
  virtual void idle() = 0;
  // The kit's own window (for example the X11 window id), or null.
  virtual void* system_window() const = 0;
};

using FrameWindowFactory = std::unique_ptr<FrameWindow> (*)(CFrame& frame, void* parent_window);

// Which window system new frames get (null: none, the tree is never
// painted). Returns the previous factory.
FrameWindowFactory set_frame_window_factory(FrameWindowFactory factory);

}  // namespace kit

class CFrame : public CViewContainer {
 public:
  CFrame(const CRect& size, void* parentWindow, VSTGUIEditorInterface* editor);
  ~CFrame() override;

  // Drains window events and repaints the damaged area once. GUI thread.
  void idle();
  // Paints the damaged area into `context` (a back buffer of the frame's
  // size), clears the damage and returns the painted rectangle. Called by
  // the window system.
  CRect paint(CDrawContext* context);
  // Window coordinates.
  void invalidRect(const CRect& rect) override;
  void invalid() override { invalidRect(size); }
  const CRect& damage() const { return damage_; }

  // A modal view is drawn above everything and takes all mouse input; a
  // click outside it is ignored. The frame holds a reference on it while it
  // is shown. False when one is shown already or the view is attached.
  bool setModalView(CView* view);
  CView* getModalView() const { return modal_view_; }

  void beginEdit(long index);
  void endEdit(long index);
  long getKnobMode() const;
  VSTGUIEditorInterface* getEditor() const { return editor_; }
  void* getParentWindow() const { return parent_window_; }
  void* getSystemWindow() const;
  void useOffscreen(bool use) { use_offscreen_ = use; }
  kit::FrameWindow* window() const { return window_.get(); }

  // Strings drawn by this frame's contexts, offscreen ones included, are
  // recorded here when set (tests).
  void setTrace(kit::DrawTrace* trace) { trace_ = trace; }
  kit::DrawTrace* getTrace() const { return trace_; }

  // Mouse input in window coordinates.
  CMouseEventResult onMouseDown(CPoint& where, const long& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const long& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const long& buttons) override;
  bool onWheel(const CPoint& where, const float& distance, const long& buttons) override;

  bool isTypeOf(const char* name) const override;

 private:
  void* parent_window_;
  VSTGUIEditorInterface* editor_;
  CView* modal_view_ = nullptr;
  bool modal_has_mouse_ = false;
  CRect damage_;
  bool use_offscreen_ = false;
  kit::DrawTrace* trace_ = nullptr;
  std::unique_ptr<kit::FrameWindow> window_;
};
