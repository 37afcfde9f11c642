// Frames without a window system, for tests: the tree is painted into an
// image at each idle (or on `render`), pixels can be read back and written
// as PNG, the mouse is driven in window coordinates, and every drawn string
// is recorded.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>

#include "platform/kit/cairo/cairo_context.h"
#include "platform/kit/core/frame.h"

namespace kit {

class HeadlessWindow : public FrameWindow {
 public:
  explicit HeadlessWindow(CFrame& frame);
  ~HeadlessWindow() override;

  void idle() override { render(); }
  void* system_window() const override { return nullptr; }

  // Paints what is damaged; `all` repaints the whole window first.
  void render(bool all = false);
  CColor pixel(CCoord x, CCoord y) const { return surface_pixel(surface_, x, y); }
  bool write_png(const std::string& path) const { return kit::write_png(surface_, path); }
  cairo_surface_t* surface() const { return surface_; }
  DrawTrace& trace() { return trace_; }
  // How many paints changed anything.
  int paints() const { return paints_; }

  // The mouse in window coordinates, with the kit's button and modifier
  // bits (kLButton | kShift ...).
  CMouseEventResult mouse_down(CCoord x, CCoord y, long buttons);
  CMouseEventResult mouse_moved(CCoord x, CCoord y, long buttons);
  CMouseEventResult mouse_up(CCoord x, CCoord y, long buttons);
  bool wheel(CCoord x, CCoord y, float distance, long buttons = 0);
  // Press, optional moves, release.
  void click(CCoord x, CCoord y, long buttons = kLButton);
  void drag(CCoord x0, CCoord y0, CCoord x1, CCoord y1, long buttons = kLButton, int steps = 8);

 private:
  CFrame& frame_;
  cairo_surface_t* surface_;
  std::unique_ptr<CCairoDrawContext> context_;
  DrawTrace trace_;
  int paints_ = 0;
};

// New frames get a headless window from now on (tests). Returns the
// factory that was installed before.
FrameWindowFactory use_headless_frames();
// The frame's headless window, or null.
HeadlessWindow* headless_window(CFrame* frame);

}  // namespace kit
