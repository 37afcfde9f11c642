/*
 * Loads a module, creates its effect inside a Host and shows the effect's editor in a plain X
 * window owned by this code. run_editor_command goes through the work in order: arguments, module,
 * effect, window size, window, then the cycles of open, idle and close, and last the teardown. All
 * of it runs on the calling thread. What the effect reports gathers in the Host's call list, and
 * print_calls writes out the part not yet printed, using a counter kept by the caller.
 */
#include "tools/testhost/editor_window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tools/testhost/test_host.h"

namespace testhost {
namespace {

struct EditorOptions {
  std::string module;
  std::string screenshot;
  double seconds = 5.0;
  int cycles = 1;
};

// The first argument is the module and the rest must come in pairs of option and value, so an
// option left without its value fails. On false, `o` may already be partly filled.
bool parse(const std::vector<std::string>& args, EditorOptions& o) {
  if (args.empty()) return false;
  o.module = args[0];
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i + 1 >= args.size()) return false;
    const std::string& v = args[++i];
    char* end = nullptr;
    if (a == "--screenshot") {
      o.screenshot = v;
    } else if (a == "--seconds") {
      o.seconds = std::strtod(v.c_str(), &end);
      // The comparison is written as a negation so that NaN is refused too: NaN >= 0.0 is false.
      if (*end != 0 || !(o.seconds >= 0.0) || o.seconds > 86400.0) return false;
    } else if (a == "--cycles") {
      long n = std::strtol(v.c_str(), &end, 10);
      // Text after the number, as in "3x", leaves `end` short of the terminator and is refused. A
      // number too large for long saturates and fails the range test.
      if (*end != 0 || n < 1 || n > 1000) return false;
      o.cycles = static_cast<int>(n);
    } else {
      return false;
    }
  }
  return true;
}

// The window's pixels, children included, as a PNG.
bool write_screenshot(Display* display, Window window, int width, int height, const std::string& path) {
  // X gives the contents only of a viewable window, so the window must be mapped before this is
  // called.
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // Scales one colour field to 0..255. With mask 0xf800 the shift is 11 and max is 31, so a field
  // of 16 becomes 16 * 255 / 31 = 131 and 31 becomes 255. An empty mask must return early, because
  // the loop below looks for a set bit.
  auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint32_t {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    unsigned long max = mask >> shift;
    return static_cast<std::uint32_t>(((pixel & mask) >> shift) * 255 / max);
  };
  for (int y = 0; y < height; ++y) {
    // RGB24 keeps a pixel in one native-endian 32-bit word, red in bits 16 to 23. Rows are found
    // by the stride, which is in bytes and may exceed width * 4.
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      row[x] = (channel(p, image->red_mask) << 16) | (channel(p, image->green_mask) << 8) |
               channel(p, image->blue_mask);
    }
  }
  // Cairo has to be told that the pixels were changed behind its back before it uses the surface
  // again.
  cairo_surface_mark_dirty(s);
  bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  XDestroyImage(image);
  return ok;
}

// Prints what the effect told the host since the last call.
void print_calls(Host& host, std::size_t& printed) {
  // A copy, so the Host's lock is not held while printing. `printed` counts from the start of the
  // list and also steps over opcodes that print nothing; clearing the list between two calls would
  // make it point too far.
  std::vector<HostCall> calls = host.calls();
  for (; printed < calls.size(); ++printed) {
    const HostCall& c = calls[printed];
    if (c.opcode == audioMasterAutomate)
      std::printf("automate %d %.6f\n", c.index, c.opt);
    else if (c.opcode == audioMasterBeginEdit)
      std::printf("begin-edit %d\n", c.index);
    else if (c.opcode == audioMasterEndEdit)
      std::printf("end-edit %d\n", c.index);
  }
  std::fflush(stdout);
}

}  // namespace

