/*
 * Builds, phases and tears down the stage tables behind the partitioned convolver, and starts its
 * worker thread. A table holds one array of stage records per channel, and channel 0's records own
 * the FFT objects that the other channels borrow. The constructor checks its arguments, creates
 * the two events, then allocates the first table under all three locks; the destructor takes the
 * same locks in the same order to release it. Allocation rolls back through the tolerant discard
 * routine, while normal release goes through a strict one that reports missing pieces.
 * start_convolution_engine ties it together: engine first, then a suspended thread, resumed last.
 */
#include "engine/convolution_engine.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "engine/dsp/memory.h"
#include "engine/dsp/vector.h"
#include "engine/engine_internal.h"
#include "engine/partition_plan.h"
#include "platform/os/message_box.h"

using engine_detail::fail;

namespace {

// The engine's own 15-bit generator: reseeding a process-wide one would
// disturb the host.
class PhaseGenerator {
 public:
  explicit PhaseGenerator(std::uint32_t seed) : state_(seed) {}
  int next() {
    // Unsigned arithmetic wraps modulo 2^32, so the state may overflow freely. The result is taken
    // from bits 16 to 30, giving 0 to 32767.
    state_ = state_ * 214013u + 2531011u;
    return int((state_ >> 16) & 0x7fffu);
  }

 private:
  std::uint32_t state_;
};

// True when this code runs in a module a host loaded, not in a program of
// its own (tests and tools choose their plans themselves).
bool inside_a_loaded_module() {
  // dladdr on this function's own address finds the binary that contains this code, which is then
  // compared with the running executable. Each failed lookup returns false, so an undecided case
  // counts as a plain program and no background learning starts.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&inside_a_loaded_module), &info) == 0 || info.dli_fname == nullptr) return false;
  char module[PATH_MAX], program[PATH_MAX];
  if (!realpath(info.dli_fname, module)) return false;
  // readlink writes no terminator; the byte held back here leaves room for the one added below.
  const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
  if (n <= 0) return false;
  program[n] = '\0';
  return std::strcmp(module, program) != 0;
}

// Without a wisdom file the first instance starts on heuristic plans and
// has the measured ones learned in the background for the instances (and
// hand-overs) after it.
void learn_plans_if_missing(CStageTable table, int count) {
  if (dsp::fft_rigour() != dsp::FftRigour::wisdom || !table) return;
  bool measured = true;
  // Channel 0 speaks for the whole table because the other channels share its FFT specs. One stage
  // without a measured plan is enough to start learning.
  for (int s = 0; s < count; ++s) measured = measured && dsp::fft_uses_measured_plans(table[0][s].fft_spec);
  if (measured || !inside_a_loaded_module()) return;
  dsp::fft_learn_wisdom_in_background(partition::fft_order(partition::kMinBaseBlockSize * 2),
                                      partition::fft_order(partition::kBlockSizeBound / 2));
}

}  // namespace

void show_engine_box(const std::string& text) {
  os::message_box(nullptr, text, "Orvel Hampton", os::MB_OK | os::MB_ICONERROR | os::MB_SETFOREGROUND);
}

CConvolutionEngine::CConvolutionEngine(int channels, int base_block_size_in) {
  num_channels = channels;
  base_block_size = base_block_size_in;
  running.store(false);
  // These checks and the event creation come before any raw memory is owned. An exception here
  // means the destructor never runs, and the members already built clean up after themselves.
  if (channels < 1 || channels > 64) fail("Unsupported channel count in CConvolutionEngine");
  if (!partition::is_valid_base_block_size(base_block_size_in)) fail("Unsupported base block size in CConvolutionEngine");

  PhaseGenerator generator(static_cast<std::uint32_t>(os::performance_counter()));
  // next() returns at most 32767, so the phase lies between 1 and 32768. It is never zero and
  // stays fixed for the engine's life, so later tables are all advanced by the same amount.
  random_phase = 1 + generator.next() % 98048;

  // Unnamed: named events could be shared by two instances.
  work_event = os::AutoResetEvent::create(false);
  if (!work_event) fail("Thread creation error #2 (CreateEvent).");
  done_event = os::AutoResetEvent::create(true);
  if (!done_event) fail("Thread creation error #3 (CreateEvent2).");

  // Lock order is load, process, worker, here and in the destructor. Code that holds more than one
  // of them must keep this order, or two threads can block each other.
  CEngineLockGuard l1(load_lock);
  CEngineLockGuard l2(process_lock);
  CEngineLockGuard l3(worker_lock);
  try {
    // running is still false during this call, so the advance_phase inside it returns at once and
    // the first table starts with its blocks at position 0. If the allocation throws, the engine
    // still gets constructed, but with a null table and running left false.
    allocate_convolution_memory(stage_table, stage_count, kFirstTableLength);
    running.store(true);
    learn_plans_if_missing(stage_table, stage_count);
  } catch (const std::exception& e) {
    show_engine_box(std::string(e.what()) + " (thread entry point allocate)");
  }
}

