// The audio thread and "FFT Thread 1": a late worker is waited for, the
// worker follows the audio thread's scheduling, and the engine's locks lend
// a waiting real-time thread's priority to the holder.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "engine_test_support.h"

using namespace engine_test;

namespace {

int current_tid() { return int(syscall(SYS_gettid)); }

// A thread's state letter ('S' while it sleeps in a wait), 0 when unknown.
char thread_state(int tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() ? 0 : stat[paren + 2];
}

void process_range(CConvolutionEngine& e, const Channels& in, Channels& out, long from, long to, int chunk) {
  for (long p = from; p < to; p += chunk) {
    const int n = int(std::min<long>(chunk, to - p));
    const float* i[2] = {in[0].data() + p, in[1].data() + p};
    float* o[2] = {out[0].data() + p, out[1].data() + p};
    e.process_convolution(i, o, n);
  }
}

TEST(EngineWorker, AudioThreadWaitsForAHeldWorkerAndStaysExact) {
  RunningEngine e(128);
  ASSERT_NE(e.engine, nullptr);
  e.engine->random_phase = 8192;  // worker boundaries at multiples of 8192
  Channels h = random_signal(20000, 21);  // one worker stage of 8192
  e.load(h);
  ASSERT_EQ(e.engine->stage_table[0][3].block_size, 8192);
  ASSERT_EQ(e.engine->stage_table[0][3].block_position, 0);
  const long frames = 3L * 8192 + 1000;
  Channels x = random_signal(int(frames), 22), out(2, std::vector<float>(frames));

  e.engine->hold_worker = true;
  std::atomic<long> done_to{0};
  std::thread audio([&] {
    for (long p = 0; p < frames; p += 512) {
      const long end = std::min(frames, p + 512);
      // Past the held boundary the worker is given the time its pass takes
      // (done and back asleep): a wait there would measure the machine's
      // load, and any wait left is the engine's.
      if (end % 8192 == 0 && end > 2L * 8192) {
        while (e.engine->counters.worker_passes.load() < std::uint64_t(end / 8192 - 1) ||
               thread_state(int(e.id)) != 'S')
          std::this_thread::yield();
      }
      process_range(*e.engine, x, out, p, end, 512);
      done_to = std::min(frames, p + 512);
    }
  });
  // The pass queued at 8192 is held, so the boundary at 16384 must wait.
  while (e.engine->counters.late_waits.load() == 0) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(done_to.load(), 16384 - 512);
  EXPECT_EQ(e.engine->counters.worker_passes.load(), 0u);
  e.engine->hold_worker = false;
  audio.join();
  EXPECT_EQ(e.engine->counters.late_waits.load(), 1u);
  double peak = 1e-3, err = 0;
  for (int c = 0; c < 2; ++c)
    for (long t = 256; t < frames; t += 7) {
      const double ref = direct(x[c], h[c], t - 256);
      peak = std::max(peak, std::fabs(ref));
      err = std::max(err, std::fabs(ref - out[c][t]));
    }
  EXPECT_LT(err / peak, 2e-5);
}

struct Scheduling {
  int policy;
  int priority;
};

Scheduling scheduling_of(int tid) {
  sched_param p{};
  const int policy = sched_getscheduler(tid);
  sched_getparam(tid, &p);
  return {policy, p.sched_priority};
}

// Promoted from outside by thread id, as rtkit does it, after the worker has
// already followed the audio thread once.
TEST(EngineWorker, FollowsTheAudioThreadsSchedulingAsItIsNow) {
  RunningEngine e(128);
  ASSERT_NE(e.engine, nullptr);
  e.engine->random_phase = 8192;
  e.load(random_signal(20000, 23));
  const long frames = 4L * 8192;
  Channels x = random_signal(int(frames), 24), out(2, std::vector<float>(frames));
  const int worker = int(e.id);
  auto run_to = [&](long from, long to) {
    process_range(*e.engine, x, out, from, to, 512);
    // The pass queued at the last boundary has followed by now.
    while (e.engine->counters.worker_passes.load() < e.engine->counters.work_triggers.load())
      std::this_thread::yield();
  };
  const Scheduling start = scheduling_of(current_tid());
  ASSERT_EQ(start.policy, SCHED_OTHER) << "run the test from a normal thread";
  // As a host sets its audio thread up: glibc now answers for this thread
  // from what it was told, not from the kernel.
  sched_param none{};
  ASSERT_EQ(pthread_setschedparam(pthread_self(), SCHED_OTHER, &none), 0);
  run_to(0, 8192);
  EXPECT_EQ(scheduling_of(worker).policy, SCHED_OTHER);

  sched_param rt{};
  rt.sched_priority = 20;
  if (sched_setscheduler(current_tid(), SCHED_FIFO, &rt) != 0)
    GTEST_SKIP() << "real-time scheduling refused (needs root or an rtprio limit): following not checked";
  run_to(8192, 2L * 8192);
  const Scheduling promoted = scheduling_of(worker);
  sched_param normal{};
  sched_setscheduler(current_tid(), SCHED_OTHER, &normal);
  EXPECT_EQ(promoted.policy, SCHED_FIFO);
  EXPECT_EQ(promoted.priority, 19);

  run_to(2L * 8192, 3L * 8192);
  EXPECT_EQ(scheduling_of(worker).policy, SCHED_OTHER);  // demoted with it
}

// One CPU, three real-time threads: the low one holds the lock for 40 ms of
// running, the middle one then spins for 250 ms, the high one then wants the
// lock. Only inheritance lets the holder run again, and so the high thread
// get the lock, before the spinner is done.
TEST(EngineLocks, LendTheWaitersPriorityToTheHolder) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "needs two processors";
  CEngineLock lock;
  ASSERT_TRUE(lock.inherits_priority());
  using clock = std::chrono::steady_clock;
  std::atomic<int> stage{0};
  std::atomic<bool> refused{false}, spinner_done{false}, high_first{false};
  auto pin = [](int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
  };
  auto realtime = [&](int priority) {
    sched_param p{};
    p.sched_priority = priority;
    // Real-time first: a normal thread moved onto a busy real-time CPU
    // would not run again to raise itself.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0 && pin(0)) return true;
    refused = true;
    return false;
  };
  auto spin_until = [](clock::time_point t) {
    while (clock::now() < t) {
    }
  };
  ASSERT_TRUE(pin(1));
  std::thread low([&] {
    if (!realtime(10)) return;
    lock.enter();
    stage = 1;
    spin_until(clock::now() + std::chrono::milliseconds(40));
    lock.leave();
  });
  while (stage.load() < 1 && !refused.load()) std::this_thread::yield();
  std::thread middle([&] {
    if (!realtime(20)) return;
    stage = 2;
    spin_until(clock::now() + std::chrono::milliseconds(250));
    spinner_done = true;
  });
  while (stage.load() < 2 && !refused.load()) std::this_thread::yield();
  std::thread high([&] {
    if (!realtime(30)) return;
    lock.enter();
    high_first = !spinner_done.load();
    lock.leave();
  });
  low.join();
  middle.join();
  high.join();
  if (refused.load()) GTEST_SKIP() << "real-time scheduling refused (needs root): inheritance not checked";
  EXPECT_TRUE(high_first.load());
}

}  // namespace
