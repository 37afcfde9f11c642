/*
 * Shows a frame in a child window of the host's X11 window. The factory opens a display connection
 * for each frame and registers it with a shared error handler before making any request on the
 * parent. On each idle the window drains its events, passes mouse input to the frame, lets the
 * frame paint its damage into a cairo back buffer, and copies painted and exposed areas to the
 * screen. Teardown runs in the opposite order, with the connection unregistered only after its
 * last errors have arrived.
 */
#include "platform/kit/x11/x11_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/kit/cairo/cairo_context.h"

namespace kit {
namespace {

// Errors on our own connections (a parent the host destroyed first, for
// example) are ours to ignore; Xlib's default handler would end the host.
// Every other connection keeps the handler it had.
std::mutex displays_lock;  // hosts with more than one GUI thread
std::vector<Display*> our_displays;
// Written once, under displays_lock, when our handler goes in; errors on other connections are
// passed to it.
XErrorHandler previous_handler = nullptr;
bool handler_installed = false;

// Xlib calls this for every connection in the process. The lock covers only the lookup and is
// dropped before the previous handler runs, so that foreign code never runs with our mutex held.
int on_x_error(Display* display, XErrorEvent* error) {
  XErrorHandler previous;
  {
    std::lock_guard<std::mutex> hold(displays_lock);
    if (std::find(our_displays.begin(), our_displays.end(), display) != our_displays.end()) return 0;
    previous = previous_handler;
  }
  return previous != nullptr ? previous(display, error) : 0;
}

void adopt_display(Display* display) {
  std::lock_guard<std::mutex> hold(displays_lock);
  our_displays.push_back(display);
  // Installed once per process. A second installation would store on_x_error as its own
  // predecessor, and a foreign error would then recurse without end. The lock is still held here,
  // so another thread's error waits until previous_handler is set.
  if (!handler_installed) {
    previous_handler = XSetErrorHandler(on_x_error);
    handler_installed = true;
  }
}

// Only the list entry goes; the handler stays installed. From here on an error on this display
// goes to the previous handler, so call it after the final XSync.
void release_display(Display* display) {
  std::lock_guard<std::mutex> hold(displays_lock);
  our_displays.erase(std::remove(our_displays.begin(), our_displays.end(), display), our_displays.end());
}

long modifiers(unsigned int state) {
  long bits = 0;
  if (state & ShiftMask) bits |= kShift;
  if (state & ControlMask) bits |= kControl;
  if (state & Mod1Mask) bits |= kAlt;
  return bits;
}

// X reports the state just before the event: a press does not yet include its own button and a
// release still does. press and release correct for that.
long held_buttons(unsigned int state) {
  long bits = 0;
  if (state & Button1Mask) bits |= kLButton;
  if (state & Button2Mask) bits |= kMButton;
  if (state & Button3Mask) bits |= kRButton;
  return bits;
}

// Buttons without a kit bit give 0, which the callers take as a reason to drop the event.
long button_bit(unsigned int button) {
  switch (button) {
    case Button1:
      return kLButton;
    case Button2:
      return kMButton;
    case Button3:
      return kRButton;
    default:
      return 0;
  }
}

// Owns the display connection it is given, along with the window, the graphics context and the
// back buffer made on it. Width and height are fixed at construction, and the back buffer has the
// same size.
class X11Window : public FrameWindow {
 public:
  X11Window(CFrame& frame, Display* display, Window parent, Visual* visual, int depth, int width, int height)
      : frame_(frame), display_(display), visual_(visual), depth_(depth), width_(width), height_(height) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            StructureNotifyMask;
    // Without a background the server does not clear exposed areas, so they do not flash before
    // present fills them.
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    window_ = XCreateWindow(display_, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWEventMask | CWBackPixmap | CWBorderPixel, &attributes);
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    back_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    // The back buffer's 0x00RRGGBB words are the pixels of the usual 24-bit
    // true-colour visuals as they are; other visuals are converted.
    direct_ = (depth == 24 || depth == 32) && visual->red_mask == 0xff0000 && visual->green_mask == 0xff00 &&
              visual->blue_mask == 0xff && ImageByteOrder(display_) == LSBFirst;
    context_ = std::make_unique<CCairoDrawContext>(back_, width, height);
    XMapWindow(display_, window_);
    XFlush(display_);
  }

