// On an Xvfb display started here, the test host opens the demo module's
// editor on a window of its own: the frame paints its background, a click
// sent with xdotool reaches a control, and the editor closes and opens
// again. DISPLAY is set only for the programs this test starts.
#include <cairo.h>
#include <gtest/gtest.h>

#include <set>

#include "resources/resources.h"
#include "tests/kit/demo_editor.h"
#include "tests/kit/xvfb_support.h"

namespace {

using namespace kit_x11_test;

// Runs the test host on `module` under a new Xvfb for two cycles of two
// seconds, with a left click at `click` (window coordinates) in the first,
// and a screenshot at the end of the second. Every line it printed goes
// to `seen`.
void run_session(const std::string& module, CPoint click, const std::string& size, const std::string& shot,
                 std::vector<std::string>& seen) {
  const std::string xdotool = find_program("xdotool");
  ASSERT_FALSE(find_program("Xvfb").empty()) << "Xvfb is missing (scripts/install-deps installs it)";
  ASSERT_FALSE(xdotool.empty()) << "xdotool is missing (scripts/install-deps installs it)";
  Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const auto env = server.environment();

  unlink(shot.c_str());
  Child host({TOLV_TESTHOST, "editor", module, "--seconds", "2", "--cycles", "2", "--screenshot", shot}, env, true);
  ASSERT_GT(host.pid, 0);
  std::string window_line = host.wait_for("window ", seen);
  ASSERT_FALSE(window_line.empty()) << joined(seen);
  unsigned long window = std::stoul(window_line.substr(7, window_line.find(' ', 7) - 7), nullptr, 16);
  EXPECT_EQ(window_line.substr(window_line.rfind(' ') + 1), size) << window_line;
  ASSERT_EQ(host.wait_for("open 1", seen), "open 1 1") << joined(seen);

  // The frame's child window takes the click.
  usleep(300000);
  Child clicker({xdotool, "mousemove", "--window", std::to_string(window), std::to_string(click.h),
                 std::to_string(click.v), "click", "1"},
                env, false);
  EXPECT_EQ(clicker.wait_exit(), 0);
  EXPECT_EQ(host.wait_for("closed 1", seen), "closed 1") << joined(seen);
  EXPECT_EQ(host.wait_for("open 2", seen), "open 2 1") << joined(seen);
  EXPECT_EQ(host.wait_for("screenshot", seen), "screenshot " + shot) << joined(seen);
  EXPECT_EQ(host.wait_for("closed 2", seen), "closed 2") << joined(seen);
  EXPECT_EQ(host.wait_exit(), 0) << joined(seen);
}

TEST(KitX11Editor, TestHostOpensPaintsTakesAClickAndReopens) {
  const std::string shot = std::string(TOLV_TEST_OUTPUT_DIR) + "/kit_x11_editor.png";
  const CRect& b = kit_demo::kButtonRect;
  std::vector<std::string> seen;
  run_session(TOLV_DEMO_MODULE, CPoint((b.left + b.right) / 2, (b.top + b.bottom) / 2), "400x300", shot, seen);
  if (HasFatalFailure()) return;
  // The click reached the button: one edit, told to the host.
  std::string all = joined(seen);
  EXPECT_NE(all.find("begin-edit 0\nautomate 0 1.000000\nend-edit 0\n"), std::string::npos) << all;

  // The second window shows the background and the button as the click
  // left it.
  cairo_surface_t* png = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(png), 400);
  ASSERT_EQ(cairo_image_surface_get_height(png), 300);
  for (auto [x, y] : {std::pair{5, 5}, std::pair{395, 5}, std::pair{5, 295}, std::pair{250, 100}, std::pair{390, 255}})
    EXPECT_TRUE(near(png_pixel(png, x, y), kit_demo::background_colour(x, y))) << x << "," << y;
  EXPECT_TRUE(near(png_pixel(png, (b.left + b.right) / 2, (b.top + b.bottom) / 2), kit_demo::kButtonOn));
  std::set<std::uint32_t> colours;
  for (int y = 0; y < 300; y += 3)
    for (int x = 0; x < 400; x += 3) {
      CColor c = png_pixel(png, x, y);
      colours.insert((std::uint32_t(c.red) << 16) | (std::uint32_t(c.green) << 8) | c.blue);
    }
  EXPECT_GT(colours.size(), 500u) << "the screenshot is blank";
  cairo_surface_destroy(png);
  cairo_debug_reset_static_data();
}

// The plug-in's own window: its background bitmap around the pages, and
// the normalisation switch of the IR page taking the click.
TEST(KitX11Editor, ThePluginsWindowInTheTestHost) {
  const std::string shot = std::string(TOLV_TEST_OUTPUT_DIR) + "/kit_x11_plugin_editor.png";
  std::vector<std::string> seen;
  run_session(TOLV_PLUGIN_MODULE, CPoint(257, 97), "607x383", shot, seen);
  if (HasFatalFailure()) return;
  std::string all = joined(seen);
  EXPECT_NE(all.find("begin-edit 3\nautomate 3 "), std::string::npos) << all;
  EXPECT_NE(all.find("end-edit 3\n"), std::string::npos) << all;

  res::Blob blob = res::find_bitmap(130);
  ASSERT_NE(blob.data, nullptr);
  struct Reader {
    const unsigned char* data;
    std::size_t size, at;
  } reader{blob.data, blob.size, 0};
  cairo_surface_t* background = cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        if (r->size - r->at < length) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->data + r->at, length);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader);
  cairo_surface_t* png = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_surface_status(background), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(png), 607);
  ASSERT_EQ(cairo_image_surface_get_height(png), 383);
  // Margins of the window that only the background covers.
  for (auto [x, y] : {std::pair{2, 100}, std::pair{605, 100}, std::pair{300, 170}, std::pair{2, 300}, std::pair{300, 380}})
    EXPECT_TRUE(near(png_pixel(png, x, y), png_pixel(background, x, y))) << x << "," << y;
  cairo_surface_destroy(background);
  cairo_surface_destroy(png);
  cairo_debug_reset_static_data();
}

}  // namespace
