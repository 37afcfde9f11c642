/*
 * Starts helper programs by full path, with a filtered environment and no shell. One path collects
 * the output and waits, another is polled by its owner, and a third leaves the child in a shared,
 * mutex-guarded list. Each of these first reaps finished children from that list, so zombies don't
 * pile up. Chaining two programs uses an extra forked process that does the waiting.
 */
#include "platform/os/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

extern char** environ;

namespace os {
namespace {

// The entries point into environ's own strings, so the vector is only good while the environment
// stays unchanged. The 16 compared bytes include the '=', so a variable such as LD_LIBRARY_PATH_X
// is kept.
std::vector<char*> child_environment() {
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) env.push_back(*e);
  env.push_back(nullptr);
  return env;
}

// Borrows the strings of `argv`, which must outlive the result. The null at the end is what exec
// needs to find the end of the list.
std::vector<char*> argument_vector(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

// Neither posix_spawn nor execve searches PATH, so a bare name would be looked up in the current
// directory.
bool full_path(const std::vector<std::string>& argv) { return !argv.empty() && !argv[0].empty() && argv[0][0] == '/'; }

// Spawns; `out_fd` receives the read end of a pipe on its standard output
// when not null.
pid_t spawn(const std::vector<std::string>& argv, int* out_fd) {
  if (!full_path(argv)) return -1;
  int pipe_fds[2] = {-1, -1};
  // O_CLOEXEC keeps both ends out of programs that other threads start meanwhile. The dup2 onto
  // descriptor 1 below yields a copy without that flag, so the child keeps its output.
  if (out_fd && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  // The host's descriptors (sound devices, sockets) stay with the host: a
  // browser started through xdg-open would otherwise hold them open.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args = argument_vector(argv);
  std::vector<char*> env = child_environment();
  pid_t pid = -1;
  // Returns the error number itself instead of setting errno, hence the test of `rc`.
  int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its copy of the write end, or reading would never reach end of file.
  if (out_fd) {
    ::close(pipe_fds[1]);
    if (rc != 0) {
      ::close(pipe_fds[0]);
    } else {
      *out_fd = pipe_fds[0];
    }
  }
  return rc == 0 ? pid : -1;
}

// In a child of a threaded process only async-signal-safe calls are allowed
// until exec: everything is prepared before the fork.
[[noreturn]] void run_chain(const char* first, char* const* first_args, const char* then, char* const* then_args,
                            char* const* env) {
  // A blocked signal mask survives exec, so it is emptied here for both programs.
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &dfl, nullptr);  // a host may ignore it; we wait below
  int null_fd = ::open("/dev/null", O_RDONLY);
  // If descriptor 0 was closed, open returns 0 and the file is already in place; closing it would
  // undo that.
  if (null_fd > 0) {
    ::dup2(null_fd, 0);
    ::close(null_fd);
  }
  close_range(3, ~0u, 0);
  // The second fork leaves this process alive to wait for the first program.
  pid_t box = _Fork();
  if (box < 0) _exit(127);
  if (box == 0) {
    execve(first, first_args, env);
    _exit(127);
  }
  int status = 0;
  while (waitpid(box, &status, 0) < 0) {
    if (errno != EINTR) _exit(127);
  }
  // On success the second program takes over this process, and with it the pid the caller keeps
  // for reaping. A non-zero exit or death by signal skips it.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) execve(then, then_args, env);
  _exit(0);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Children started without waiting. They are reaped without blocking at the
// next spawn: no thread of ours outlives the call (the module may be
// unloaded), and a few zombies until then cost nothing.
std::mutex g_children_mutex;
std::vector<pid_t> g_children;

// A finished entry is overwritten by the last one, so the index stays put to check the moved pid
// next. ECHILD means that the child was already reaped elsewhere, and its entry is dropped too.
void reap_finished_children() {
  std::lock_guard<std::mutex> lock(g_children_mutex);
  for (std::size_t i = 0; i < g_children.size();) {
    int status = 0;
    pid_t r = waitpid(g_children[i], &status, WNOHANG);
    if (r == g_children[i] || (r < 0 && errno == ECHILD)) {
      g_children[i] = g_children.back();
      g_children.pop_back();
    } else {
      ++i;
    }
  }
}

}  // namespace

bool display_available() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

std::string program_file_name(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string find_program(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos) return "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    // Empty and relative PATH entries are skipped, so that the result is a full path, as spawning
    // demands.
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "";
}

ProgramResult run_program(const std::vector<std::string>& argv) {
  reap_finished_children();
  ProgramResult result;
  int out_fd = -1;
  pid_t pid = spawn(argv, &out_fd);
  if (pid < 0) return result;
  result.started = true;
  char buffer[4096];
  // The pipe is drained before the wait: a child with more output than the pipe holds would block
  // in write and never exit.
  while (true) {
    ssize_t n = ::read(out_fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out_fd);
  result.exit_code = wait_for(pid);
  return result;
}

namespace {
void keep_child(pid_t pid) {
  std::lock_guard<std::mutex> lock(g_children_mutex);
  g_children.push_back(pid);
}
}  // namespace

bool start_program(const std::vector<std::string>& argv) {
  reap_finished_children();
  pid_t pid = spawn(argv, nullptr);
  if (pid < 0) return false;
  keep_child(pid);
  return true;
}

bool start_program_then(const std::vector<std::string>& argv, const std::vector<std::string>& then) {
  if (then.empty()) return start_program(argv);
  // Checked before the fork, since a failure in the child could no longer be reported to the
  // caller.
  if (!full_path(argv) || !full_path(then)) return false;
  reap_finished_children();
  std::vector<char*> first_args = argument_vector(argv);
  std::vector<char*> then_args = argument_vector(then);
  std::vector<char*> env = child_environment();
  pid_t pid = _Fork();
  if (pid < 0) return false;
  if (pid == 0) run_chain(argv[0].c_str(), first_args.data(), then[0].c_str(), then_args.data(), env.data());
  keep_child(pid);
  return true;
}

RunningProgram::~RunningProgram() { stop(); }

bool RunningProgram::start(const std::vector<std::string>& argv) {
  stop();
  reap_finished_children();
  int fd = -1;
  pid_t pid = spawn(argv, &fd);
  if (pid < 0) return false;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  pid_ = pid;
  out_fd_ = fd;
  output_.clear();
  return true;
}

namespace {

// Appends what a non-blocking pipe holds now; true at its end.
bool read_available(int fd, std::string& out) {
  char buffer[4096];
  while (true) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n == 0;
  }
}

}  // namespace

// Reading comes before the exit check on each call, so a talkative program doesn't stall on a full
// pipe. Once the child is reaped, the object is back in its idle state and further calls return
// false.
bool RunningProgram::poll(ProgramResult* result) {
  if (pid_ <= 0) return false;
  const bool output_ended = read_available(out_fd_, output_);
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return false;  // still running
  // Ended: what it wrote since the read above is all there is.
  if (!output_ended) read_available(out_fd_, output_);
  ::close(out_fd_);
  out_fd_ = -1;
  pid_ = -1;
  if (result) {
    result->started = true;
    // A failed waitpid or death by signal gives -1.
    result->exit_code = r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result->output = std::move(output_);
  }
  output_.clear();
  return true;
}

void RunningProgram::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);  // nothing of a dialog is worth a wait
    // Reaps the killed child, so that no zombie remains and the pid isn't signalled again.
    wait_for(pid_);
    pid_ = -1;
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
  output_.clear();
}

}  // namespace os
