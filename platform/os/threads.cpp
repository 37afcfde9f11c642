/*
 * Threads, events and a clock with Win32 semantics. A new thread publishes its kernel id and then
 * blocks at a gate until it is resumed or its object is destroyed; the entry runs only in the
 * first case. Object and thread share one state block, in which separate mutexes guard the gate,
 * the join and the priority. Priority levels become nice values relative to the creating thread's.
 */
#include "platform/os/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <ctime>

#include "platform/os/fault_injection.h"
#include "platform/os/handler_slot.h"
#include "platform/os/message_box.h"

namespace os {

std::optional<int> thread_priority_nice_offset(int level) {
  switch (level) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_NORMAL: return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    default: return std::nullopt;
  }
}

// Shared by the object and the thread itself, so either may go first.
struct Thread::State {
  std::function<unsigned()> entry;
  pthread_t handle{};

  // Guards `go`, `release` and `tid_known`. `tid` is written once under it, before creation
  // returns, and can then be read without the lock.
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool go = false;       // resume() was called
  bool release = false;  // the object went away before resume()
  bool tid_known = false;
  pid_t tid = 0;

  std::atomic<bool> started{false};
  std::atomic<unsigned> exit_code{0};

  // Guards `joined`, which is also set by a detach: a pthread handle may be given up only once.
  std::mutex join_mutex;
  bool joined = false;

  int base_nice = 0;
  std::mutex priority_mutex;
  int level = THREAD_PRIORITY_NORMAL;
  int level_nice = 0;  // the nice value `level` was set with
  bool ended = false;  // under priority_mutex
};

namespace {

HandlerSlot<PriorityCallRecorder>& priority_recorder_slot() {
  static HandlerSlot<PriorityCallRecorder> slot;
  return slot;
}

void* thread_main(void* arg) {
  // Takes over the heap-allocated reference made by the creator, so the state lives on even if the
  // Thread object is destroyed first.
  std::shared_ptr<Thread::State> state(std::move(*static_cast<std::shared_ptr<Thread::State>*>(arg)));
  delete static_cast<std::shared_ptr<Thread::State>*>(arg);
  {
    std::unique_lock<std::mutex> lock(state->gate_mutex);
    state->tid = gettid();
    state->tid_known = true;
    state->gate.notify_all();
    state->gate.wait(lock, [&] { return state->go || state->release; });
    // Released without being resumed: the entry must not run.
    if (!state->go) return nullptr;
  }
  set_current_thread_waits_for_boxes(false);
  // Denormal inputs and results cost hundreds of cycles each in the filters.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
  unsigned code = state->entry ? state->entry() : 0u;
  state->exit_code.store(code, std::memory_order_release);
  // From here the kernel may hand the thread's id to any new thread; the
  // priority calls hold this lock across their use of the id.
  std::lock_guard<std::mutex> lock(state->priority_mutex);
  state->ended = true;
  return nullptr;
}

// getpriority can return -1 as a valid nice value, so errno is cleared first and is the only sign
// of failure. An unreadable value counts as 0.
int current_nice() {
  errno = 0;
  int n = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return errno != 0 ? 0 : n;
}

}  // namespace

Thread::Thread(std::shared_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Thread> Thread::create_suspended(std::function<unsigned()> entry, const std::string& name) {
  if (should_fail(Fault::ThreadCreate)) return nullptr;
  auto state = std::make_shared<State>();
  state->entry = std::move(entry);
  state->base_nice = current_nice();
  state->level_nice = state->base_nice;

  auto* arg = new std::shared_ptr<State>(state);
  if (pthread_create(&state->handle, nullptr, &thread_main, arg) != 0) {
    // No thread was started to take the reference over.
    delete arg;
    return nullptr;
  }
  // Linux limits thread names to 15 bytes plus the terminator and rejects longer ones outright.
  std::string short_name = name.substr(0, 15);
  pthread_setname_np(state->handle, short_name.c_str());
  {
    std::unique_lock<std::mutex> lock(state->gate_mutex);
    // Waiting for the id here lets id() and the priority calls use it from the moment the object
    // exists.
    state->gate.wait(lock, [&] { return state->tid_known; });
  }
  return std::unique_ptr<Thread>(new Thread(std::move(state)));
}

// The gate opens before `started` is set, so a wait() that sees the flag joins a thread that is
// able to finish.
bool Thread::resume() {
  if (state_->started.load(std::memory_order_acquire)) return true;
  if (should_fail(Fault::ThreadResume)) return false;
  {
    std::lock_guard<std::mutex> lock(state_->gate_mutex);
    state_->go = true;
  }
  state_->gate.notify_all();
  state_->started.store(true, std::memory_order_release);
  return true;
}

int Thread::get_priority() const {
  std::lock_guard<std::mutex> lock(state_->priority_mutex);
  if (state_->ended) return THREAD_PRIORITY_ERROR_RETURN;
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(state_->tid));
  if (errno != 0) return THREAD_PRIORITY_ERROR_RETURN;
  // Clamping can give several levels the same nice value: with a base of -15, both HIGHEST and
  // TIME_CRITICAL end at -20. The stored level tells them apart.
  if (nice == state_->level_nice) return state_->level;
  // Changed behind our back: report the nearest level.
  static constexpr int levels[] = {THREAD_PRIORITY_IDLE,         THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
                                   THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                                   THREAD_PRIORITY_TIME_CRITICAL};
  int best = THREAD_PRIORITY_NORMAL;
  int best_distance = 1 << 30;
  for (int level : levels) {
    // With a base of 0 and a nice of 7, the distances are 12 for IDLE, 3 for LOWEST and 2 for
    // BELOW_NORMAL, which wins. On a tie the lower level stays, as it comes first in the list.
    int distance = std::abs(state_->base_nice + *thread_priority_nice_offset(level) - nice);
    if (distance < best_distance) {
      best = level;
      best_distance = distance;
    }
  }
  return best;
}

