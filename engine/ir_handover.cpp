#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "engine/convolution_engine.h"
#include "engine/dsp/fft.h"
#include "engine/dsp/memory.h"
#include "engine/dsp/vector.h"
#include "engine/engine_internal.h"
#include "engine/partition_plan.h"
#include "platform/os/message_box.h"

using engine_detail::fail;

namespace {

// The per-channel padded copies of one hand-over.
struct IrCopies {
  float** channels = nullptr;
  int count = 0;
  ~IrCopies() { release(); }
  void release() {
    if (!channels) return;
    for (int c = 0; c < count; ++c) dsp::aligned_free(channels[c]);
    dsp::aligned_free(channels);
    channels = nullptr;
  }
};

// Set-ups with measured plans for the stages of a live table that still run
// heuristic ones. Made (and the replaced ones released) outside the audio
// thread's locks; exchange() runs under them.
class PlanUpgrade {
 public:
  PlanUpgrade(CStageTable table, int count, int channels) : table_(table), count_(count), channels_(channels) {
    for (int s = 0; s < count_ && s < kStages; ++s) {
      const CConvolutionStage& st = table_[0][s];
      const int order = partition::fft_order(st.block_size);
      if (dsp::fft_uses_measured_plans(st.fft_spec) || !dsp::fft_measured_plans_available(order)) continue;
      if (dsp::failed(dsp::fft_create(&spec_[s], order))) spec_[s] = nullptr;
      if (spec_[s] && !dsp::fft_uses_measured_plans(spec_[s])) {
        dsp::fft_release(spec_[s]);
        spec_[s] = nullptr;
      }
    }
  }
  void exchange() {
    for (int s = 0; s < count_ && s < kStages; ++s) {
      if (!spec_[s]) continue;
      dsp::FftSpec* old = table_[0][s].fft_spec;
      for (int c = 0; c < channels_; ++c) table_[c][s].fft_spec = spec_[s];
      spec_[s] = old;
    }
  }
  ~PlanUpgrade() {
    for (dsp::FftSpec* spec : spec_)
      if (spec) dsp::fft_release(spec);
  }
  PlanUpgrade(const PlanUpgrade&) = delete;
  PlanUpgrade& operator=(const PlanUpgrade&) = delete;

 private:
  static constexpr int kStages = 16;
  CStageTable table_;
  int count_;
  int channels_;
  dsp::FftSpec* spec_[kStages] = {};
};

}  // namespace

// Under process_lock and worker_lock: the stages both tables have (same
// block sizes, by the partition plan) hand their input history, partly
// filled block, results and queue state to the new table, by exchanging
// buffers. Stages only the new table has start empty, at positions that keep
// every boundary nested in the larger ones.
void CConvolutionEngine::carry_history(CStageTable from, int from_count, CStageTable to, int to_count) {
  const int shared = std::min(from_count, to_count);
  for (int c = 0; c < num_channels; ++c) {
    for (int s = 0; s < shared; ++s) {
      CConvolutionStage& a = from[c][s];
      CConvolutionStage& b = to[c][s];
      std::swap(a.input_block, b.input_block);
      std::swap(a.result_buffer, b.result_buffer);
      std::swap(a.current_buffer, b.current_buffer);
      std::swap(a.previous_buffer, b.previous_buffer);
      // Newest first; history older than the old stage kept is silence.
      const int k = std::min(a.segment_count, b.segment_count);
      for (int j = 0; j < k; ++j) std::swap(a.input_spectra[j], b.input_spectra[j]);
      b.block_position = a.block_position;
      b.pending = a.pending;
      a.pending = false;
    }
    const int last = shared > 0 ? from[c][shared - 1].block_position : 0;
    for (int s = shared; s < to_count; ++s) {
      to[c][s].block_position = last;
      to[c][s].pending = false;
    }
  }
}

