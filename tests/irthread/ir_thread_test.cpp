// "IR Thread 1" on its own: a scripted owner stands in for the effect, so the
// loop's cycles, passes and failures can be counted and held at will.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "impulse/ir_thread.h"
#include "platform/os/fault_injection.h"
#include "platform/os/message_box.h"
#include "platform/os/threads.h"
#include "worker_test_support.h"

namespace {

using namespace std::chrono_literals;
using worker_test::Boxes;
using worker_test::eventually;

struct NotAStdException {};

// Its methods run on the worker thread while the test thread polls, so the shared state is atomic.
// show_ir_loaded() throws before it counts, so a failed cycle leaves `loaded` and `refreshed` as
// they were.
class ScriptedOwner : public IrThreadOwner {
 public:
  std::atomic<bool> enabled{true};
  std::atomic<bool> change_requested{false};
  std::atomic<int> passes{0}, busy{0}, loaded{0}, refreshed{0};
  std::atomic<int> throw_in_loaded{0};  // 1: a std::runtime_error, 2: anything else

  bool ir_processing_enabled() override { return enabled.load(); }
  // Reads and clears in one step, so a request raised at the same moment is not lost. Requests
  // raised before the take merge into one.
  bool take_ir_change_request() override { return change_requested.exchange(false); }
  void run_ir_change_pass() override {
    // Counted before the gate, so a pass held inside is already in the count.
    ++passes;
    gate.pass_through();
  }
  void show_ir_busy() override { ++busy; }
  void show_ir_loaded() override {
    if (throw_in_loaded == 1) throw std::runtime_error("X");
    if (throw_in_loaded == 2) throw NotAStdException{};
    ++loaded;
  }
  void refresh_ir_dependent_parameters() override { ++refreshed; }

  worker_test::PassGate gate;
};

// A worker on its own thread, as instantiation starts it.
struct Worker {
  ScriptedOwner owner;
  // Declared after `owner`, whose address it keeps, and so destroyed before it.
  CIrThread worker{&owner};
  std::unique_ptr<os::Thread> thread;

  Worker() {
    CIrThread* w = &worker;
    thread = os::Thread::create_suspended([w] { return ir_thread_start(w); }, "IR Thread 1");
    thread->resume();
  }
  // The gate opens first: a pass still held there would keep wait() from returning. A test may
  // have ended the loop already, hence the check of `running`.
  ~Worker() {
    owner.gate.release();
    if (worker.running) worker.kill_ir_thread();
    thread->wait();
  }
  void request() {
    owner.change_requested = true;  // the flag first, then the wake-up
    // The other way round, the worker could wake, find the flag still false and leave the request
    // lying until some later wake-up.
    worker.trigger_ir_thread();
  }
  // Ends the thread and tells whether it ended within the time.
  bool join_within(std::chrono::milliseconds limit) {
    // Only waits: a kill or an exception in the loop must already have told the thread to end.
    auto done = std::async(std::launch::async, [this] { thread->wait(); });
    return done.wait_for(limit) == std::future_status::ready;
  }
};

// The first pass is held in the gate while two more requests arrive. They set the same flag, so
// together they cost one further pass: two cycles, two passes.
TEST(IrThread, RequestsDuringAPassCostOneFurtherPassAndOneEmptyCycle) {
  Worker w;
  w.owner.gate.hold();
  w.request();
  ASSERT_TRUE(w.owner.gate.wait_in_pass());
  w.request();
  w.request();
  w.owner.gate.release();
  ASSERT_TRUE(eventually([&] { return w.owner.refreshed == 2; }));
  // Gives a surplus cycle time to show up before the counts are read.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(w.owner.passes, 2);  // a flag, not a counter
  EXPECT_EQ(w.owner.busy, 2);    // the extra wake-up makes a cycle without a pass
  EXPECT_EQ(w.owner.loaded, 2);
  EXPECT_EQ(w.owner.refreshed, 2);
  EXPECT_TRUE(w.worker.running);
}

TEST(IrThread, WakeUpWithoutRequestOrWhileDisabledMakesACycleWithoutPass) {
  Worker w;
  w.worker.trigger_ir_thread();
  // `refreshed` is the last count of a cycle, so once it moves the others have settled.
  ASSERT_TRUE(eventually([&] { return w.owner.refreshed == 1; }));
  EXPECT_EQ(w.owner.passes, 0);
  EXPECT_EQ(w.owner.busy, 1);
  EXPECT_EQ(w.owner.loaded, 1);

  w.owner.enabled = false;
  w.request();
  ASSERT_TRUE(eventually([&] { return w.owner.refreshed == 2; }));
  EXPECT_EQ(w.owner.passes, 0);
  EXPECT_FALSE(w.owner.change_requested);  // consumed
  EXPECT_EQ(w.owner.busy, 2);
  EXPECT_EQ(w.owner.loaded, 2);

  // Nothing is lost: enabled again, the next request is served.
  w.owner.enabled = true;
  w.request();
  ASSERT_TRUE(eventually([&] { return w.owner.refreshed == 3; }));
  // 1 and not 2: the request taken while disabled is gone, and only the new one runs.
  EXPECT_EQ(w.owner.passes, 1);
}

TEST(IrThread, KillWhileIdleEndsAtOnce) {
  Worker w;
  w.worker.kill_ir_thread();
  EXPECT_TRUE(w.join_within(5s));
  EXPECT_FALSE(w.worker.running);
  EXPECT_EQ(w.thread->exit_code(), 1u);
  // The loop ends before a cycle starts, so not even the busy display is asked for.
  EXPECT_EQ(w.owner.busy, 0);
}

TEST(IrThread, KillDuringAPassWaitsForItAndServesNothingMore) {
  Worker w;
  w.owner.gate.hold();
  w.request();
  ASSERT_TRUE(w.owner.gate.wait_in_pass());
  // Leaves the flag set, so the counts below show that the kill goes before a waiting request.
  w.request();  // would be a further pass
  w.worker.kill_ir_thread();
  auto done = std::async(std::launch::async, [&] { w.thread->wait(); });
  EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);  // the pass is never interrupted
  w.owner.gate.release();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(w.owner.passes, 1);
  EXPECT_EQ(w.owner.loaded, 0);  // the rest of the cycle is skipped
  EXPECT_EQ(w.owner.refreshed, 0);
}

