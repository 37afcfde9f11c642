#include <cstring>
#include <utility>

#include "engine/convolution_engine.h"
#include "engine/engine_internal.h"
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
    for (int c = 0; c < count; ++c) edsp::release(channels[c]);
    edsp::release(channels);
    channels = nullptr;
  }
};

}  // namespace

void CConvolutionEngine::load_ir_data(const float* const* ir, int frames) {
  os::CriticalSectionGuard guard(load_lock);
  using namespace engine_detail;
  IrCopies copies;
  CStageTable new_table = nullptr;
  int new_count = 0;
  try {
    const int n0 = base_block_size;
    const int total = plan_partitioned_length(frames, n0);
    copies.channels = static_cast<float**>(edsp::alloc_bytes(sizeof(float*) * std::size_t(num_channels), 32));
    if (!copies.channels) fail("Aligned malloc allocation error in load_ir_data #1");
    std::memset(static_cast<void*>(copies.channels), 0, sizeof(float*) * std::size_t(num_channels));
    copies.count = num_channels;
    if (total > 0) {
      for (int c = 0; c < num_channels; ++c) {
        copies.channels[c] = edsp::alloc_floats(total);
        if (!copies.channels[c]) fail("Malloc allocation error in load_ir_data #2");
        edsp::zero(copies.channels[c], total);
        if (frames > 0) edsp::copy(ir[c], copies.channels[c], frames);
      }

      const int stages = plan_count_stages(total, n0);
      const int last_segments = plan_count_segments(total, n0, stages - 1);
      // Only this thread replaces the table (under load_lock), so reading
      // its layout here needs no other lock.
      const bool layout_changed = !stage_table || stage_count == 0 || stages != stage_count ||
                                  last_segments != stage_table[0][stage_count - 1].segment_count;
      if (layout_changed) {
        // Built while the audio thread goes on with the current table.
        allocate_convolution_memory(new_table, new_count, total);
        {
          TwoLocks<os::CriticalSection> locks(process_lock, worker_lock);
          std::swap(stage_table, new_table);
          std::swap(stage_count, new_count);
        }
        if (new_table) {
          try {
            free_convolution_memory(new_table, new_count);
          } catch (...) {
            discard_convolution_memory(new_table, new_count, num_channels);
            throw;
          }
        }
      }

      for (int c = 0; c < num_channels; ++c) {
        const float* read = copies.channels[c];
        int consumed = 0;
        for (int s = 0; s < stage_count; ++s) {
          CConvolutionStage& st = stage_table[c][s];
          const int n = st.block_size;
          for (int k = 0; k < st.segment_count; ++k) {
            if (consumed + n > total) fail("Tried to copy too many samples in load_ir_data #1");
            float* buffer = st.staging_ir_spectra[k];
            edsp::copy(read, buffer, n);
            edsp::zero(buffer + n, n + 4);
            read += n;
            consumed += n;
            if (edsp::fft_forward(st.load_fft_spec, buffer, st.load_fft_buffer) != 0)
              fail("Execution of FFT error in load_ir_data #1");
          }
        }
      }
      for (int c = 0; c < num_channels; ++c)
        if (!copies.channels[c]) fail("Free allocation error in load_ir_data #0");
      copies.release();

      TwoLocks<os::CriticalSection> locks(process_lock, worker_lock);
      for (int c = 0; c < num_channels; ++c)
        for (int s = 0; s < stage_count; ++s)
          std::swap(stage_table[c][s].ir_spectra, stage_table[c][s].staging_ir_spectra);
    }
  } catch (const std::exception& e) {
    os::message_box(nullptr, std::string(e.what()) + ": Seen during ir file change", "Orvel Hampton: Tolvenarium",
                    os::MB_OK | os::MB_ICONERROR | os::MB_SETFOREGROUND);
  }
  if (new_table) discard_convolution_memory(new_table, new_count, num_channels);
}