int run_editor_command(const std::vector<std::string>& args) {
  EditorOptions o;
  if (!parse(args, o)) {
    std::fprintf(stderr, "usage: tolv-testhost %s", kEditorUsage);
    return 2;
  }
  std::string error;
  // Declared before `host` and so destroyed after it: the Host's destructor may still call into
  // the module's code.
  auto module = Module::load(o.module, &error);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", o.module.c_str(), error.c_str());
    return 1;
  }
  Host host;
  AEffect* effect = host.create(module->entry() ? module->entry() : module->main_entry());
  if (effect == nullptr) {
    std::fprintf(stderr, "the module created no effect\n");
    return 1;
  }
  host.dispatch(effOpen);
  if (!(effect->flags & effFlagsHasEditor)) {
    std::fprintf(stderr, "the effect has no editor\n");
    host.close();
    return 1;
  }
  ERect* rect = nullptr;
  int width = 400, height = 300;
  // The effect hands back a pointer to its own rectangle. The 400 by 300 default stays when it
  // answers 0 or the rectangle is empty, since X refuses a window with a zero side.
  if (host.dispatch(effEditGetRect, 0, 0, &rect) != 0 && rect != nullptr && rect->right > rect->left &&
      rect->bottom > rect->top) {
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "cannot open the X display\n");
    host.close();
    return 1;
  }
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 0, BlackPixel(display, screen),
                                      BlackPixel(display, screen));
  XStoreName(display, window, "tolv-testhost editor");
  // With this protocol set, the window manager's close button arrives as a ClientMessage and the
  // loop can end in order, instead of the connection being cut.
  Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &delete_window, 1);
  // Selected before mapping, or the MapNotify awaited below could be missed.
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  // Polls with a deadline, so a display that does not report the mapping delays the run by five
  // seconds but does not hang it.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       std::chrono::steady_clock::now() < until;) {
    XEvent e;
    if (XCheckTypedWindowEvent(display, window, MapNotify, &e)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("window 0x%lx %dx%d\n", static_cast<unsigned long>(window), width, height);
  std::fflush(stdout);

  // Calls made while the effect was created and opened are left out of the printed report.
  std::size_t printed = host.calls().size();
  bool quit = false;
  int status = 0;
  for (int cycle = 1; cycle <= o.cycles && !quit; ++cycle) {
    VstIntPtr opened = host.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)));
    std::printf("open %d %ld\n", cycle, static_cast<long>(opened));
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(33333);
    auto next = start;
    // The time counts for one cycle, not for the whole run.
    while (!quit && std::chrono::steady_clock::now() - start < std::chrono::duration<double>(o.seconds)) {
      host.dispatch(effEditIdle);
      while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == delete_window) quit = true;
      }
      print_calls(host, printed);
      // The next tick is reckoned from the schedule, not from the end of the work, so the time
      // spent in idle adds no drift. After a late tick, sleep_until returns at once until the loop
      // has caught up.
      next += period;
      std::this_thread::sleep_until(next);
    }
    // Taken while the editor is still open. A window closed during an earlier cycle ends the run
    // without a screenshot.
    if (cycle == o.cycles && !o.screenshot.empty()) {
      host.dispatch(effEditIdle);
      // Waits until the server has handled the requests sent on this connection.
      XSync(display, False);
      if (write_screenshot(display, window, width, height, o.screenshot)) {
        std::printf("screenshot %s\n", o.screenshot.c_str());
      } else {
        std::fprintf(stderr, "cannot write the screenshot %s\n", o.screenshot.c_str());
        status = 1;
      }
    }
    // The editor closes before its parent window goes, as destroying the parent would destroy
    // child windows under it.
    host.dispatch(effEditClose);
    print_calls(host, printed);
    std::printf("closed %d\n", cycle);
    std::fflush(stdout);
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  host.close();
  // Nothing of Cairo is alive any more: its and fontconfig's caches go, so
  // that leak checkers see only real leaks.
  cairo_debug_reset_static_data();
  // Goes after Cairo's reset, because Cairo's font caches can hold fontconfig objects.
  FcFini();
  return status;
}

}  // namespace testhost
