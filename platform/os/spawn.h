// Running desktop helper programs (dialogs, the browser) without a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace os {

// True when an X11 or Wayland display is named in the environment.
bool display_available();

// The file name of a program's path ("/usr/bin/zenity" -> "zenity").
std::string program_file_name(const std::string& path);

// The full path of an executable on PATH, or "".
std::string find_program(const std::string& name);

struct ProgramResult {
  bool started = false;
  int exit_code = -1;  // -1 when it did not exit normally
  std::string output;  // its standard output
};

// posix_spawn of argv[0] (a full path) with the argument vector, standard
// input from /dev/null, no descriptor of ours above standard error, and
// LD_LIBRARY_PATH dropped from its environment (the host's libraries are not
// the desktop's). Waits for it to end.
ProgramResult run_program(const std::vector<std::string>& argv);

// The same without waiting; the child is reaped, without blocking, at a
// later spawn.
bool start_program(const std::vector<std::string>& argv);

// Starts `argv` without waiting, as start_program does; when it exits with
// status 0, `then` (a full path and its arguments) runs in its place. Nobody
// in this process waits: a child process of ours waits for the first program
// and starts the second, running no code of ours after that (the module may be
// unloaded meanwhile) and no shell. An empty `then` is start_program.
bool start_program_then(const std::vector<std::string>& argv, const std::vector<std::string>& then);

// A program started like run_program whose end is polled, so the thread
// that started it goes on (a dialog while the host's GUI runs).
class RunningProgram {
 public:
  RunningProgram() = default;
  ~RunningProgram();  // stops a program that still runs
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool start(const std::vector<std::string>& argv);
  // Reads what it wrote so far without blocking; true once it has ended,
  // with its exit code and whole output in `result`.
  bool poll(ProgramResult* result);
  // Terminates and reaps it.
  void stop();
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string output_;
};

}  // namespace os