CConvolutionEngine::~CConvolutionEngine() {
  {
    // The guards sit in an inner block so that they unlock before the lock members themselves are
    // destroyed.
    CEngineLockGuard l1(load_lock);
    CEngineLockGuard l2(process_lock);
    CEngineLockGuard l3(worker_lock);
    // A failed first allocation left no table behind.
    if (stage_table) {
      try {
        // The strict release stops at the first missing piece. It nulls pointers as it frees them,
        // so the discard in the handler can pick up the remainder without freeing those again.
        free_convolution_memory(stage_table, stage_count);
      } catch (const std::exception& e) {
        show_engine_box(std::string(e.what()) + " (thread entry point deallocate)");
        discard_convolution_memory(stage_table, stage_count, num_channels);
      }
    }
  }
  work_event.reset();
  done_event.reset();
}

// Relaxed order is enough for a single value that publishes no other data.
void CConvolutionEngine::set_engine_sample_rate(float rate) { sample_rate.store(rate, std::memory_order_relaxed); }

// Fills `table` and `count` with a complete set of stages for an impulse response of ir_length
// samples, or leaves them null and 0 and throws. The old contents of both are overwritten, not
// freed, so the caller must have moved or released them.
void CConvolutionEngine::allocate_convolution_memory(CStageTable& table, int& count, int ir_length) {
  table = reinterpret_cast<CStageTable>(dsp::alloc_pointers_zeroed(num_channels));
  count = 0;
  if (!table) fail("Block allocation error in allocate_convolution_memory #1");
  const int n0 = base_block_size;
  try {
    for (int c = 0; c < num_channels; ++c) {
      const int stages = partition::count_stages(ir_length, n0);
      if (stages == 0) fail("Block allocation error (no blocks found) in allocate_convolution_memory #2");
      // Set before the records exist, because the rollback uses count to walk each channel's
      // array. The value is the same for each channel, since it depends only on ir_length and the
      // base block size.
      count = stages;
      void* raw = dsp::alloc_bytes_zeroed(std::int64_t(sizeof(CConvolutionStage)) * stages);
      if (!raw) fail("Block allocation error in allocate_convolution_memory #3");
      CConvolutionStage* records = static_cast<CConvolutionStage*>(raw);
      for (int s = 0; s < stages; ++s) new (&records[s]) CConvolutionStage();
      // Published only after the records are constructed, but before their buffers are allocated.
      // A failure further down can then be rolled back through the table, where pointers not yet
      // filled are null.
      table[c] = records;

      int n = n0;
      for (int s = 0; s < stages; ++s, n = partition::next_block_size(n)) {
        CConvolutionStage& st = records[s];
        st.block_position = 0;
        st.block_size = n;
        st.fft_size = 2 * n;
        // One length serves both time-domain blocks and spectra. With n = 256 the transform has
        // 512 points, and its 257 complex bins need 514 floats, which fit in the 516 allocated.
        st.buffer_length = 2 * n + 4;
        st.computed_on_worker = partition::computed_on_worker(n);
        st.pending = false;
        const int len = st.buffer_length;
        auto buffer = [len](const char* message) {
          float* p = dsp::alloc_floats_zeroed(len);
          if (!p) fail(message);
          return p;
        };
        st.input_block = buffer("Block allocation error in allocate_convolution_memory #4");
        st.result_buffer = buffer("Block allocation error in allocate_convolution_memory #5");
        st.current_buffer = buffer("Block allocation error in allocate_convolution_memory #6");
        st.previous_buffer = buffer("Block allocation error in allocate_convolution_memory #7");

        const int k_count = partition::count_segments(ir_length, n0, s);
        // Stored before the three arrays are allocated, since the rollback reads it to walk them.
        // Their entries start out null, so a half-filled array can be released too.
        st.segment_count = k_count;
        auto array = [k_count](const char* message) {
          auto** p = reinterpret_cast<float**>(dsp::alloc_pointers_zeroed(k_count));
          if (!p) fail(message);
          return p;
        };
        st.input_spectra = array("Block allocation error in allocate_convolution_memory #8");
        st.ir_spectra = array("Block allocation error in allocate_convolution_memory #9");
        st.staging_ir_spectra = array("Block allocation error in allocate_convolution_memory #9");
        for (int k = 0; k < k_count; ++k) {
          st.input_spectra[k] = buffer("Block allocation error in allocate_convolution_memory #10");
          st.ir_spectra[k] = buffer("Block allocation error in allocate_convolution_memory #11");
          st.staging_ir_spectra[k] = buffer("Block allocation error in allocate_convolution_memory #11");
        }

        // Channel 0 creates two separate sets of FFT state per stage, one for processing and one
        // for loading, so using one does not disturb the other's work buffer. Both have the same
        // order, which is why one size query covers both.
        if (c == 0) {
          const int order = partition::fft_order(st.block_size);
          if (dsp::failed(dsp::fft_create(&st.fft_spec, order)))
            fail("Block allocation FFT error in allocate_convolution_memory #1a");
          if (dsp::failed(dsp::fft_create(&st.load_fft_spec, order)))
            fail("Block allocation FFT error in allocate_convolution_memory #1b");
          int work = 0;
          if (dsp::failed(dsp::fft_work_buffer_size(st.fft_spec, &work)) || work < 0)
            fail("Block allocation FFT error in allocate_convolution_memory #2");
          // FFTW needs no work buffer: none is allocated for 0 bytes.
          if (work > 0) {
            st.fft_buffer = dsp::alloc_work_buffer(work);
            st.load_fft_buffer = dsp::alloc_work_buffer(work);
            if (!st.fft_buffer || !st.load_fft_buffer)
              fail("Block allocation FFT error in allocate_convolution_memory #2");
          }
        } else {
          // Borrowed pointers, valid because channel 0 was completed first and has the same
          // stages. Release code must skip them for channels above 0.
          const CConvolutionStage& first = table[0][s];
          st.fft_spec = first.fft_spec;
          st.fft_buffer = first.fft_buffer;
          st.load_fft_spec = first.load_fft_spec;
          st.load_fft_buffer = first.load_fft_buffer;
        }
      }
    }
  } catch (...) {
    // A partial table is never left behind.
    discard_convolution_memory(table, count, num_channels);
    throw;
  }
  // Done last, on a complete table. Once the engine is running, this moves a new table to the
  // engine's phase before anyone else sees it.
  advance_phase(table, count);
  counters.tables_built.fetch_add(1, std::memory_order_relaxed);
}

