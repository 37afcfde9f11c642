// Instantiation: the latency set-up, the audio buffers, the FIR head, the
// convolution engine with "FFT Thread 1", the factory bank; and the teardown
// of what it builds.
#include <exception>
#include <stdexcept>

#include "engine/convolution_engine.h"
#include "engine/dsp/memory.h"
#include "engine/initial_fir_block.h"
#include "engine/partition_plan.h"
#include "plugin/plugin_effect.h"
#include "plugin/registry_settings.h"

namespace {

constexpr int kNumStages = 2;  // stage 0: FIR head output, stage 1: engine output
const char* const kFactoryBankFile = "Tolvenarium_KS_Initial_presets.fxb";

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// The latency actually used for a "Latency" setting other than 0: a setting
// whose half is no engine base size falls back to the largest latency of the
// editor's menu not above it, else to 512.
int latency_in_use(int setting) {
  if (setting > 0 && partition::is_valid_base_block_size(setting / 2)) return setting;
  static constexpr int kMenuLatencies[] = {8192, 4096, 2048, 1024, 512};
  for (int latency : kMenuLatencies)
    if (setting >= latency) return latency;
  return 512;
}

float** alloc_channel_array(int channels) {
  return reinterpret_cast<float**>(dsp::alloc_pointers_zeroed(channels));
}

// A per-channel set of `frames` floats per channel, cleared or not; null
// entries are left for teardown when an allocation fails.
void allocate_channel_buffers(float**& buffers, int channels, int frames, bool cleared) {
  buffers = alloc_channel_array(channels);
  if (buffers == nullptr) fail("Memory allocation error");
  for (int c = 0; c < channels; ++c) {
    buffers[c] = cleared ? dsp::alloc_floats_zeroed(frames) : dsp::alloc_floats(frames);
    if (buffers[c] == nullptr) fail("Memory allocation error");
  }
}

void release_channel_buffers(float**& buffers, int channels) {
  if (buffers == nullptr) return;
  for (int c = 0; c < channels; ++c) {
    dsp::aligned_free(buffers[c]);
    buffers[c] = nullptr;
  }
  dsp::aligned_free(buffers);
  buffers = nullptr;
}

}  // namespace

bool CPluginEffect::initial_plugin_load() {
  try {
    const int setting = read_latency_setting();
    zero_latency_mode = setting == 0;
    half_latency = zero_latency_mode ? kZeroLatencyHalfLatency : latency_in_use(setting) / 2;
    setInitialDelay(zero_latency_mode ? 0 : 2 * half_latency);

    allocate_aligned_buffers();
    allocate_channel_buffers(input_copies, num_vst_channels, work_buffer_samples, false);
    allocate_channel_buffers(wet_outputs, num_vst_channels, work_buffer_samples, false);

    if (!zero_latency_mode) {
      dry_delay_write_pos = 2 * half_latency;
      dry_delay_read_pos = 0;
      dry_delay_length = work_buffer_samples + 2 * half_latency;
      allocate_channel_buffers(dry_delay_lines, num_vst_channels, dry_delay_length, true);
    } else {
      create_initial_fir_blocks(2 * half_latency);
    }
    create_convolution_engine(half_latency);

    start_ir_thread();

    reload_ir_requested.store(true, std::memory_order_release);
    ir1_multichannel_load_ir_buffer.clear();  // nothing cached

    const std::string factory_folder = install_dir + "Presets/Factory/";
    load_factory_bank(factory_folder + kFactoryBankFile);
    for (int p = 0; p < numPrograms; ++p) {
      programs[p].relocate_ir1_file(factory_folder);
      programs[p].relocate_ir2_file(factory_folder);
    }
    return true;
  } catch (const std::exception& e) {
    show_error_box(nullptr, std::string(e.what()) + ": Seen during initial plugin load");
    return false;
  }
}

void CPluginEffect::create_initial_fir_blocks(int taps) {
  try {
    initial_fir_block = new CInitialFirBlock(num_vst_channels, taps);
  } catch (const std::exception& e) {
    initial_fir_block = nullptr;
    show_error_box(nullptr, std::string(e.what()) + ": Seen during constructor");
  }
}

