/*
 * Finds this process's threads by name, reading each task's comm entry in /proc; the wait repeats
 * that count every 10 ms until it is zero.
 */
#include "tests/support/process_threads.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tolv_test {

int threads_named(const std::string& name) {
  int count = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream in(it->path() / "comm");
    std::string comm;
    std::getline(in, comm);
    // A thread that ended since the listing leaves comm empty.
    if (comm == name) ++count;
  }
  return count;
}

void await_no_thread_named(const std::string& name) {
  while (threads_named(name) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace tolv_test
