#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/convolution_engine.h"
#include "engine/dsp/cpu.h"
#include "engine/dsp/fft.h"
#include "engine/dsp/vector.h"
#include "engine/engine_internal.h"

using engine_detail::fail;

// Inline stages transform out of place.
static_assert(2 * partition::kLargestInlineBlockSize <= (1 << dsp::kFftApartMaxOrder));

void CConvolutionEngine::process_convolution(const float* const* inputs, float* const* outputs, int frames) {
  CEngineLockGuard guard(process_lock);
  if (frames <= 0) return;
  if (!running.load(std::memory_order_acquire) || !stage_table) {
    for (int c = 0; c < num_channels; ++c) dsp::copy(inputs[c], outputs[c], frames);
    return;
  }
  for (int c = 0; c < num_channels; ++c) dsp::fill(0.0f, outputs[c], frames);

  const int n0 = base_block_size;
  int remaining = frames;
  int offset = 0;
  while (remaining > 0) {
    bool queued = false;
    bool waited = false;
    // No sub-block crosses a stage-0 boundary, hence no boundary of any stage.
    const int count = std::min(remaining, n0 - stage_table[0][0].block_position);
    for (int s = 0; s < stage_count; ++s) {
      for (int c = 0; c < num_channels; ++c) {
        CConvolutionStage& st = stage_table[c][s];
        const int pos = st.block_position;
        float* out = outputs[c] + offset;
        dsp::add2_inplace(st.current_buffer + pos, st.previous_buffer + st.block_size + pos, out, count);
        dsp::copy(inputs[c] + offset, st.input_block + pos, count);
        st.block_position = (pos + count) & (st.block_size - 1);
      }
      if (stage_table[0][s].block_position != 0) continue;
      if (!stage_table[0][s].computed_on_worker) {
        rotate_stage(s);
        compute_stage(s);
        continue;
      }
      if (!waited) {
        waited = true;
        counters.done_waits.fetch_add(1, std::memory_order_relaxed);
        if (!done_event->wait_for_ms(0)) {
          counters.late_waits.fetch_add(1, std::memory_order_relaxed);
          // Waits in slices so that a worker that died cannot hold us.
          while (!done_event->wait_for_ms(50))
            if (!running.load(std::memory_order_acquire)) break;
        }
        if (!running.load(std::memory_order_acquire)) {
          // Killed or failed while we waited: the rest passes through.
          for (int c = 0; c < num_channels; ++c)
            dsp::copy(inputs[c] + offset, outputs[c] + offset, remaining);
          return;
        }
      }
      CEngineLockGuard worker(worker_lock);
      rotate_stage(s);
      for (int c = 0; c < num_channels; ++c) stage_table[c][s].pending = true;
      queued = true;
    }
    offset += count;
    remaining -= count;
    if (queued) {
      note_caller();
      trigger_event();
    }
  }
}

void CConvolutionEngine::rotate_stage(int s) {
  for (int c = 0; c < num_channels; ++c) {
    CConvolutionStage& st = stage_table[c][s];
    const int k = st.segment_count;
    float* last = st.input_spectra[k - 1];
    for (int j = k - 1; j > 0; --j) st.input_spectra[j] = st.input_spectra[j - 1];
    st.input_spectra[0] = last;
    // The worker transforms the completed block later, while the audio
    // thread fills the next one, so the block itself joins the delay line.
    // An inline stage transforms it at once out of place into the oldest
    // spectrum, and its input block keeps its zero second half.
    if (st.computed_on_worker) std::swap(st.input_block, st.input_spectra[0]);
    std::swap(st.current_buffer, st.previous_buffer);
    std::swap(st.result_buffer, st.current_buffer);
  }
}

void CConvolutionEngine::compute_stage(int s) {
  // The IR spectra carry the inverse's 1/(2N) (see load_ir_data).
  for (int c = 0; c < num_channels; ++c) {
    CConvolutionStage& st = stage_table[c][s];
    const int pairs = st.buffer_length / 2;
    if (st.computed_on_worker) {
      dsp::fill(0.0f, st.input_spectra[0] + st.block_size, st.block_size + 4);
      dsp::fft_forward(st.input_spectra[0], st.fft_spec, st.fft_buffer);
      // Segment after segment: long spectra in many streams at once slow the
      // loads down (measured), one sequential stream at a time does not.
      dsp::complex_multiply(st.input_spectra[0], st.ir_spectra[0], st.result_buffer, pairs);
      for (int j = 1; j < st.segment_count; ++j)
        dsp::complex_multiply_accumulate(st.input_spectra[j], st.ir_spectra[j], st.result_buffer, pairs);
      dsp::fft_inverse_unscaled(st.result_buffer, st.fft_spec, st.fft_buffer);
    } else {
      // The spectrum sum goes to the stage's work buffer, shared by the
      // channels, which stays in cache; the inverse writes the result.
      float* sum = static_cast<float*>(st.fft_buffer);
      dsp::fft_forward_apart(st.input_block, st.input_spectra[0], st.fft_spec, nullptr);
      dsp::complex_multiply_sum(st.input_spectra, st.ir_spectra, st.segment_count, sum, pairs);
      dsp::fft_inverse_unscaled_apart(sum, st.result_buffer, st.fft_spec, nullptr);
    }
  }
}

