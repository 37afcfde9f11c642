/*
 * Stands in for a real window: mouse calls go straight to the frame, and render paints the frame's
 * damage into a cairo image through one long-lived drawing context. The factory hands such a
 * window to new frames, and the lookup function finds it again from the frame.
 */
#include "platform/kit/headless/headless_window.h"

namespace kit {

HeadlessWindow::HeadlessWindow(CFrame& frame) : frame_(frame) {
  const CRect& size = frame.getViewSize();
  // The image is at least 1 by 1 even for an empty frame, while the context gets the frame's own
  // size.
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width() > 0 ? size.width() : 1,
                                        size.height() > 0 ? size.height() : 1);
  context_ = std::make_unique<CCairoDrawContext>(surface_, size.width(), size.height());
  frame.setTrace(&trace_);
}

HeadlessWindow::~HeadlessWindow() {
  // The context draws on the surface, so it goes first.
  context_.reset();
  cairo_surface_destroy(surface_);
}

void HeadlessWindow::render(bool all) {
  // Invalidating first gives the damage test below something to find.
  if (all) frame_.invalid();
  if (frame_.damage().isEmpty()) return;
  frame_.paint(context_.get());
  cairo_surface_flush(surface_);
  ++paints_;
}

CMouseEventResult HeadlessWindow::mouse_down(CCoord x, CCoord y, long buttons) {
  CPoint p(x, y);
  return frame_.onMouseDown(p, buttons);
}

CMouseEventResult HeadlessWindow::mouse_moved(CCoord x, CCoord y, long buttons) {
  CPoint p(x, y);
  return frame_.onMouseMoved(p, buttons);
}

CMouseEventResult HeadlessWindow::mouse_up(CCoord x, CCoord y, long buttons) {
  CPoint p(x, y);
  return frame_.onMouseUp(p, buttons);
}

bool HeadlessWindow::wheel(CCoord x, CCoord y, float distance, long buttons) {
  return frame_.onWheel(CPoint(x, y), distance, buttons);
}

void HeadlessWindow::click(CCoord x, CCoord y, long buttons) {
  mouse_down(x, y, buttons);
  // The release drops the button bits but keeps modifiers: kLButton | kShift becomes kShift.
  mouse_up(x, y, buttons & ~(kLButton | kMButton | kRButton));
}

void HeadlessWindow::drag(CCoord x0, CCoord y0, CCoord x1, CCoord y1, long buttons, int steps) {
  mouse_down(x0, y0, buttons);
  // At least one move, which also keeps the divisor above zero. From 0 to 80 in 8 steps the moves
  // are 10, 20 and so on to 80, so the last one lands on the end point.
  if (steps < 1) steps = 1;
  for (int i = 1; i <= steps; ++i)
    mouse_moved(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, buttons);
  mouse_up(x1, y1, buttons & ~(kLButton | kMButton | kRButton));
}

namespace {
std::unique_ptr<FrameWindow> make_headless(CFrame& frame, void*) { return std::make_unique<HeadlessWindow>(frame); }
}  // namespace

FrameWindowFactory use_headless_frames() { return set_frame_window_factory(make_headless); }

HeadlessWindow* headless_window(CFrame* frame) {
  // The cast also gives null when the frame's window is of another type.
  return frame != nullptr ? dynamic_cast<HeadlessWindow*>(frame->window()) : nullptr;
}

}  // namespace kit