  ~X11Window() override {
    // The context draws on the back buffer and must go before it.
    context_.reset();
    cairo_surface_destroy(back_);
    XFreeGC(display_, gc_);
    // Once the host has destroyed the parent, this window is gone too and its id is no longer
    // valid.
    if (!destroyed_) XDestroyWindow(display_, window_);
    // Errors of the last requests arrive while the handler still knows us.
    XSync(display_, False);
    // Unregister before closing: a later connection could be given the same address.
    release_display(display_);
    XCloseDisplay(display_);
  }

  void* system_window() const override { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_)); }

  // Handles what has arrived and never waits: XNextEvent is called only when XPending has found an
  // event. Input comes before painting, so damage caused by a click is shown in the same idle.
  void idle() override {
    if (destroyed_) return;
    CRect exposed;
    bool moved = false;
    XMotionEvent last_motion{};
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.xany.window != window_) continue;
      switch (event.type) {
        case Expose:
          exposed.unite(CRect(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                              event.xexpose.y + event.xexpose.height));
          break;
        case MotionNotify:
          // Only the latest position of a run of moves matters.
          last_motion = event.xmotion;
          moved = true;
          break;
        case ButtonPress:
          // A held-back move goes out before the button event to keep their order. Moves to x =
          // 10, 20 and 30 followed by a press become one move to 30, then the press.
          if (moved) deliver_motion(last_motion), moved = false;
          press(event.xbutton);
          break;
        case ButtonRelease:
          if (moved) deliver_motion(last_motion), moved = false;
          release(event.xbutton);
          break;
        case DestroyNotify:
          // Nothing can be drawn any more: leave at once, dropping a held-back move, and let later
          // idles return early.
          destroyed_ = true;
          return;
        default:
          break;
      }
    }
    if (moved) deliver_motion(last_motion);
    // Exposed areas need no repaint by the frame, as the back buffer still holds their pixels;
    // they only join the area to be copied.
    CRect painted = frame_.damage().isEmpty() ? CRect() : frame_.paint(context_.get());
    painted.unite(exposed);
    if (!painted.isEmpty()) present(painted);
    // The copy may still sit in Xlib's output buffer; without this it could wait there until the
    // next idle.
    XFlush(display_);
  }

 private:
  void deliver_motion(const XMotionEvent& e) {
    CPoint p(e.x, e.y);
    frame_.onMouseMoved(p, held_buttons(e.state) | modifiers(e.state));
  }

  void press(const XButtonEvent& e) {
    const long mods = modifiers(e.state);
    // X reports the wheel as buttons: Button4 is one notch of +1, Button5 one of -1. Their
    // releases have no button bit, so release ignores them.
    if (e.button == Button4 || e.button == Button5) {
      frame_.onWheel(CPoint(e.x, e.y), e.button == Button4 ? 1.0f : -1.0f, mods);
      return;
    }
    const long bit = button_bit(e.button);
    if (bit == 0) return;
    CPoint p(e.x, e.y);
    // The pressed button is added to those already held: left pressed while right is down gives
    // kLButton | kRButton.
    frame_.onMouseDown(p, held_buttons(e.state) | bit | mods);
  }

  void release(const XButtonEvent& e) {
    const long bit = button_bit(e.button);
    if (bit == 0) return;
    CPoint p(e.x, e.y);
    // The released button is still in the state, so it is masked out.
    frame_.onMouseUp(p, (held_buttons(e.state) & ~bit) | modifiers(e.state));
  }

  // Copies one rectangle from the back buffer to the window, directly or through a converted
  // image. Clipping to the window comes first because the loops below index pixels without further
  // checks.
  void present(CRect r) {
    r.bound(CRect(0, 0, width_, height_));
    if (r.isEmpty()) return;
    // Cairo must finish pending drawing before its pixels are read directly.
    cairo_surface_flush(back_);
    char* data = reinterpret_cast<char*>(cairo_image_surface_get_data(back_));
    const int stride = cairo_image_surface_get_stride(back_);
    if (direct_) {
      if (depth_ == 32) {
        // A window with alpha (a compositing host's visual): opaque.
        for (int y = r.top; y < r.bottom; ++y) {
          auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
          for (int x = r.left; x < r.right; ++x) row[x] |= 0xff000000u;
        }
      }
      // The image wraps the whole back buffer without a copy, so source and target use the same
      // coordinates.
      XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, data,
                                   static_cast<unsigned>(width_), static_cast<unsigned>(height_), 32, stride);
      if (image == nullptr) return;
      XPutImage(display_, window_, gc_, image, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.width()),
                static_cast<unsigned>(r.height()));
      // XDestroyImage would otherwise free memory that belongs to the cairo surface.
      image->data = nullptr;  // the back buffer's, not Xlib's
      XDestroyImage(image);
      return;
    }
    // This image covers only the rectangle. It is made without data first so that Xlib works out
    // bytes_per_line for the visual.
    XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(r.width()), static_cast<unsigned>(r.height()), 32, 0);
    if (image == nullptr) return;
    // Must come from malloc, since XDestroyImage releases it with free.
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * r.height()));
    if (image->data == nullptr) {
      XDestroyImage(image);
      return;
    }
    // Scales a channel from 0..255 to the width of its mask, rounded, and moves it into place.
    // With mask 0xf800 the shift is 11 and the maximum 31: 128 gives (128 * 31 + 127) / 255 = 16,
    // stored as 0x8000.
    auto scale = [](std::uint32_t v, unsigned long mask) -> unsigned long {
      // An empty mask has no lowest bit, and the search below would not find one.
      if (mask == 0) return 0;
      int shift = 0;
      while (!((mask >> shift) & 1)) ++shift;
      return ((v * (mask >> shift) + 127) / 255) << shift;
    };
    for (int y = 0; y < r.height(); ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + (r.top + y) * stride) + r.left;
      for (int x = 0; x < r.width(); ++x) {
        const std::uint32_t p = row[x];
        XPutPixel(image, x, y,
                  scale((p >> 16) & 255, visual_->red_mask) | scale((p >> 8) & 255, visual_->green_mask) |
                      scale(p & 255, visual_->blue_mask));
      }
    }
    XPutImage(display_, window_, gc_, image, 0, 0, r.left, r.top, static_cast<unsigned>(r.width()),
              static_cast<unsigned>(r.height()));
    XDestroyImage(image);  // frees the pixels too
  }

  CFrame& frame_;
  Display* display_;
  Visual* visual_;
  int depth_;
  Window window_ = 0;
  GC gc_ = nullptr;
  int width_, height_;
  bool direct_ = false;
  cairo_surface_t* back_ = nullptr;
  std::unique_ptr<CCairoDrawContext> context_;
  // Set when the server reports the window destroyed; idle then does nothing and the destructor
  // skips XDestroyWindow.
  bool destroyed_ = false;
};

// Until the window object is built this function owns the connection, so the failure path after
// adoption has to unregister and close it.
std::unique_ptr<FrameWindow> make_x11(CFrame& frame, void* parent_window) {
  if (parent_window == nullptr) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "kit: cannot open the X display for the editor window\n");
    return nullptr;
  }
  // Before the first request on the parent: a stale window id raises an X error, which our handler
  // must already recognise as ours.
  adopt_display(display);
  const Window parent = static_cast<Window>(reinterpret_cast<std::uintptr_t>(parent_window));
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, parent, &attributes) == 0) {
    std::fprintf(stderr, "kit: the host's window 0x%lx does not exist\n", static_cast<unsigned long>(parent));
    XSync(display, False);
    release_display(display);
    XCloseDisplay(display);
    return nullptr;
  }
  const CRect& size = frame.getViewSize();
  // X refuses windows of zero width or height, hence at least 1 each way.
  return std::make_unique<X11Window>(frame, display, parent, attributes.visual, attributes.depth,
                                     std::max(1, size.width()), std::max(1, size.height()));
}

}  // namespace

FrameWindowFactory use_x11_frames() { return set_frame_window_factory(make_x11); }

}  // namespace kit