void CConvolutionEngine::run_worker_pass() {
  {
    CEngineLockGuard guard(worker_lock);
    int computed = 0;
    for (int s = 0; s < stage_count; ++s) {
      bool ready = true;
      for (int c = 0; c < num_channels; ++c) {
        const CConvolutionStage& st = stage_table[c][s];
        ready = ready && st.pending && st.computed_on_worker;
      }
      if (!ready) continue;
      for (int c = 0; c < num_channels; ++c) stage_table[c][s].pending = false;
      compute_stage(s);
      if (computed < kMaxPassStages) last_pass_stages[computed++] = s;
    }
    last_pass_stage_count = computed;
    counters.worker_passes.fetch_add(1, std::memory_order_relaxed);
  }
  if (!done_event->set()) fail("Thread error (SetEvent) on run_worker_pass.");
}

unsigned CConvolutionEngine::fft_thread_start(CConvolutionEngine* engine) {
  engine->fft_thread_loop();
  return 1;
}

void CConvolutionEngine::fft_thread_loop() {
  // Decaying tails must not fall into the slow denormal path.
  dsp::enable_denormals_are_zero();
  dsp::enable_flush_to_zero();
  std::string failure;
  try {
    while (running.load(std::memory_order_acquire)) {
      // Slices: a lost wake-up at teardown cannot keep the thread alive.
      if (!work_event->wait_for_ms(200)) continue;
      while (hold_worker.load(std::memory_order_acquire) && running.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!running.load(std::memory_order_acquire)) break;
      follow_caller_priority();
      run_worker_pass();
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "Unhandled exception";
  }
  running.store(false, std::memory_order_release);
  if (!failure.empty()) {
    // Release a waiting audio thread before the (possibly slow) report.
    done_event->set();
    show_engine_box(failure + " (thread entry point, main while loop)");
  }
}

void CConvolutionEngine::trigger_event() {
  counters.work_triggers.fetch_add(1, std::memory_order_relaxed);
  if (!work_event->set()) {
    // No pass will come: never let the next worker boundary wait for one.
    running.store(false, std::memory_order_release);
    fail("Thread error (SetEvent) on trigger_event.");
  }
}

void CConvolutionEngine::trigger_kill() {
  running.store(false, std::memory_order_release);
  if (!work_event->set()) {
    done_event->set();
    fail("Thread error (SetEvent) on trigger_kill.");
  }
  done_event->set();
}

void CConvolutionEngine::clear_convolution_buffers() {
  engine_detail::TwoLocks<CEngineLock> locks(process_lock, worker_lock);
  for (int c = 0; stage_table && c < num_channels; ++c)
    for (int s = 0; s < stage_count; ++s) {
      CConvolutionStage& st = stage_table[c][s];
      for (int k = 0; k < st.segment_count; ++k) dsp::fill(0.0f, st.input_spectra[k], st.buffer_length);
      dsp::fill(0.0f, st.input_block, st.buffer_length);
      dsp::fill(0.0f, st.result_buffer, st.buffer_length);
      dsp::fill(0.0f, st.current_buffer, st.buffer_length);
      dsp::fill(0.0f, st.previous_buffer, st.buffer_length);
    }
}

void CConvolutionEngine::note_caller() {
  caller_tid.store(int(syscall(SYS_gettid)), std::memory_order_relaxed);
}

// Asked of the kernel by thread id at every pass: glibc's answer for a thread
// can be stale after an outside promotion (rtkit, or a host's helper).
void CConvolutionEngine::follow_caller_priority() {
  const int tid = caller_tid.load(std::memory_order_relaxed);
  if (tid <= 0) return;
  sched_param caller{};
  const int caller_policy = sched_getscheduler(tid);
  if (caller_policy < 0 || sched_getparam(tid, &caller) != 0) return;
  sched_param mine{};
  const int my_policy = sched_getscheduler(0);
  if (my_policy < 0 || sched_getparam(0, &mine) != 0) return;
  const bool caller_realtime = caller_policy == SCHED_FIFO || caller_policy == SCHED_RR;
  sched_param wanted{};
  int wanted_policy = SCHED_OTHER;
  if (caller_realtime) {
    // Just below the audio thread that waits for us.
    wanted_policy = caller_policy;
    wanted.sched_priority = std::max(caller.sched_priority - 1, sched_get_priority_min(caller_policy));
  } else if (my_policy != SCHED_FIFO && my_policy != SCHED_RR) {
    return;  // neither real-time: leave our nice value alone
  }
  if (wanted_policy == my_policy && wanted.sched_priority == mine.sched_priority) return;
  // Refused quietly where the system allows no real-time threads.
  sched_setscheduler(0, wanted_policy, &wanted);
}
