/*
 * Plays a desktop with shell scripts for programs. The constructor makes a private folder, points
 * PATH at its bin part, names a display and removes the os handlers. Each script that fake()
 * writes logs its arguments and LD_LIBRARY_PATH to a file of its own, which runs() parses. Between
 * hold() and release() scripts wait for a go file before they log, so a held run is not yet in
 * runs().
 */
#include "tests/support/fake_desktop.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/os/file_dialog.h"
#include "platform/os/message_box.h"
#include "platform/os/shell.h"

namespace tolv_test {
namespace fs = std::filesystem;

namespace {
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 'Z' for a zombie, 0 when the process is gone.
char process_state(const std::string& pid) {
  const std::string stat = read_all("/proc/" + pid + "/stat");
  // The program name stands in parentheses and may hold one itself, so the last one counts: "12
  // (a) b) S 1" gives 'S'.
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}
}  // namespace

FakeDesktop::FakeDesktop() {
  static int n = 0;
  // Process id and counter keep the folders of parallel processes and successive objects apart.
  dir_ = fs::temp_directory_path() / ("tolv_desktop_" + std::to_string(getpid()) + "_" + std::to_string(n++));
  fs::remove_all(dir_);
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "log");
  const char* path = getenv("PATH");
  saved_path_ = path ? path : "";
  setenv("PATH", (dir_ / "bin").c_str(), 1);
  setenv("DISPLAY", ":77", 1);
  setenv("LD_LIBRARY_PATH", "/host/libs", 1);
  setenv("FAKE_LOG", (dir_ / "log").c_str(), 1);
  unsetenv("FAKE_OUT");
  unsetenv("FAKE_EXIT");
  unsetenv("FAKE_GO");
  os::set_message_box_handler({});
  os::set_open_file_handler({});
  os::set_shell_execute_handler({});
}

FakeDesktop::~FakeDesktop() {
  release();
  setenv("PATH", saved_path_.c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("LD_LIBRARY_PATH");
  unsetenv("FAKE_GO");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void FakeDesktop::fake(const std::string& name) {
  fs::path p = dir_ / "bin" / name;
  // The log gets a dotted name until it is complete, then a rename shows it to runs() whole.
  // Arguments end in NUL, so spaces and newlines in them survive.
  std::ofstream(p) << "#!/bin/sh\n"
                      "if [ -n \"$FAKE_GO\" ]; then\n"
                      "  [ -e \"$FAKE_GO.starter\" ] || echo $PPID > \"$FAKE_GO.starter\"\n"
                      "  # Only the fakes are on PATH: sleep by its full path.\n"
                      "  i=0; while [ ! -e \"$FAKE_GO\" ] && [ $i -lt 1000 ]; do /bin/sleep 0.01; i=$((i+1)); done\n"
                      "fi\n"
                      "{ for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\"; done; "
                      "printf 'env=%s' \"${LD_LIBRARY_PATH-unset}\"; } > \"$FAKE_LOG/.$$\"\n"
                      "/bin/mv \"$FAKE_LOG/.$$\" \"$FAKE_LOG/$$\"\n"
                      "[ -n \"$FAKE_OUT\" ] && printf '%s\\n' \"$FAKE_OUT\"\n"
                      "exit ${FAKE_EXIT:-0}\n";
  fs::permissions(p, fs::perms::owner_all);
}

// A log of "/x/bin/zenity", "--info" and "env=unset" becomes {"zenity", "--info", "env=unset"}.
// Directory order is unspecified, so the runs need not come in the order they were started.
std::vector<std::vector<std::string>> FakeDesktop::runs() const {
  std::vector<std::vector<std::string>> out;
  if (!fs::exists(dir_ / "log")) return out;
  for (const auto& entry : fs::directory_iterator(dir_ / "log")) {
    if (entry.path().filename().string()[0] == '.') continue;
    const std::string text = read_all(entry.path());
    std::vector<std::string> argv;
    // Searched from the end, as an argument may contain "env=" too.
    const std::size_t env = text.rfind("env=");
    for (std::size_t a = 0; a < env;) {
      std::size_t z = text.find('\0', a);
      argv.push_back(text.substr(a, z - a));
      a = z + 1;
    }
    if (!argv.empty()) argv[0] = fs::path(argv[0]).filename().string();
    argv.push_back(text.substr(env));
    out.push_back(argv);
  }
  return out;
}

// Gives up silently after about ten seconds, so the caller has to check runs() itself.
void FakeDesktop::await_runs(std::size_t count) const {
  for (int i = 0; i < 1000 && runs().size() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void FakeDesktop::clear_log() {
  fs::remove_all(dir_ / "log");
  fs::create_directories(dir_ / "log");
}

void FakeDesktop::hold() {
  std::error_code ec;
  // A leftover go file would let new scripts straight through, and a leftover starter file would
  // keep its old process id, as scripts write it only when absent.
  fs::remove(dir_ / "go", ec);
  fs::remove(dir_ / "go.starter", ec);
  setenv("FAKE_GO", (dir_ / "go").c_str(), 1);
}

void FakeDesktop::release() { std::ofstream(dir_ / "go") << "go"; }

// Needs hold() and a started script, which records its parent's id; until then the file is empty
// and polling goes on. A zombie has exited and merely awaits its parent, so it counts as gone.
void FakeDesktop::await_starter_exit() const {
  for (int i = 0; i < 1000; ++i) {
    std::string pid = read_all(dir_ / "go.starter");
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    if (!pid.empty()) {
      const char state = process_state(pid);
      if (state == 0 || state == 'Z') return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace tolv_test