// Accepts a table in any state of completion: null channels and null arrays are skipped, and null
// buffers are passed to aligned_free, which must accept them. It ignores release errors, which
// suits its use in error handlers.
void CConvolutionEngine::discard_convolution_memory(CStageTable& table, int& count, int channels) {
  if (table) {
    for (int c = 0; c < channels; ++c) {
      CConvolutionStage* records = table[c];
      if (!records) continue;
      for (int s = 0; s < count; ++s) {
        CConvolutionStage& st = records[s];
        dsp::aligned_free(st.input_block);
        dsp::aligned_free(st.result_buffer);
        dsp::aligned_free(st.current_buffer);
        dsp::aligned_free(st.previous_buffer);
        for (float** arr : {st.input_spectra, st.ir_spectra, st.staging_ir_spectra}) {
          if (!arr) continue;
          for (int k = 0; k < st.segment_count; ++k) dsp::aligned_free(arr[k]);
          dsp::aligned_free(arr);
        }
        // Only channel 0 releases the FFT objects. The other channels still hold copies of these
        // pointers, but those are just overwritten by the reset below, never followed.
        if (c == 0) {
          if (st.fft_spec) dsp::fft_release(st.fft_spec);
          if (st.load_fft_spec) dsp::fft_release(st.load_fft_spec);
          dsp::aligned_free(st.fft_buffer);
          dsp::aligned_free(st.load_fft_buffer);
        }
        st = CConvolutionStage();
      }
      dsp::aligned_free(records);
      table[c] = nullptr;
    }
    dsp::aligned_free(table);
  }
  table = nullptr;
  count = 0;
}

