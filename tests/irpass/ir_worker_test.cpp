// "IR Thread 1" in the instance: created below normal priority, woken by
// the requesters, ended by teardown.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "pass_support.h"
#include "platform/os/fault_injection.h"
#include "platform/os/file_dialog.h"
#include "platform/os/threads.h"

namespace {

using namespace pass_test;
using namespace std::chrono_literals;

// Counts cycles and passes; a pass can be held inside until released.
class CountingEffect : public PassEffect {
 public:
  CountingEffect() { start_ir_thread(); }
  ~CountingEffect() override {
    gate.release();
    stop_ir_thread();
  }
  void change_ir1_file(const char* path) override {
    ++passes;
    gate.pass_through();
    CPluginEffect::change_ir1_file(path);
  }
  void show_ir_busy() override {
    ++cycles;
    if (fail_cycles) throw std::runtime_error("cycle failed");
  }
  void show_ir_loaded() override { ++loaded; }

  bool idle_after(int cycle_count) {
    return eventually([&] { return loaded.load() >= cycle_count; });
  }

  std::atomic<int> passes{0}, cycles{0}, loaded{0};
  std::atomic<bool> fail_cycles{false};
  worker_test::PassGate gate;
};

bool thread_exists(std::uint32_t tid) { return std::filesystem::exists("/proc/self/task/" + std::to_string(tid)); }

// Drains the armed event-set failures and says how many were left.
int remaining_event_set_failures() {
  auto probe = os::AutoResetEvent::create(false);
  int n = 0;
  while (!probe->set()) ++n;
  return n;
}

std::string thread_comm(std::uint32_t tid) {
  std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(f, name);
  return name;
}

TEST(IrWorker, StartsNamedBelowNormalAndServesAnIrChoice) {
  Boxes boxes;
  fixtures::TempDir dir;
  const std::string file = dir.path("ir.wav");
  write_decay_wav(file, 44100, 44100);
  PassEffect fx;
  fx.start_ir_thread();
  ASSERT_NE(fx.ir_thread, nullptr);
  EXPECT_EQ(fx.ir_thread->thread_name, "IR Thread 1");
  EXPECT_EQ(thread_comm(fx.ir_thread_id), "IR Thread 1");
  EXPECT_EQ(fx.ir_thread_saved_priority, os::THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(fx.ir_thread_handle->get_priority(), os::THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_TRUE(fx.ir_thread->running);

  // The editor's way: the path into the program, then the hidden index.
  fx.set_path(file);
  fx.set(kIrFileChangedIndex, 1.0f);
  ASSERT_TRUE(eventually([&] { return fx.ir_length_ms.load() == 1000; }));
  fx.stop_ir_thread();
  EXPECT_EQ(fx.last_loaded_ir_path, file);
  EXPECT_TRUE(boxes.texts().empty());
  EXPECT_EQ(fx.ir_thread, nullptr);
  EXPECT_EQ(fx.ir_thread_handle, nullptr);
}

TEST(IrWorker, ChangesDuringAPassCostExactlyOneFurtherPass) {
  Boxes boxes;
  CountingEffect fx;
  fx.gate.hold();
  fx.set(kLength1, 0.2f);
  ASSERT_TRUE(fx.gate.wait_in_pass());
  fx.set(kLength1, 0.3f);
  fx.set(kCropEnd1, 0.9f);
  fx.gate.release();
  ASSERT_TRUE(fx.idle_after(2));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(fx.passes, 2);
  EXPECT_EQ(fx.cycles, 2);
  // The last settings sent are the ones the last pass read.
  // Default IR: 220500 frames cropped to 0.81 (178605), stretched by
  // 35264 / 44100.
  EXPECT_EQ(fx.ir_length_ms.load(), 3241);
}

TEST(IrWorker, RequestWhileProcessingIsDisabledIsConsumed) {
  Boxes boxes;
  CountingEffect fx;
  fx.gate.hold();
  fx.set(kLength1, 0.2f);
  ASSERT_TRUE(fx.gate.wait_in_pass());
  fx.set(kLength1, 0.3f);
  fx.processing_enabled = false;
  fx.gate.release();
  ASSERT_TRUE(fx.idle_after(2));  // the second wake-up's cycle has no pass
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(fx.passes, 1);
  EXPECT_EQ(fx.cycles, 2);
  EXPECT_FALSE(fx.ir_change_requested.load());

  // A locked instance's setProgram raises the request but wakes nobody.
  fx.setProgram(3);
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(fx.ir_change_requested.load());
  EXPECT_TRUE(fx.reload_ir_requested.load());
  EXPECT_EQ(fx.cycles, 2);
  fx.processing_enabled = true;
}

TEST(IrWorker, TeardownWaitsForAPassAndEndsAtOnceWhenIdle) {
  Boxes boxes;
  // A pass held in the missing-file dialog: teardown waits for its answer.
  worker_test::PassGate gate;
  os::OpenFileHandler previous = os::set_open_file_handler([&](const os::OpenFileRequest&) -> std::optional<std::string> {
    gate.pass_through();
    return std::string();
  });
  gate.hold();
  auto* busy = new PassEffect;
  busy->start_ir_thread();
  busy->set_path("/no/such/folder/gone.wav");
  busy->set(kIrFileChangedIndex, 1.0f);
  ASSERT_TRUE(gate.wait_in_pass());
  auto gone = std::async(std::launch::async, [&] { delete busy; });
  EXPECT_EQ(gone.wait_for(50ms), std::future_status::timeout);
  gate.release();
  EXPECT_EQ(gone.wait_for(5s), std::future_status::ready);
  os::set_open_file_handler(previous);

  auto* idle = new PassEffect;
  idle->start_ir_thread();
  auto done = std::async(std::launch::async, [&] { delete idle; });
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
}

TEST(IrWorker, HostsCanAskWhetherThePassesAreDone) {
  Boxes boxes;
  CountingEffect fx;
  auto state = [&] { return fx.dispatcher(effVendorSpecific, kIrStateQuery, 0, nullptr, 0.0f); };
  EXPECT_EQ(fx.dispatcher(effVendorSpecific, 0x12345678, 0, nullptr, 0.0f), 0);  // not ours
  EXPECT_EQ(state(), kIrStateIdle);
  fx.gate.hold();
  fx.set(kLength1, 0.2f);
  EXPECT_EQ(state(), kIrStateBusy);  // asked, not yet taken
  ASSERT_TRUE(fx.gate.wait_in_pass());
  EXPECT_EQ(state(), kIrStateBusy);  // taken, in its pass
  fx.gate.release();
  ASSERT_TRUE(eventually([&] { return state() == kIrStateIdle; }));
  EXPECT_EQ(fx.passes, 1);
  fx.processing_enabled = false;
  EXPECT_EQ(state(), kIrStateStopped);
  fx.processing_enabled = true;
  fx.stop_ir_thread();
  EXPECT_EQ(state(), kIrStateStopped);
}

TEST(IrWorker, CreationFailuresRaiseTheInstantiationMessages) {
  struct Case {
    os::Fault fault;
    const char* message;
  };
  const Case cases[] = {
      {os::Fault::EventCreate, "Thread creation error #2 (CreateEvent). Processing will be disabled and plugin locked."},
      {os::Fault::ThreadCreate, "Thread creation error #1 (Instantiation). Processing will be disabled and plugin locked."},
      {os::Fault::ThreadPriority, "Thread creation error #3 (Instantiation). Processing will be disabled and plugin locked."},
  };
  Boxes boxes;
  for (const Case& c : cases) {
    PassEffect fx;
    os::FaultScope faults;
    os::inject_fault(c.fault, 1);
    try {
      fx.start_ir_thread();
      ADD_FAILURE() << "started: " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // Whatever was built goes without a wait on a thread that never ran.
    auto done = std::async(std::launch::async, [&] { fx.stop_ir_thread(); });
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready) << c.message;
    EXPECT_EQ(fx.ir_thread, nullptr);
  }
}

TEST(IrWorker, FailedKillStillEndsTheThreadBeforeReporting) {
  Boxes boxes;
  PassEffect fx;
  fx.start_ir_thread();
  os::FaultScope faults;
  os::inject_fault(os::Fault::EventSet, 1);
  try {
    fx.stop_ir_thread();
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Thread error (SetEvent). Processing will be disabled and plugin locked.");
  }
  EXPECT_EQ(fx.ir_thread, nullptr);
}

// A wake-up that cannot be delivered holds teardown in no spin: a worker in
// its pass, or one that has ended, needs none and is joined; an idle one is
// tried a few times, then left waiting on its event. The priority of a
// worker that has ended is not restored: its thread id may name another
// thread by now.
TEST(IrWorker, TeardownWithAFailingWakeUpNeitherSpinsNorTouchesAnEndedThread) {
  constexpr int kFailures = 100000;
  enum class Worker { idle, in_pass, ended };
  struct Case {
    Worker worker;
    const char* name;
    int most_wake_ups;  // kill's own included
    bool joined;
    bool priority_restored;
  };
  const Case cases[] = {
      {Worker::idle, "idle", 16, false, true},
      {Worker::in_pass, "in a pass", 1, true, true},
      {Worker::ended, "ended after a failure", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Boxes boxes;
    CountingEffect fx;
    const std::uint32_t tid = fx.ir_thread_id;
    if (c.worker == Worker::in_pass) {
      fx.gate.hold();
      fx.set(kLength1, 0.2f);
      ASSERT_TRUE(fx.gate.wait_in_pass());
    }
    if (c.worker == Worker::ended) {
      fx.fail_cycles = true;
      fx.set(kLength1, 0.2f);
      ASSERT_TRUE(eventually([&] { return !thread_exists(tid); }));
    }
    std::mutex m;
    std::vector<std::uint32_t> renice;
    os::PriorityCallRecorder previous = os::set_priority_call_recorder([&](std::uint32_t id, int) {
      std::lock_guard<std::mutex> lock(m);
      renice.push_back(id);
    });
    os::FaultScope faults;
    os::inject_fault(os::Fault::EventSet, kFailures);
    auto teardown = std::async(std::launch::async, [&] {
      try {
        fx.stop_ir_thread();
      } catch (const std::runtime_error& e) {
        return std::string(e.what());
      }
      return std::string("no failure");
    });
    int wake_ups = -1;
    if (c.worker == Worker::in_pass) {
      // Teardown waits for the pass to end.
      EXPECT_EQ(teardown.wait_for(50ms), std::future_status::timeout);
      wake_ups = kFailures - remaining_event_set_failures();
      fx.gate.release();
    }
    ASSERT_EQ(teardown.wait_for(30s), std::future_status::ready);
    if (wake_ups < 0) wake_ups = kFailures - remaining_event_set_failures();
    os::set_priority_call_recorder(previous);
    EXPECT_EQ(teardown.get(), "Thread error (SetEvent). Processing will be disabled and plugin locked.");
    EXPECT_GE(wake_ups, 1);
    EXPECT_LE(wake_ups, c.most_wake_ups);
    EXPECT_EQ(fx.ir_thread, nullptr);
    EXPECT_EQ(fx.ir_thread_handle, nullptr);
    EXPECT_EQ(thread_exists(tid), !c.joined);
    EXPECT_EQ(renice, c.priority_restored ? std::vector<std::uint32_t>{tid} : std::vector<std::uint32_t>{});
  }
}

}  // namespace
