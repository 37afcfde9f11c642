// On an Xvfb display started here, the test host opens the demo module's
// editor on a window of its own: the frame paints its background, a click
// sent with xdotool reaches a control, and the editor closes and opens
// again. DISPLAY is set only for the programs this test starts.
#include <cairo.h>
#include <gtest/gtest.h>

#include <set>

#include "tests/kit/demo_editor.h"
#include "tests/kit/xvfb_support.h"

namespace {

using namespace kit_x11_test;

CColor png_pixel(cairo_surface_t* s, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  std::uint32_t p;
  std::memcpy(&p, row + 4 * x, 4);
  return CColor{static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p), 255};
}

bool near(CColor a, CColor b, int tolerance = 2) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

TEST(KitX11Editor, TestHostOpensPaintsTakesAClickAndReopens) {
  const std::string xvfb = find_program("Xvfb");
  const std::string xdotool = find_program("xdotool");
  ASSERT_FALSE(xvfb.empty()) << "Xvfb is missing (scripts/install-deps installs it)";
  ASSERT_FALSE(xdotool.empty()) << "xdotool is missing (scripts/install-deps installs it)";

  Xvfb server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const auto env = server.environment();

  const std::string shot = std::string(TOLV_TEST_OUTPUT_DIR) + "/kit_x11_editor.png";
  unlink(shot.c_str());
  Child host({TOLV_TESTHOST, "editor", TOLV_DEMO_MODULE, "--seconds", "2", "--cycles", "2", "--screenshot", shot},
             env, true);
  ASSERT_GT(host.pid, 0);
  std::vector<std::string> seen;
  std::string window_line = host.wait_for("window ", seen);
  ASSERT_FALSE(window_line.empty()) << joined(seen);
  unsigned long window = std::stoul(window_line.substr(7, window_line.find(' ', 7) - 7), nullptr, 16);
  EXPECT_NE(window_line.find("400x300"), std::string::npos) << window_line;
  ASSERT_EQ(host.wait_for("open 1", seen), "open 1 1") << joined(seen);

  // A left click on the on/off button (the frame's child window takes it).
  usleep(300000);
  const CRect& b = kit_demo::kButtonRect;
  Child click({xdotool, "mousemove", "--window", std::to_string(window), std::to_string((b.left + b.right) / 2),
               std::to_string((b.top + b.bottom) / 2), "click", "1"},
              env, false);
  EXPECT_EQ(click.wait_exit(), 0);
  EXPECT_EQ(host.wait_for("automate", seen), "automate 0 1.000000") << joined(seen);
  EXPECT_EQ(host.wait_for("closed 1", seen), "closed 1") << joined(seen);
  EXPECT_EQ(host.wait_for("open 2", seen), "open 2 1") << joined(seen);
  EXPECT_EQ(host.wait_for("screenshot", seen), "screenshot " + shot) << joined(seen);
  EXPECT_EQ(host.wait_for("closed 2", seen), "closed 2") << joined(seen);
  EXPECT_EQ(host.wait_exit(), 0);
  // The edit reached the host as one begin/end pair.
  std::string all = joined(seen);
  EXPECT_NE(all.find("begin-edit 0\nautomate 0 1.000000\nend-edit 0"), std::string::npos) << all;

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

}  // namespace
