// Helpers shared by the engine's source files.
#pragma once

#include <stdexcept>

namespace engine_detail {

[[noreturn]] inline void fail(const char* message) { throw std::runtime_error(message); }

// Holds two locks in the global order for one scope.
template <class Lock>
class TwoLocks {
 public:
  TwoLocks(Lock& first, Lock& second) : first_(first), second_(second) {
    first_.enter();
    second_.enter();
  }
  ~TwoLocks() {
    second_.leave();
    first_.leave();
  }
  TwoLocks(const TwoLocks&) = delete;
  TwoLocks& operator=(const TwoLocks&) = delete;

 private:
  Lock& first_;
  Lock& second_;
};

}  // namespace engine_detail