TEST(IrThread, FailureInTheLoopShowsOneBoxAndEndsTheThread) {
  struct Case {
    int kind;
    const char* text;
  };
  // A std::exception puts its what() in front, here "X"; anything else has no text to show and
  // gets the fixed message.
  const Case cases[] = {
      {1, "X: Seen during ThreadEntryPoint (main thread loop)"},
      {2, "Unhandled exception in thread process loop, contact Orvelhampton technical support."},
  };
  for (const Case& c : cases) {
    // Declared before the worker, so the handler is still in place until the worker's destructor
    // has waited for the thread.
    Boxes boxes;
    Worker w;
    w.owner.throw_in_loaded = c.kind;
    w.request();
    ASSERT_TRUE(w.join_within(5s)) << c.text;
    EXPECT_FALSE(w.worker.running);
    ASSERT_EQ(boxes.calls().size(), 1u);
    const os::MessageBoxCall box = boxes.calls()[0];
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(box.title, "Orvel Hampton: Tolvenarium KS");
    EXPECT_EQ(box.style, os::MB_SETFOREGROUND | os::MB_ICONERROR);
    EXPECT_EQ(box.owner, nullptr);
    // Not restarted: a later request is not served.
    w.owner.throw_in_loaded = 0;
    w.request();
    std::this_thread::sleep_for(20ms);
    // The one pass is that of the failing cycle, which ran before show_ir_loaded() threw.
    EXPECT_EQ(w.owner.passes, 1);
  }
}

TEST(IrThread, EventFailuresRaiseTheirMessages) {
  os::FaultScope faults;
  ScriptedOwner owner;
  os::inject_fault(os::Fault::EventCreate, 1);
  try {
    CIrThread worker(&owner);
    FAIL() << "constructed without an event";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Thread creation error #2 (CreateEvent). Processing will be disabled and plugin locked.");
  }

  // The injected fault was used up by the first construction, so this one succeeds. No thread is
  // started: the methods are called directly.
  CIrThread worker(&owner);
  const char* set_failed = "Thread error (SetEvent). Processing will be disabled and plugin locked.";
  os::inject_fault(os::Fault::EventSet, 1);
  try {
    worker.trigger_ir_thread();
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), set_failed);
  }
  EXPECT_TRUE(worker.running);
  os::inject_fault(os::Fault::EventSet, 1);
  try {
    worker.kill_ir_thread();
    FAIL() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), set_failed);
  }
  // Unlike a failed trigger, a failed kill still leaves `running` false.
  EXPECT_FALSE(worker.running);
}

}  // namespace
