// Fake desktop programs for tests of the real spawn path: a folder alone on
// PATH, a display named for them, and this binary's handlers removed for the
// object's life (the test main puts them back after the test). Each run of a
// fake leaves one record: its arguments (program as a base name) and then
// "env=" with LD_LIBRARY_PATH or "unset". A fake prints FAKE_OUT and exits
// with FAKE_EXIT (0 by default).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolv_test {

class FakeDesktop {
 public:
  FakeDesktop();
  ~FakeDesktop();
  FakeDesktop(const FakeDesktop&) = delete;
  FakeDesktop& operator=(const FakeDesktop&) = delete;

  // Puts a fake program called `name` on PATH.
  void fake(const std::string& name);
  // Every finished run, in no particular order.
  std::vector<std::vector<std::string>> runs() const;
  // Waits (without a verdict on time) until `count` runs are recorded.
  void await_runs(std::size_t count) const;
  void clear_log();

  // From hold() until release(), a fake that starts waits (up to 10 s)
  // before it records its run, prints and exits: a caller that waited for it
  // would return only after its run was recorded.
  void hold();
  void release();
  // Waits until the process that started the last held fake has ended (a
  // chain that may start a second program once the first exits).
  void await_starter_exit() const;

 protected:
  std::filesystem::path dir_;

 private:
  std::string saved_path_;
};

}  // namespace tolv_test
