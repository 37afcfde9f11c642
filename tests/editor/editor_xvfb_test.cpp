// The real window: under an Xvfb started here, the test host opens the
// module's editor on an X window of its own; its screenshot shows the IR
// page of the default state and agrees with the headless rendering of the
// same state but for font rasterisation. DISPLAY goes only to the programs
// this test starts.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/kit/xvfb_support.h"
#include "window_fixture.h"

namespace {

using namespace kit_x11_test;

using editor_testing::EditorWindow;

TEST_F(EditorWindow, TheHostsWindowShowsWhatTheHeadlessFrameShows) {
  ASSERT_FALSE(find_program("Xvfb").empty()) << "Xvfb is missing (scripts/install-deps installs it)";
  const std::string shot = std::string(TOLV_TEST_OUTPUT_DIR) + "/editor_xvfb.png";
  unlink(shot.c_str());
  std::vector<std::string> seen;
  {
    Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    Child host({TOLV_TESTHOST, "editor", TOLV_MODULE, "--seconds", "1", "--screenshot", shot}, server.environment(),
               true);
    ASSERT_GT(host.pid, 0);
    const std::string window_line = host.wait_for("window ", seen);
    EXPECT_EQ(window_line.substr(window_line.rfind(' ') + 1), "607x383") << joined(seen);
    EXPECT_EQ(host.wait_for("open 1", seen), "open 1 1") << joined(seen);
    EXPECT_EQ(host.wait_for("screenshot", seen, 30.0), "screenshot " + shot) << joined(seen);
    EXPECT_EQ(host.wait_exit(), 0) << joined(seen);
  }
  cairo_surface_t* png = cairo_image_surface_create_from_png(shot.c_str());
  ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS) << joined(seen);
  ASSERT_EQ(cairo_image_surface_get_width(png), 607);
  ASSERT_EQ(cairo_image_surface_get_height(png), 383);

  // The same state here, without a display.
  open();
  window()->render(true);
  int differing = 0, total = 0;
  for (int y = 0; y < 383; ++y)
    for (int x = 0; x < 607; ++x) {
      ++total;
      if (!near(png_pixel(png, x, y), window()->pixel(x, y), 8)) ++differing;
    }
  // Text may be rasterised a little differently; everything else agrees.
  EXPECT_LT(differing, total / 100) << differing << " of " << total << " pixels differ";
  // Places without text: a knob, the display's axes, the background.
  for (auto [x, y] : {std::pair{27, 99}, std::pair{579, 99}, std::pair{5 + 100, 181 + 181}, std::pair{5 + 34, 181 + 90},
                      std::pair{2, 2}, std::pair{300, 170}})
    EXPECT_TRUE(near(png_pixel(png, x, y), window()->pixel(x, y), 2)) << x << "," << y;
  cairo_surface_destroy(png);
}

}  // namespace
