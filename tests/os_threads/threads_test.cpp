/*
 * Exercises the thread, auto-reset event, recursive lock and clock wrappers of the platform layer.
 * Threads are created suspended, may be configured while they wait, and run their entry after
 * resume(); the tests look at them suspended, ended and never resumed. Injected faults drive the
 * failure paths, where a failed call must leave the previous state usable. Entries often capture
 * test locals by reference, so wait() must return before those locals are read or go out of scope.
 */
#include "platform/os/threads.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/os/fault_injection.h"

namespace {

TEST(Thread, RunsOnlyAfterResumeAndHandsBackItsExitCodeAndKernelId) {
  auto gate = os::AutoResetEvent::create(false);
  std::atomic<bool> ran{false};
  std::atomic<pid_t> tid{0};
  std::atomic<unsigned> mxcsr{0};
  // A plain array is enough: the worker writes it before its entry returns, and the test reads it
  // after wait().
  char name[32] = {};
  auto t = os::Thread::create_suspended(
      [&]() -> unsigned {
        ran = true;
        tid = gettid();
        mxcsr = _mm_getcsr();
        pthread_getname_np(pthread_self(), name, sizeof name);
        return 0xC0DEu;
      },
      "IR Thread 1 with a long tail");
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->started());
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(t->resume());
  EXPECT_TRUE(t->started());
  EXPECT_TRUE(t->resume());  // a second resume changes nothing
  t->wait();
  // Waiting again on an ended thread must return rather than block or fail.
  t->wait();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(t->exit_code(), 0xC0DEu);
  EXPECT_EQ(t->id(), static_cast<std::uint32_t>(tid.load()));
  // Linux keeps 16 bytes for a thread name, terminator included, so the first 15 characters
  // survive.
  EXPECT_STREQ(name, "IR Thread 1 wit");
  EXPECT_EQ(mxcsr.load() & 0x8040u, 0x8040u);  // denormals-are-zero and flush-to-zero
}

// A worker may sit one real-time step below a real-time caller, never above
// a caller that is not real-time.
TEST(Thread, RealTimeOnlyBelowARealTimeCaller) {
  auto t = os::Thread::create_suspended([] { return 0u; }, "rt");
  EXPECT_FALSE(t->set_realtime_below_caller());
  std::atomic<int> result{-1};
  std::thread caller([&] {
    sched_param p{};
    p.sched_priority = 10;
    // Leaving early keeps result at -1, which tells the test below to skip; 0 would mean the call
    // was permitted but refused by the wrapper.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) != 0) return;  // not allowed here
    result = t->set_realtime_below_caller() ? 1 : 0;
  });
  caller.join();
  if (result.load() < 0) GTEST_SKIP() << "real-time scheduling not permitted";
  EXPECT_EQ(result.load(), 1);
  int policy = 0;
  sched_param p{};
  // The thread was never resumed, yet its kernel id already answers scheduler queries. The caller
  // runs at 10, so 9 is expected.
  ASSERT_EQ(sched_getparam(t->id(), &p), 0);
  policy = sched_getscheduler(t->id());
  EXPECT_EQ(policy, SCHED_FIFO);
  EXPECT_EQ(p.sched_priority, 9);
}

TEST(Thread, NeverResumedIsReleasedWithoutRunningOrWaiting) {
  auto ran = os::AutoResetEvent::create(false);
  ASSERT_NE(ran, nullptr);
  for (int i = 0; i < 8; ++i) {
    auto t = os::Thread::create_suspended(
        [&]() -> unsigned {
          // An entry that ran by mistake would leave this event set, so the one timed wait after
          // the loop covers all eight threads.
          ran->set();
          return 1;
        },
        "never");
    ASSERT_NE(t, nullptr);
    t->wait();  // returns at once
    EXPECT_FALSE(t->started());
    EXPECT_NE(t->id(), 0u);
  }
  EXPECT_FALSE(ran->wait_for_ms(20));
}

TEST(Thread, PriorityLevelsMapToNiceValues) {
  struct Case {
    int level;
    int nice_offset;
    bool needs_privilege;
  };
  const Case cases[] = {
      {os::THREAD_PRIORITY_NORMAL, 0, false},       {os::THREAD_PRIORITY_BELOW_NORMAL, 5, false},
      {os::THREAD_PRIORITY_LOWEST, 10, false},      {os::THREAD_PRIORITY_IDLE, 19, false},
      {os::THREAD_PRIORITY_ABOVE_NORMAL, -5, true}, {os::THREAD_PRIORITY_HIGHEST, -10, true},
      {os::THREAD_PRIORITY_TIME_CRITICAL, -20, true},
  };
  // Going below the current nice value normally needs root, so the raising levels are tried only
  // then.
  const bool privileged = geteuid() == 0;
  errno = 0;
  // New threads inherit the creator's nice value, so expectations are offsets from this base and
  // not absolute numbers.
  const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    if (c.needs_privilege && !privileged) continue;
    auto t = os::Thread::create_suspended([] { return 0u; }, "prio");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->get_priority(), os::THREAD_PRIORITY_NORMAL);
    ASSERT_TRUE(t->set_priority(c.level));
    EXPECT_EQ(t->get_priority(), c.level);
    // getpriority may return -1 as a real nice value; only errno, cleared beforehand, tells that
    // from a failure.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, t->id());
    EXPECT_EQ(errno, 0);
    // The sum is held to the kernel's range: with a base of 5, the idle level gives 24 and ends at
    // 19.
    EXPECT_EQ(nice, std::clamp(base + c.nice_offset, -20, 19));
  }
  auto t = os::Thread::create_suspended([] { return 0u; }, "prio");
  EXPECT_FALSE(t->set_priority(7));  // not a level
  EXPECT_EQ(t->get_priority(), os::THREAD_PRIORITY_NORMAL);
}

