// Win32-shaped threads, events and critical sections on POSIX threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace os {

// Win32's thread priority levels; mapped to per-thread nice values.
enum : int {
  THREAD_PRIORITY_IDLE = -15,
  THREAD_PRIORITY_LOWEST = -2,
  THREAD_PRIORITY_BELOW_NORMAL = -1,
  THREAD_PRIORITY_NORMAL = 0,
  THREAD_PRIORITY_ABOVE_NORMAL = 1,
  THREAD_PRIORITY_HIGHEST = 2,
  THREAD_PRIORITY_TIME_CRITICAL = 15
};
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7fffffff;

// The nice value that a level asks for, relative to the nice of the thread
// that created the thread (its "priority class"); empty for an unknown level.
std::optional<int> thread_priority_nice_offset(int level);

class Thread {
 public:
  // The entry does not run until resume(); null on failure (Fault::ThreadCreate).
  // The name (at most 15 bytes are kept) is set with pthread_setname_np.
  static std::unique_ptr<Thread> create_suspended(std::function<unsigned()> entry, const std::string& name);

  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  bool resume();                 // false on failure (Fault::ThreadResume); again: no-op, true
  // Both fail once the entry has returned: the thread's id may then name
  // another thread.
  int get_priority() const;      // THREAD_PRIORITY_ERROR_RETURN on failure
  bool set_priority(int level);  // false on failure (Fault::ThreadPriority) or an unknown level
  // Asks for a real-time (SCHED_FIFO) priority one step below the calling
  // thread's when the caller runs real-time and the system allows it.
  // False, priority unchanged, otherwise.
  bool set_realtime_below_caller();
  void wait();                   // without time-out until the entry returned; at once if never resumed
  bool started() const;
  bool ended() const;            // the entry has returned
  unsigned exit_code() const;    // valid after wait()
  std::uint32_t id() const;      // the kernel thread id
  ~Thread();                     // never waits: a running thread goes on detached, a suspended one is released

  struct State;

 private:
  explicit Thread(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

// Test hook: sees the kernel id and nice value of every priority change a
// Thread makes, just before it is made. An empty one removes it; the
// previous one is returned.
using PriorityCallRecorder = std::function<void(std::uint32_t tid, int nice)>;
PriorityCallRecorder set_priority_call_recorder(PriorityCallRecorder recorder);

// An unnamed auto-reset event: set() wakes one waiter, or the next wait.
class AutoResetEvent {
 public:
  static std::unique_ptr<AutoResetEvent> create(bool initially_set);  // null on Fault::EventCreate

  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  bool set();                     // false on Fault::EventSet
  void wait();
  bool wait_for_ms(unsigned ms);  // true when it was signalled (and is reset again)

 private:
  explicit AutoResetEvent(bool initially_set);
  struct Impl;
  std::unique_ptr<Impl> impl_;

 public:
  ~AutoResetEvent();
};

// Recursive, like Win32's.
class CriticalSection {
 public:
  void enter() { m_.lock(); }
  void leave() { m_.unlock(); }
  bool try_enter() { return m_.try_lock(); }

 private:
  std::recursive_mutex m_;
};

class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection& cs) : cs_(cs) { cs_.enter(); }
  ~CriticalSectionGuard() { cs_.leave(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSection& cs_;
};

// Monotonic counter and its ticks per second.
std::int64_t performance_counter();
std::int64_t performance_frequency();

}  // namespace os