void CPluginEffect::create_convolution_engine(int base) {
  try {
    if (!start_convolution_engine(convolution_engine, fft_thread_handle, fft_thread_id, num_vst_channels, base))
      fail("Cuda thread worker 1 creation error");
  } catch (const std::exception& e) {
    show_error_box(nullptr, std::string(e.what()) + ": Seen during constructor");
    // A handed-out engine has no running worker: its thread was never
    // resumed, or never created.
    delete convolution_engine;
    convolution_engine = nullptr;
    fft_thread_handle.reset();
  }
}

void CPluginEffect::allocate_aligned_buffers() {
  aligned_multistage_outputs = reinterpret_cast<float***>(dsp::alloc_pointers_zeroed(kNumStages));
  if (aligned_multistage_outputs == nullptr) fail("Memory allocation error on aligned_multistage_outputs (channel)");
  try {
    for (int s = 0; s < kNumStages; ++s) {
      aligned_multistage_outputs[s] = alloc_channel_array(num_vst_channels);
      if (aligned_multistage_outputs[s] == nullptr)
        fail("Memory allocation error on aligned_multistage_outputs (stage)");
      for (int c = 0; c < num_vst_channels; ++c) {
        aligned_multistage_outputs[s][c] = dsp::alloc_floats_zeroed(work_buffer_samples);
        if (aligned_multistage_outputs[s][c] == nullptr)
          fail("Memory allocation error on aligned_multistage_outputs (num_vst_channels)");
      }
    }
  } catch (...) {
    // A half-built set is released here: teardown would otherwise stop at
    // its first absent entry with a deallocation message of its own.
    for (int s = 0; s < kNumStages; ++s) release_channel_buffers(aligned_multistage_outputs[s], num_vst_channels);
    dsp::aligned_free(aligned_multistage_outputs);
    aligned_multistage_outputs = nullptr;
    throw;
  }
}

void CPluginEffect::free_aligned_buffers() {
  for (int s = 0; s < kNumStages; ++s) {
    float** stage = aligned_multistage_outputs[s];
    if (stage == nullptr) fail("Memory deallocation error (aligned_multistage_outputs: stage)");
    for (int c = 0; c < num_vst_channels; ++c) {
      if (stage[c] == nullptr) fail("Memory deallocation error (aligned_multistage_outputs: num_vst_channels)");
      dsp::aligned_free(stage[c]);
      stage[c] = nullptr;
    }
    dsp::aligned_free(stage);
    aligned_multistage_outputs[s] = nullptr;
  }
  dsp::aligned_free(aligned_multistage_outputs);
  aligned_multistage_outputs = nullptr;
}

void CPluginEffect::release_fir_head() {
  delete initial_fir_block;  // never throws; reports its own failures
  initial_fir_block = nullptr;
}

void CPluginEffect::stop_convolution_engine() {
  if (convolution_engine == nullptr) return;
  std::string failure;
  try {
    convolution_engine->trigger_kill();
  } catch (const std::exception& e) {
    // `running` is already off: the worker leaves its loop within one of
    // its wait slices, so the wait below still ends.
    failure = e.what();
  }
  if (fft_thread_handle) fft_thread_handle->wait();
  delete convolution_engine;
  convolution_engine = nullptr;
  fft_thread_handle.reset();
  if (!failure.empty()) throw std::runtime_error(failure);
}

void CPluginEffect::free_work_buffers() {
  release_channel_buffers(input_copies, num_vst_channels);
  release_channel_buffers(wet_outputs, num_vst_channels);
  release_channel_buffers(dry_delay_lines, num_vst_channels);
}

void CPluginEffect::join_fft_thread_after_failure() noexcept {
  if (convolution_engine == nullptr) return;
  try {
    convolution_engine->trigger_kill();
  } catch (...) {
  }
  if (fft_thread_handle) fft_thread_handle->wait();
}
