// A frame in a window of an Xvfb started here: X events reach the view tree
// with their buttons and modifiers, the window repaints from its back
// buffer when uncovered, and a parent destroyed before the frame harms
// nothing. The test names the display for itself alone while it runs.
#include <cstdint>
#include <functional>

#include "platform/kit/x11/x11_window.h"
#include "tests/kit/kit_fixture.h"
#include "tests/kit/xvfb_support.h"

// After the test framework: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace kit_x11_test;
using kit_test::same;

// Asks the server for a single pixel; on a parent window this includes the visible child drawn
// over it. The shifts expect 8 bits per channel with red on top, as on the 24-bit screen. A failed
// read gives black, which never equals kBackground.
CColor window_pixel(Display* d, Window w, int x, int y) {
  XImage* image = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return CColor{0, 0, 0, 0};
  unsigned long p = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return CColor{static_cast<unsigned char>((p >> 16) & 255), static_cast<unsigned char>((p >> 8) & 255),
                static_cast<unsigned char>(p & 255), 255};
}

// Differs from the black the parent windows are created with, so a match proves that the frame
// painted.
const CColor kBackground{30, 90, 150, 255};

TEST(KitX11Frame, EventsReachTheTreeAndTheWindowSurvivesItsParent) {
  const std::string xdotool = find_program("xdotool");
  ASSERT_FALSE(xdotool.empty()) << "xdotool is missing (scripts/install-deps installs it)";
  Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  // Has to come before XOpenDisplay(nullptr) and the frame, which are given no display name.
  setenv("DISPLAY", server.display().c_str(), 1);

  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 150, 0, 0, 0);
  XMapWindow(d, parent);
  // The parent must exist on the server before its id is handed to the frame and to xdotool.
  XSync(d, False);

  // Installed before the frame is built, because the frame has its system window as soon as its
  // constructor returns. The previous factory is put back at the end for other tests.
  kit::FrameWindowFactory previous = kit::use_x11_frames();
  kit_test::RecordingEditor editor;
  kit_test::RecordingListener listener;
  auto png = kit_test::make_png(200, 150, [](int, int) { return kBackground; });
  CBitmap* background = new CBitmap(png.data(), png.size());
  // The parent's window id travels in the pointer argument; it is a number, not an address to
  // follow.
  auto* frame = new CFrame(CRect(0, 0, 200, 150), reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), &editor);
  ASSERT_NE(frame->getSystemWindow(), nullptr);
  frame->setBackground(background);
  background->forget();
  auto* button = new COnOffButton(CRect(10, 10, 30, 30), &listener, 2, nullptr);
  auto* knob = new CAnimKnob(CRect(50, 50, 88, 88), &listener, 7, 65, 38, nullptr);
  knob->setZoomFactor(12.0f);
  knob->setDefaultValue(0.5f);
  frame->addView(button);
  frame->addView(knob);

  // Nothing else drives the frame here, so events and repaints wait for idle(). Up to 200 rounds
  // with 5 ms pauses give about a second, and the condition is tested once more after the last
  // round.
  auto pump_until = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
      frame->idle();
      usleep(5000);
    }
    return done();
  };
  // Returns when xdotool has exited, which does not mean the frame has seen the events; each call
  // is therefore followed by pump_until().
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    Child c(args, server.environment(), false);
    return c.wait_exit();
  };
  const std::string parent_id = std::to_string(parent);

  EXPECT_TRUE(pump_until([&] { return same(window_pixel(d, parent, 100, 120), kBackground); }))
      << "the frame did not paint";

  ASSERT_EQ(run({"mousemove", "--window", parent_id, "20", "20", "click", "1"}), 0);
  EXPECT_TRUE(pump_until([&] { return button->getValue() == 1.0f; }));
  EXPECT_EQ(editor.edits, (std::vector<std::string>{"begin 2", "end 2"}));

  // Shift-drag 60 px up at 200 x 12 px per range; then the wheel; then Ctrl-click.
  ASSERT_EQ(run({"mousemove", "--window", parent_id, "69", "85", "keydown", "shift", "mousedown", "1", "mousemove",
                 "--window", parent_id, "69", "25", "mouseup", "1", "keyup", "shift"}),
            0);
  // From 85 up to 25 is 60 px, and 60 / 2400 = 0.025 from a start of 0. Waiting for the edit to
  // end makes sure the release was handled before the next input.
  EXPECT_TRUE(pump_until([&] { return std::abs(knob->getValue() - 60.0f / 2400.0f) < 1e-6f && !knob->isEditing(); }))
      << knob->getValue();
  // Button 4 is the wheel turned up: one step adds 0.1, from 0.025 to 0.125.
  ASSERT_EQ(run({"mousemove", "--window", parent_id, "69", "69", "click", "4"}), 0);
  EXPECT_TRUE(pump_until([&] { return std::abs(knob->getValue() - 0.125f) < 1e-5f; })) << knob->getValue();
  // The pointer is still over the knob. A plain step down takes 0.1 and a shifted one 0.01: 0.125
  // - 0.1 - 0.01 = 0.015.
  ASSERT_EQ(run({"click", "5", "keydown", "shift", "click", "5", "keyup", "shift"}), 0);
  EXPECT_TRUE(pump_until([&] { return std::abs(knob->getValue() - 0.015f) < 1e-5f; })) << knob->getValue();
  // Ctrl-click returns the knob to the default of 0.5 set above.
  ASSERT_EQ(run({"keydown", "ctrl", "click", "1", "keyup", "ctrl"}), 0);
  EXPECT_TRUE(pump_until([&] { return knob->getValue() == 0.5f; })) << knob->getValue();

  // Covered and uncovered: the frame repaints from its back buffer.
  Window cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 150, 0, 0, 0xff00ff);
  XSetWindowAttributes over{};
  // Keeps a window manager, if one runs, from placing or framing the cover.
  over.override_redirect = True;
  XChangeWindowAttributes(d, cover, CWOverrideRedirect, &over);
  XMapRaised(d, cover);
  XSync(d, False);
  usleep(50000);
  XUnmapWindow(d, cover);
  XSync(d, False);
  EXPECT_TRUE(pump_until([&] { return same(window_pixel(d, parent, 100, 120), kBackground); }));
  XDestroyWindow(d, cover);

  // The host destroys its window first; the frame goes later.
  XDestroyWindow(d, parent);
  // Destroying the parent takes the frame's child window with it on the server. The idle() calls
  // let the frame meet that news before it is released, and forget() then has to manage without a
  // window.
  XSync(d, False);
  usleep(50000);
  frame->idle();
  frame->idle();
  frame->forget();
  kit::set_frame_window_factory(previous);
  XCloseDisplay(d);
  unsetenv("DISPLAY");
}

}  // namespace

