// On an Xvfb display started here, the test host opens the demo module's
// editor on a window of its own: the frame paints its background, a click
// sent with xdotool reaches a control, and the editor closes and opens
// again. DISPLAY is set only for the programs this test starts.
#include <cairo.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/kit/demo_editor.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (access((std::string(dir) + name).c_str(), X_OK) == 0) return std::string(dir) + name;
  return {};
}

// A child process; stdout to a pipe when asked.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string buffer;

  // Reads a pipe of ours; starts nothing.
  explicit Child(int read_fd) : out(read_fd) {}
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool capture) {
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (capture) {
      if (pipe(pipe_fds) != 0) return;
      posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
      posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    }
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (capture) {
      close(pipe_fds[1]);
      out = pipe_fds[0];
    }
  }
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  // The next line of output, or empty at the deadline or the end.
  std::string line(Clock::time_point deadline) {
    for (;;) {
      std::size_t nl = buffer.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return {};
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return {};
      char chunk[512];
      ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Lines until one starts with `prefix`; all of them in `seen`.
  std::string wait_for(const std::string& prefix, std::vector<std::string>& seen, double seconds = 15.0) {
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    for (;;) {
      std::string l = line(deadline);
      if (l.empty() && Clock::now() >= deadline) return {};
      if (l.empty() && out >= 0 && buffer.empty()) {
        pollfd p{out, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) return {};
      }
      seen.push_back(l);
      if (l.rfind(prefix, 0) == 0) return l;
    }
  }
  int wait_exit() {
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid) pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

std::vector<std::string> environment_with_display(const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.push_back(*e);
  env.push_back("DISPLAY=" + display);
  return env;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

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

  // Xvfb picks a free display and writes its number to our pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> no_display = environment_with_display("");
  no_display.pop_back();
  Child server({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                "-noreset"},
               no_display, false);
  close(fds[1]);
  ASSERT_GT(server.pid, 0);
  Child number_reader(fds[0]);
  std::string display_number = number_reader.line(Clock::now() + std::chrono::seconds(15));
  ASSERT_FALSE(display_number.empty()) << "Xvfb did not start";
  const auto env = environment_with_display(":" + display_number);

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