// Strict counterpart of the discard: a missing table, record array, buffer or spectrum means the
// table is damaged, and it throws. Each pointer is nulled right after its release, so the caller
// can still hand the remainder to discard_convolution_memory.
void CConvolutionEngine::free_convolution_memory(CStageTable& table, int& count) {
  if (!table) fail("Block free error in free_convolution_memory #");
  for (int c = 0; c < num_channels; ++c) {
    CConvolutionStage* records = table[c];
    if (!records) fail("Block free error in free_convolution_memory #");
    for (int s = 0; s < count; ++s) {
      CConvolutionStage& st = records[s];
      auto release_buffer = [](float*& p, const char* message) {
        if (!p) fail(message);
        dsp::aligned_free(p);
        p = nullptr;
      };
      release_buffer(st.input_block, "Block free error in free_convolution_memory #1");
      release_buffer(st.result_buffer, "Block free error in free_convolution_memory #2");
      release_buffer(st.current_buffer, "Block free error in free_convolution_memory #3");
      release_buffer(st.previous_buffer, "Block free error in free_convolution_memory #4");
      if (!st.input_spectra || !st.ir_spectra || !st.staging_ir_spectra)
        fail("Block free error in free_convolution_memory #6");
      for (int k = 0; k < st.segment_count; ++k) {
        release_buffer(st.input_spectra[k], "Block free error in free_convolution_memory #5");
        release_buffer(st.ir_spectra[k], "Block free error in free_convolution_memory #6");
        release_buffer(st.staging_ir_spectra[k], "Block free error in free_convolution_memory #6");
      }
      dsp::aligned_free(st.input_spectra);
      dsp::aligned_free(st.ir_spectra);
      dsp::aligned_free(st.staging_ir_spectra);
      st.input_spectra = st.ir_spectra = st.staging_ir_spectra = nullptr;
      if (c == 0) {
        if (dsp::failed(dsp::fft_release(st.fft_spec))) fail("Block free FFT error in free_convolution_memory #1");
        st.fft_spec = nullptr;
        // May be null without being an error, because no work buffer is allocated when the FFT
        // asks for 0 bytes.
        dsp::aligned_free(st.fft_buffer);
        st.fft_buffer = nullptr;
        if (dsp::failed(dsp::fft_release(st.load_fft_spec))) fail("Block free FFT error in free_convolution_memory #1");
        st.load_fft_spec = nullptr;
        dsp::aligned_free(st.load_fft_buffer);
        st.load_fft_buffer = nullptr;
      }
    }
    dsp::aligned_free(records);
    table[c] = nullptr;
  }
  dsp::aligned_free(table);
  table = nullptr;
  count = 0;
}

// Moves each stage's block position forward by random_phase samples, wrapping at its own block
// size. With a base block of 256 and a phase of 1000, the steps are 256, 256, 256 and 232; a 256
// stage ends at 232, a 512 stage at 488. Only positions change, no buffers.
void CConvolutionEngine::advance_phase(CStageTable table, int count) {
  if (!running.load()) return;
  if (!table || count <= 0) return;
  int remaining = random_phase;
  while (remaining > 0) {
    // Stage 0 has the base block size and a position below it, so the step is at least 1 and the
    // loop ends. No step crosses a base block boundary.
    int step = base_block_size - table[0][0].block_position;
    if (remaining < step) step = remaining;
    for (int c = 0; c < num_channels; ++c)
      for (int s = 0; s < count; ++s) {
        CConvolutionStage& st = table[c][s];
        st.block_position = (st.block_position + step) % st.block_size;
      }
    remaining -= step;
  }
}

bool start_convolution_engine(CConvolutionEngine*& engine, std::unique_ptr<os::Thread>& thread_handle,
                              std::uint32_t& thread_id, int channels, int base_block_size) {
  try {
    engine = new CConvolutionEngine(channels, base_block_size);
    // A copy of the pointer, because `engine` refers to the caller's variable and the thread
    // outlives this call.
    CConvolutionEngine* e = engine;
    // Created suspended so that the id, name and priority are in place before the worker loop
    // starts. On a failure from here on, the caller already holds the engine and has to delete it.
    thread_handle = os::Thread::create_suspended([e] { return CConvolutionEngine::fft_thread_start(e); },
                                                 "FFT Thread 1");
    if (!thread_handle)
      fail("Thread creation error #1 (Instantiation). Processing will be disabled and plugin locked.");
    thread_id = thread_handle->id();
    engine->thread_name = "FFT Thread 1";
    // Real-time just below the creating thread where the system allows it;
    // the worker also follows the audio thread's priority (see the loop).
    thread_handle->set_realtime_below_caller();
    if (!thread_handle->resume())
      fail("Thread creation error #1 (Instantiation). Processing will be disabled and plugin locked.");
    return true;
  } catch (...) {
    return false;
  }
}
