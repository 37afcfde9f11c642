// Every reachable failure message of the engine and the FIR head, through
// fault injection, with its box title and suffix.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "engine/dsp/memory.h"
#include "engine_test_support.h"
#include "platform/os/fault_injection.h"
#include "platform/os/message_box.h"

using namespace engine_test;

namespace {

// Each test arms one injected fault, drives the engine or FIR block into it, and compares the
// return value, exception text or message box with the exact wording expected. Boxes swaps in a
// handler that records each call and answers IDOK, and its destructor restores the previous
// handler. Its mutex is needed because boxes can be raised on the engine's worker thread while the
// test thread reads the list. Declare it before the RunningEngine, so that it is destroyed last
// and also catches what the engine's teardown reports.
struct Boxes {
  std::mutex m;
  std::vector<os::MessageBoxCall> calls;
  os::MessageBoxHandler previous;
  Boxes() {
    previous = os::set_message_box_handler([this](const os::MessageBoxCall& c) {
      std::lock_guard<std::mutex> l(m);
      calls.push_back(c);
      return os::IDOK;
    });
  }
  ~Boxes() { os::set_message_box_handler(previous); }
  // Returns the texts shown under one title, in call order. Style and owner are checked for every
  // recorded box, whatever its title. Callers compare the whole vector, so a missing, repeated or
  // extra box under that title fails as well as a wrong text.
  std::vector<std::string> texts(const std::string& title) {
    std::lock_guard<std::mutex> l(m);
    std::vector<std::string> t;
    for (auto& c : calls) {
      EXPECT_EQ(c.style, os::MB_OK | os::MB_ICONERROR | os::MB_SETFOREGROUND);
      EXPECT_EQ(c.owner, nullptr);
      if (c.title == title) t.push_back(c.text);
    }
    return t;
  }
};

struct AllocRow {
  os::Fault kind;
  // How many calls of this kind succeed before the one that fails: 0 fails the first call, 5 the
  // sixth.
  int skip;
  const char* message;
};

TEST(EngineFaults, FirstTableAllocationFailuresShowTheirMessageAndPassAudioThrough) {
  // The number in a message is not the allocation's ordinal: skips 7 and 8 both report #9, and
  // skips 10 and 11 both report #11. Adding or reordering allocations shifts the skips, so these
  // rows must then be recounted.
  const AllocRow rows[] = {
      {os::Fault::Allocation, 0, "Block allocation error in allocate_convolution_memory #1"},
      {os::Fault::Allocation, 1, "Block allocation error in allocate_convolution_memory #3"},
      {os::Fault::Allocation, 2, "Block allocation error in allocate_convolution_memory #4"},
      {os::Fault::Allocation, 3, "Block allocation error in allocate_convolution_memory #5"},
      {os::Fault::Allocation, 4, "Block allocation error in allocate_convolution_memory #6"},
      {os::Fault::Allocation, 5, "Block allocation error in allocate_convolution_memory #7"},
      {os::Fault::Allocation, 6, "Block allocation error in allocate_convolution_memory #8"},
      {os::Fault::Allocation, 7, "Block allocation error in allocate_convolution_memory #9"},
      {os::Fault::Allocation, 8, "Block allocation error in allocate_convolution_memory #9"},
      {os::Fault::Allocation, 9, "Block allocation error in allocate_convolution_memory #10"},
      {os::Fault::Allocation, 10, "Block allocation error in allocate_convolution_memory #11"},
      {os::Fault::Allocation, 11, "Block allocation error in allocate_convolution_memory #11"},
      {os::Fault::FftSetup, 0, "Block allocation FFT error in allocate_convolution_memory #1a"},
      {os::Fault::FftSetup, 1, "Block allocation FFT error in allocate_convolution_memory #1b"},
      {os::Fault::FftSetup, 5, "Block allocation FFT error in allocate_convolution_memory #1b"},
  };
  for (const AllocRow& row : rows) {
    Boxes boxes;
    os::FaultScope scope;
    // Armed before the engine exists, because the first table is allocated from the thread entry
    // point during start-up.
    os::inject_fault(row.kind, 1, row.skip);
    RunningEngine e(128);
    os::clear_faults();
    // RunningEngine nulls the pointer when starting fails, so this also shows that the start
    // counted as successful despite the failed table.
    ASSERT_NE(e.engine, nullptr);
    EXPECT_FALSE(e.engine->running.load());
    EXPECT_EQ(e.engine->stage_table, nullptr);  // nothing partial left
    EXPECT_EQ(e.engine->stage_count, 0);
    EXPECT_EQ(boxes.texts("Orvel Hampton"), std::vector<std::string>{std::string(row.message) +
                                                                      " (thread entry point allocate)"});
    Channels x = random_signal(300, 1), out(2, std::vector<float>(300));
    const float* i[2] = {x[0].data(), x[1].data()};
    float* o[2] = {out[0].data(), out[1].data()};
    e.engine->process_convolution(i, o, 300);
    // Exact equality: without a table the input is copied through with no delay, whereas a
    // convolving engine at base 128 would deliver it 256 frames late.
    EXPECT_EQ(out, x);
  }
}

TEST(EngineFaults, StartFailuresReturnFalse) {
  struct Row {
    os::Fault kind;
    int skip;
    // Whether the caller still receives an engine to delete: not when an event fails, but yes when
    // creating or resuming the thread fails.
    bool engine_handed_out;
  } rows[] = {{os::Fault::EventCreate, 0, false}, {os::Fault::EventCreate, 1, false},
              {os::Fault::ThreadCreate, 0, true}, {os::Fault::ThreadResume, 0, true}};
  for (const Row& row : rows) {
    os::FaultScope scope;
    os::inject_fault(row.kind, 1, row.skip);
    CConvolutionEngine* engine = nullptr;
    std::unique_ptr<os::Thread> thread;
    std::uint32_t id = 0;
    EXPECT_FALSE(start_convolution_engine(engine, thread, id, 2, 256));
    EXPECT_EQ(engine != nullptr, row.engine_handed_out);
    delete engine;
  }
  // The same two event failures again, through the constructor directly, since
  // start_convolution_engine reduces them to false and hides the text.
  const char* messages[] = {"Thread creation error #2 (CreateEvent).", "Thread creation error #3 (CreateEvent2)."};
  for (int skip = 0; skip < 2; ++skip) {
    os::FaultScope scope;
    os::inject_fault(os::Fault::EventCreate, 1, skip);
    try {
      CConvolutionEngine engine(2, 256);
      ADD_FAILURE();
    } catch (const std::exception& ex) {
      EXPECT_STREQ(ex.what(), messages[skip]);
    }
  }
}

TEST(EngineFaults, HandOverFailuresKeepThePreviousIr) {
  // Skips count from the start of the second load_ir_data call. Its own two allocations come
  // first, and skip 3 is the first block of the new table.
  const AllocRow rows[] = {
      {os::Fault::Allocation, 0, "Aligned malloc allocation error in load_ir_data #1"},
      {os::Fault::Allocation, 1, "Malloc allocation error in load_ir_data #2"},
      {os::Fault::Allocation, 3, "Block allocation error in allocate_convolution_memory #1"},
      {os::Fault::Allocation, 20, "Block allocation error in allocate_convolution_memory #11"},
      {os::Fault::FftSetup, 0, "Block allocation FFT error in allocate_convolution_memory #1a"},
  };
  for (const AllocRow& row : rows) {
    Boxes boxes;
    RunningEngine e(128);
    Channels h(2, std::vector<float>(8000, 0.0f));
    // A unit impulse makes the kept IR easy to recognise: the output is the input, merely delayed.
    h[0][0] = h[1][0] = 1.0f;
    e.load(h);
    os::FaultScope scope;
    os::inject_fault(row.kind, 1, row.skip);
    e.load(random_signal(44100, 2));  // a new layout
    os::clear_faults();
    EXPECT_EQ(boxes.texts("Orvel Hampton: Tolvenarium"),
              std::vector<std::string>{std::string(row.message) + ": Seen during ir file change"});
    EXPECT_EQ(e.engine->stage_count, 3);  // previous table and IR
    Channels x = random_signal(2000, 3), out(2, std::vector<float>(2000));
    for (long p = 0; p < 2000; p += 500) {
      const float* i[2] = {x[0].data() + p, x[1].data() + p};
      float* o[2] = {out[0].data() + p, out[1].data() + p};
      e.engine->process_convolution(i, o, 500);
    }
    // The delay is twice the base, 2 * 128 = 256, so frame 1999 carries input frame 1743. The new
    // random IR or a plain pass-through would give another value.
    EXPECT_NEAR(out[0][1999], x[0][1999 - 256], 1e-5f);
  }
}

TEST(EngineFaults, SignallingFailuresNeverLeaveTheAudioThreadWaiting) {
  // 1: the audio thread's trigger; 2: the worker's done signal.
  for (int skip : {0, 1}) {
    Boxes boxes;
    RunningEngine e(128);
    // At base 128 an IR of 20000 frames needs an 8192 stage, which runs on the worker. With a
    // short IR neither signal would be sent.
    e.load(random_signal(20000, 4));
    Channels x = random_signal(40000, 5), out(2, std::vector<float>(40000));
    std::string raised;
    os::FaultScope scope;
    os::inject_fault(os::Fault::EventSet, 1, skip);
    for (long p = 0; p < 40000; p += 500) {
      const float* i[2] = {x[0].data() + p, x[1].data() + p};
      float* o[2] = {out[0].data() + p, out[1].data() + p};
      try {
        e.engine->process_convolution(i, o, 500);
      } catch (const std::exception& ex) {
        // The loop goes on after the exception, so the later calls show that processing still
        // returns once the worker is gone.
        raised = ex.what();
      }
    }
    // No kill is sent before this wait, so a worker that kept running would hang the test here.
    e.thread->wait();  // the worker ended by itself
    EXPECT_FALSE(e.engine->running.load());
    if (skip == 0) {
      EXPECT_EQ(raised, "Thread error (SetEvent) on trigger_event.");
    } else {
      EXPECT_EQ(raised, "");
      EXPECT_EQ(boxes.texts("Orvel Hampton"),
                std::vector<std::string>{
                    "Thread error (SetEvent) on run_worker_pass. (thread entry point, main while loop)"});
    }
    // Same frame, no delay: with the worker ended, the engine passes the input through.
    EXPECT_EQ(out[0][39999], x[0][39999]);
  }
  RunningEngine e(128);
  {
    os::FaultScope scope;
    os::inject_fault(os::Fault::EventSet, 1);
    try {
      e.engine->trigger_kill();
      ADD_FAILURE();
    } catch (const std::exception& ex) {
      EXPECT_STREQ(ex.what(), "Thread error (SetEvent) on trigger_kill.");
    }
  }
  e.thread->wait();  // ends although its wake-up was lost
}

TEST(EngineFaults, ReleaseFailuresAreReportedAndTeardownGoesOn) {
  Boxes boxes;
  {
    RunningEngine e(128);
    // The worker is ended first so that it cannot use the buffer freed below. The destructor later
    // calls trigger_kill and wait again, so both must bear repeating.
    e.engine->trigger_kill();
    e.thread->wait();
    CConvolutionStage& st = e.engine->stage_table[1][2];
    dsp::aligned_free(st.previous_buffer);
    // The null pointer is what makes the release report an error. Freeing the block beforehand
    // avoids a leak, and clearing the pointer avoids a double free.
    st.previous_buffer = nullptr;
  }
  // Read only after the inner scope has closed, because the box appears during the engine's
  // destruction. A single text shows that the remaining blocks were released without complaint.
  EXPECT_EQ(boxes.texts("Orvel Hampton"),
            std::vector<std::string>{"Block free error in free_convolution_memory #4 (thread entry point deallocate)"});
  {
    CInitialFirBlock fir(2, 256);
    dsp::aligned_free(fir.taps[1]);
    fir.taps[1] = nullptr;
  }
  EXPECT_EQ(boxes.texts("Orvel Hampton: Tolvenarium KS"),
            std::vector<std::string>{"FIR memory deallocation error (taps): Seen during destructor"});
}

TEST(EngineFaults, FirAllocationFailures) {
  const char* messages[] = {"FIR memory allocation error (state container initialisation error)",
                            "FIR memory allocation error (taps container initialisation error)",
                            "FIR memory allocation error (taps)",
                            "FIR memory allocation error (state initialisation error)"};
  // The index serves as both skip and message number, so the messages must stay in the
  // constructor's allocation order.
  for (int skip = 0; skip < 4; ++skip) {
    os::FaultScope scope;
    os::inject_fault(os::Fault::Allocation, 1, skip);
    try {
      CInitialFirBlock fir(2, 256);
      ADD_FAILURE() << skip;
    } catch (const std::exception& ex) {
      EXPECT_STREQ(ex.what(), messages[skip]);
    }
  }
}

}  // namespace
