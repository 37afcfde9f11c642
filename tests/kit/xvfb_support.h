// Programs for the X11 tests: a child process with its output read line by
// line, and an Xvfb server on a free display. DISPLAY goes only to the
// programs started here (and to a test that sets it for itself).
#pragma once

#include <cairo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <optional>
#include <vector>

#include "platform/kit/core/types.h"

extern char** environ;

namespace kit_x11_test {


using Clock = std::chrono::steady_clock;

// A pixel of a screenshot read back from PNG (an RGB24 image surface).
inline CColor png_pixel(cairo_surface_t* s, int x, int y) {
  const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
  std::uint32_t p;
  std::memcpy(&p, row + 4 * x, 4);
  return CColor{static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p), 255};
}

inline bool near(CColor a, CColor b, int tolerance = 2) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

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
      // Asked first, so that a server removes its socket and lock file.
      kill(pid, SIGTERM);
      for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) usleep(10000);
      if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    if (out >= 0) close(out);
  }
  // The next line of output; none at the deadline or the end.
  std::optional<std::string> line(Clock::time_point deadline) {
    for (;;) {
      std::size_t nl = buffer.find('\n');
      if (nl != std::string::npos) {
        std::string l = buffer.substr(0, nl);
        buffer.erase(0, nl + 1);
        return l;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || out < 0) return std::nullopt;
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) return std::nullopt;
      char chunk[512];
      ssize_t n = read(out, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
  }
  // Lines until one starts with `prefix` (returned, empty when none came);
  // every line read goes to `seen`.
  std::string wait_for(const std::string& prefix, std::vector<std::string>& seen, double seconds = 15.0) {
    auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (auto l = line(deadline)) {
      seen.push_back(*l);
      if (l->rfind(prefix, 0) == 0) return *l;
    }
    return {};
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

// An Xvfb on a display it picks itself, its screen of the given depth.
class Xvfb {
 public:
  explicit Xvfb(int depth = 24) {
    const std::string program = find_program("Xvfb");
    if (program.empty()) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> env = environment_with_display("");
    env.pop_back();
    std::vector<std::string> argv{program,  "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                  "800x600x" + std::to_string(depth), "-nolisten", "tcp", "-noreset"};
    server_ = std::make_unique<Child>(argv, env, false);
    close(fds[1]);
    Child reader(fds[0]);
    auto number = reader.line(Clock::now() + std::chrono::seconds(15));
    if (number && !number->empty()) display_ = ":" + *number;
  }
  // Empty when the server did not start.
  const std::string& display() const { return display_; }
  std::vector<std::string> environment() const { return environment_with_display(display_); }

 private:
  std::unique_ptr<Child> server_;
  std::string display_;
};

}  // namespace kit_x11_test