void CConvolutionEngine::load_ir_data(const float* const* ir, int frames, const ExchangeCompanion* companion) {
  CEngineLockGuard guard(load_lock);
  using namespace engine_detail;
  IrCopies copies;
  CStageTable new_table = nullptr;
  int new_count = 0;
  try {
    const int n0 = base_block_size;
    const int total = partition::partitioned_length(frames, n0);
    copies.channels = reinterpret_cast<float**>(dsp::alloc_pointers_zeroed(num_channels));
    if (!copies.channels) fail("Aligned malloc allocation error in load_ir_data #1");
    copies.count = num_channels;
    if (total > 0) {
      for (int c = 0; c < num_channels; ++c) {
        copies.channels[c] = dsp::alloc_floats_zeroed(total);
        if (!copies.channels[c]) fail("Malloc allocation error in load_ir_data #2");
        if (frames > 0) dsp::copy(ir[c], copies.channels[c], frames);
      }

      const int stages = partition::count_stages(total, n0);
      const int last_segments = partition::count_segments(total, n0, stages - 1);
      // Only this thread replaces the table (under load_lock), so reading
      // its layout here needs no other lock.
      const bool layout_changed = !stage_table || stage_count == 0 || stages != stage_count ||
                                  last_segments != stage_table[0][stage_count - 1].segment_count;
      // A new layout is built and given its IR while the audio thread goes
      // on with the current table; the same layout gets the staging spectra.
      if (layout_changed) allocate_convolution_memory(new_table, new_count, total);
      CStageTable target = layout_changed ? new_table : stage_table;
      const int target_count = layout_changed ? new_count : stage_count;
      for (int c = 0; c < num_channels; ++c) {
        const float* read = copies.channels[c];
        int consumed = 0;
        for (int s = 0; s < target_count; ++s) {
          CConvolutionStage& st = target[c][s];
          const int n = st.block_size;
          float** spectra = layout_changed ? st.ir_spectra : st.staging_ir_spectra;
          for (int k = 0; k < st.segment_count; ++k) {
            if (consumed + n > total) fail("Tried to copy too many samples in load_ir_data #1");
            float* buffer = spectra[k];
            dsp::copy(read, buffer, n);
            dsp::fill(0.0f, buffer + n, n + 4);
            read += n;
            consumed += n;
            if (dsp::failed(dsp::fft_forward(buffer, st.load_fft_spec, st.load_fft_buffer)))
              fail("Execution of FFT error in load_ir_data #1");
            // The stage's inverse transform leaves its 1/(2N) to the IR: a
            // power of two, so the results are the same floats.
            dsp::scale_inplace(1.0f / float(st.fft_size), buffer, st.buffer_length);
          }
        }
      }
      for (int c = 0; c < num_channels; ++c)
        if (!copies.channels[c]) fail("Free allocation error in load_ir_data #0");
      copies.release();

      // A companion's lock is taken before the engine's and held across the
      // exchange alone, and it applies its change there.
      std::optional<CEngineLockGuard> companion_guard;
      auto lock_companion = [&] {
        if (companion != nullptr && companion->lock != nullptr) companion_guard.emplace(*companion->lock);
      };
      if (layout_changed) {
        {
          lock_companion();
          TwoLocks<CEngineLock> locks(process_lock, worker_lock);
          // Before the first IR the table has only ever played silence; the
          // new one keeps its phased positions.
          if (stage_table && ir_loaded) carry_history(stage_table, stage_count, new_table, new_count);
          std::swap(stage_table, new_table);
          std::swap(stage_count, new_count);
          if (companion != nullptr && companion->apply) companion->apply();
        }
        companion_guard.reset();
        // new_table now holds the old one, with the new table's unused
        // buffers in place of those that were handed over.
        if (new_table) {
          try {
            free_convolution_memory(new_table, new_count);
          } catch (...) {
            discard_convolution_memory(new_table, new_count, num_channels);
            throw;
          }
        }
      } else {
        // Measured plans learned since the table was built take over here.
        PlanUpgrade upgrade(stage_table, stage_count, num_channels);
        {
          lock_companion();
          TwoLocks<CEngineLock> locks(process_lock, worker_lock);
          for (int c = 0; c < num_channels; ++c)
            for (int s = 0; s < stage_count; ++s)
              std::swap(stage_table[c][s].ir_spectra, stage_table[c][s].staging_ir_spectra);
          upgrade.exchange();
          if (companion != nullptr && companion->apply) companion->apply();
        }
        companion_guard.reset();
      }
      ir_loaded = true;
    }
  } catch (const std::exception& e) {
    os::message_box(nullptr, std::string(e.what()) + ": Seen during ir file change", "Orvel Hampton: Tolvenarium",
                    os::MB_OK | os::MB_ICONERROR | os::MB_SETFOREGROUND);
  }
  if (new_table) discard_convolution_memory(new_table, new_count, num_channels);
}