bool Thread::set_priority(int level) {
  if (should_fail(Fault::ThreadPriority)) return false;
  std::optional<int> offset = thread_priority_nice_offset(level);
  if (!offset) return false;
  // A base of 5 with IDLE asks for 24 and gets 19.
  int nice = std::clamp(state_->base_nice + *offset, -20, 19);
  std::lock_guard<std::mutex> lock(state_->priority_mutex);
  if (state_->ended) return false;
  // Runs with priority_mutex held, so a recorder must not call ended() or the priority methods of
  // the same thread. It also sees attempts that the system then refuses.
  if (PriorityCallRecorder recorder = priority_recorder_slot().get()) recorder(id(), nice);
  // On Linux, PRIO_PROCESS with a thread id changes that one thread, not the whole process.
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(state_->tid), nice) != 0) return false;
  state_->level = level;
  state_->level_nice = nice;
  return true;
}

bool Thread::set_realtime_below_caller() {
  int policy = 0;
  sched_param caller{};
  if (pthread_getschedparam(pthread_self(), &policy, &caller) != 0) return false;
  if (policy != SCHED_FIFO && policy != SCHED_RR) return false;
  sched_param mine{};
  // A caller at 10 gives 9; a caller already at the policy's minimum makes the call fail.
  mine.sched_priority = caller.sched_priority - 1;
  if (mine.sched_priority < sched_get_priority_min(policy)) return false;
  // Held across the call so that no join or detach can invalidate the handle meanwhile.
  std::lock_guard<std::mutex> lock(state_->join_mutex);
  if (state_->joined) return false;
  return pthread_setschedparam(state_->handle, policy, &mine) == 0;
}

void Thread::wait() {
  // A thread still at the gate would never end, and joining it would block forever.
  if (!state_->started.load(std::memory_order_acquire)) return;
  // Kept during the join: a second waiter blocks here until the thread has ended, then finds
  // `joined` set.
  std::lock_guard<std::mutex> lock(state_->join_mutex);
  if (state_->joined) return;
  pthread_join(state_->handle, nullptr);
  state_->joined = true;
}

bool Thread::started() const { return state_->started.load(std::memory_order_acquire); }

bool Thread::ended() const {
  std::lock_guard<std::mutex> lock(state_->priority_mutex);
  return state_->ended;
}

PriorityCallRecorder set_priority_call_recorder(PriorityCallRecorder recorder) {
  return priority_recorder_slot().set(std::move(recorder));
}

unsigned Thread::exit_code() const { return state_->exit_code.load(std::memory_order_acquire); }

std::uint32_t Thread::id() const { return static_cast<std::uint32_t>(state_->tid); }

// A thread that was never resumed is let through the gate to exit without running its entry.
// Unless wait() has already joined it, the thread is then detached, so the system frees its
// resources when it ends.
Thread::~Thread() {
  if (!state_->started.load(std::memory_order_acquire)) {
    {
      std::lock_guard<std::mutex> lock(state_->gate_mutex);
      state_->release = true;
    }
    state_->gate.notify_all();
  }
  std::lock_guard<std::mutex> lock(state_->join_mutex);
  if (!state_->joined) {
    pthread_detach(state_->handle);
    state_->joined = true;
  }
}

// ---------------------------------------------------------------------------

struct AutoResetEvent::Impl {
  std::mutex m;
  std::condition_variable cv;
  bool signalled = false;
};

AutoResetEvent::AutoResetEvent(bool initially_set) : impl_(new Impl) { impl_->signalled = initially_set; }

AutoResetEvent::~AutoResetEvent() = default;

std::unique_ptr<AutoResetEvent> AutoResetEvent::create(bool initially_set) {
  if (should_fail(Fault::EventCreate)) return nullptr;
  return std::unique_ptr<AutoResetEvent>(new AutoResetEvent(initially_set));
}

bool AutoResetEvent::set() {
  if (should_fail(Fault::EventSet)) return false;
  {
    std::lock_guard<std::mutex> lock(impl_->m);
    // The flag remembers a set() made while nobody waits, and several of them before a wait count
    // as one.
    impl_->signalled = true;
  }
  impl_->cv.notify_one();
  return true;
}

void AutoResetEvent::wait() {
  std::unique_lock<std::mutex> lock(impl_->m);
  impl_->cv.wait(lock, [&] { return impl_->signalled; });
  // Cleared under the same lock that saw it set, so one signal lets exactly one waiter through.
  impl_->signalled = false;
}

bool AutoResetEvent::wait_for_ms(unsigned ms) {
  std::unique_lock<std::mutex> lock(impl_->m);
  // The predicate is checked again at the time-out, so a signal that arrives just then still
  // counts. A zero `ms` merely tests the event.
  if (!impl_->cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return impl_->signalled; })) return false;
  impl_->signalled = false;
  return true;
}

// ---------------------------------------------------------------------------

std::int64_t performance_counter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Nanoseconds since an arbitrary start, so only differences mean anything: 2 s and 5 ns give
  // 2000000005. The cast comes first to keep the product in 64 bits.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::int64_t performance_frequency() { return 1000000000; }

}  // namespace os