// Once its entry has returned, a thread's kernel id may name another thread
// (of any process): its priority is then neither read nor set.
TEST(Thread, AnEndedThreadsPriorityIsLeftAlone) {
  std::vector<std::uint32_t> calls;
  // The recorder holds a reference to calls, so the previous one is put back before the test
  // returns.
  os::PriorityCallRecorder previous =
      os::set_priority_call_recorder([&](std::uint32_t tid, int) { calls.push_back(tid); });
  auto t = os::Thread::create_suspended([] { return 0u; }, "prio");
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->ended());
  ASSERT_TRUE(t->set_priority(os::THREAD_PRIORITY_BELOW_NORMAL));  // suspended, not ended
  EXPECT_EQ(calls, std::vector<std::uint32_t>{t->id()});
  ASSERT_TRUE(t->resume());
  t->wait();
  EXPECT_TRUE(t->ended());
  EXPECT_FALSE(t->set_priority(os::THREAD_PRIORITY_NORMAL));
  EXPECT_EQ(t->get_priority(), os::THREAD_PRIORITY_ERROR_RETURN);
  // Still the one call made while suspended: the refused set after the end never reached the
  // recorder.
  EXPECT_EQ(calls.size(), 1u);
  os::set_priority_call_recorder(previous);
}

TEST(Thread, InjectedFailuresAreReported) {
  os::FaultScope scope;
  os::inject_fault(os::Fault::ThreadCreate, 1);
  EXPECT_EQ(os::Thread::create_suspended([] { return 0u; }, "x"), nullptr);
  auto t = os::Thread::create_suspended([] { return 5u; }, "x");
  ASSERT_NE(t, nullptr);
  os::inject_fault(os::Fault::ThreadPriority, 1);
  EXPECT_FALSE(t->set_priority(os::THREAD_PRIORITY_BELOW_NORMAL));
  // The failed call must not change the level that is reported.
  EXPECT_EQ(t->get_priority(), os::THREAD_PRIORITY_NORMAL);
  os::inject_fault(os::Fault::ThreadResume, 1);
  // A failed resume leaves the thread suspended, so the next resume can still start it and the
  // entry runs normally.
  EXPECT_FALSE(t->resume());
  EXPECT_FALSE(t->started());
  EXPECT_TRUE(t->resume());
  t->wait();
  EXPECT_EQ(t->exit_code(), 5u);

  os::inject_fault(os::Fault::EventCreate, 1);
  EXPECT_EQ(os::AutoResetEvent::create(true), nullptr);
  auto e = os::AutoResetEvent::create(false);
  ASSERT_NE(e, nullptr);
  os::inject_fault(os::Fault::EventSet, 1);
  EXPECT_FALSE(e->set());
  // A failed set must not signal the event, so even a zero wait finds nothing.
  EXPECT_FALSE(e->wait_for_ms(0));
}

TEST(AutoResetEvent, OneSetReleasesOneWait) {
  for (bool initially : {false, true}) {
    auto e = os::AutoResetEvent::create(initially);
    ASSERT_NE(e, nullptr);
    // The first wait takes the initial signal if there is one; the second finds the event reset in
    // both cases.
    EXPECT_EQ(e->wait_for_ms(0), initially);
    EXPECT_FALSE(e->wait_for_ms(0));
    EXPECT_TRUE(e->set());
    EXPECT_TRUE(e->set());  // does not count
    e->wait();
    EXPECT_FALSE(e->wait_for_ms(1));
  }
}

// Two threads hand a token back and forth; a lost wake-up hangs the test.
TEST(AutoResetEvent, PingPongLosesNoWakeUp) {
  auto ping = os::AutoResetEvent::create(false);
  auto pong = os::AutoResetEvent::create(false);
  constexpr int kRounds = 4000;
  int counter = 0;  // guarded by the hand-over
  auto t = os::Thread::create_suspended(
      [&]() -> unsigned {
        for (int i = 0; i < kRounds; ++i) {
          ping->wait();
          ++counter;
          pong->set();
        }
        return 0;
      },
      "pong");
  ASSERT_TRUE(t->resume());
  for (int i = 0; i < kRounds; ++i) {
    ping->set();
    pong->wait();
    ++counter;
  }
  t->wait();
  // Each side adds one per round, so 4000 rounds give 8000. The strict alternation lets both
  // threads use a plain int.
  EXPECT_EQ(counter, 2 * kRounds);
}

TEST(CriticalSection, IsRecursiveAndExcludesOthers) {
  os::CriticalSection cs;
  long shared = 0;
  {
    os::CriticalSectionGuard outer(cs);
    os::CriticalSectionGuard inner(cs);
    // A third entry by the owning thread succeeds and needs its own leave(); the two guards then
    // still hold the lock while the other thread tries.
    EXPECT_TRUE(cs.try_enter());
    cs.leave();
    std::thread other([&] { EXPECT_FALSE(cs.try_enter()); });
    other.join();
  }
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        os::CriticalSectionGuard g(cs);
        // The increment is not atomic, so a lock that let two workers in could lose updates and
        // miss 4 * 10000.
        ++shared;
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(shared, 40000);
  // Succeeds only if each entry above was matched by a leave.
  EXPECT_TRUE(cs.try_enter());
  cs.leave();
}

TEST(PerformanceCounter, IsMonotonicInNanoseconds) {
  EXPECT_EQ(os::performance_frequency(), 1000000000);
  std::int64_t last = os::performance_counter();
  for (int i = 0; i < 1000; ++i) {
    std::int64_t now = os::performance_counter();
    // Equal readings are allowed, as two calls may fall on the same tick.
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