namespace {

// A 16-bit screen: the back buffer's pixels are converted to its visual.
TEST(KitX11Frame, PaintsOnAScreenOfAnotherDepth) {
  kit_x11_test::Xvfb server(16);
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.display().c_str(), 1);
  Display* d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // A deeper screen would make the test pass without any conversion.
  ASSERT_EQ(DefaultDepth(d, DefaultScreen(d)), 16);
  Window parent = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 64, 48, 0, 0, 0);
  XMapWindow(d, parent);
  XSync(d, False);
  kit::FrameWindowFactory previous = kit::use_x11_frames();
  auto png = kit_test::make_png(64, 48, [](int x, int) { return x < 32 ? kBackground : kWhiteCColor; });
  CBitmap* background = new CBitmap(png.data(), png.size());
  auto* frame = new CFrame(CRect(0, 0, 64, 48), reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), nullptr);
  frame->setBackground(background);
  background->forget();

  Visual* visual = DefaultVisual(d, DefaultScreen(d));
  // Moves the channel down to bit 0 and stretches it to 0..255. With five bits, red 30 is stored
  // as 3 and reads back as 3 * 255 / 31 = 24. The mask needs at least one bit set, or the search
  // for the shift has no end.
  auto channel = [](unsigned long p, unsigned long mask) {
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    return static_cast<int>(((p & mask) >> shift) * 255 / (mask >> shift));
  };
  auto pixel_near = [&](int x, int y, CColor c) {
    XImage* image = XGetImage(d, parent, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    // The tolerances are one step of the stored channel: 8 for five bits, 4 for six.
    return std::abs(channel(p, visual->red_mask) - c.red) <= 8 &&
           std::abs(channel(p, visual->green_mask) - c.green) <= 4 &&
           std::abs(channel(p, visual->blue_mask) - c.blue) <= 8;
  };
  bool painted = false;
  for (int i = 0; i < 200 && !painted; ++i) {
    frame->idle();
    usleep(5000);
    // One point in each half, so a plain fill or a swapped pair of colours does not pass.
    painted = pixel_near(10, 10, kBackground) && pixel_near(50, 40, kWhiteCColor);
  }
  EXPECT_TRUE(painted);
  frame->forget();
  kit::set_frame_window_factory(previous);
  XCloseDisplay(d);
  unsetenv("DISPLAY");
}

}  // namespace
