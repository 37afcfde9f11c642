// The real-time audio path: chunks of at most 512 frames through the FIR
// head, the convolution engine and the dry delay line, each with its gain;
// and the host's sample-rate and resume calls.
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>

#include "engine/convolution_engine.h"
#include "engine/dsp/cpu.h"
#include "engine/dsp/vector.h"
#include "engine/initial_fir_block.h"
#include "plugin/plugin_effect.h"
#include "plugin/value_helpers.h"

namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// The rate as an integer, truncated toward zero; 0 for a rate no int holds.
int truncated_rate(float rate) {
  if (!(rate > -2147483648.0f && rate < 2147483648.0f)) return 0;
  return static_cast<int>(rate);
}

}  // namespace

void CPluginEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
  dsp::enable_denormals_are_zero();
  dsp::enable_flush_to_zero();
  // The host's audio thread never waits for a box.
  os::set_current_thread_waits_for_boxes(false);
  try {
    if (sampleFrames <= 0) return;
    if (!processing_enabled.load(std::memory_order_acquire)) {
      for (int c = 0; c < num_vst_channels; ++c)
        for (VstInt32 i = 0; i < sampleFrames; ++i) outputs[c][i] = 1.0f * inputs[c][i];
      return;
    }
    for (VstInt32 done = 0; done < sampleFrames;) {
      const int n = std::min<VstInt32>(kMaxChunkFrames, sampleFrames - done);
      float* in[2] = {inputs[0] + done, inputs[1] + done};
      float* out[2] = {outputs[0] + done, outputs[1] + done};
      process_chunk(in, out, n);
      done += n;
    }
  } catch (const std::exception& e) {
    show_error_box(nullptr, std::string(e.what()) + ": Seen during process_replacing");
  } catch (...) {
    show_error_box(nullptr, "Unhandled exception: Seen during process_replacing");
  }
}

void CPluginEffect::process_chunk(float** inputs, float** outputs, int n) {
  if (n > work_buffer_samples || !processing_enabled.load(std::memory_order_acquire)) {
    // Silence (the input times 0, without the NaN an infinite input gives).
    for (int c = 0; c < num_vst_channels; ++c) dsp::fill(0.0f, outputs[c], n);
    return;
  }
  for (int c = 0; c < num_vst_channels; ++c) {
    dsp::copy(inputs[c], input_copies[c], n);
    dsp::fill(0.0f, wet_outputs[c], n);
  }
  const CPluginProgram* program = current_program.load(std::memory_order_acquire);
  if (program->get_value(kIrOnOff1) > 0.0f) {
    // The hand-over changes the head's taps and the engine's body under the
    // head's lock; held across both stages, the chunk hears one IR whole.
    std::optional<CEngineLockGuard> one_ir;
    if (zero_latency_mode && initial_fir_block != nullptr) one_ir.emplace(initial_fir_block->fir_lock);
    if (zero_latency_mode) process_fir_head(n);
    process_fft_stage(n);
  }
  if (!zero_latency_mode) run_dry_delay_line(input_copies, n);

  const float dry_gain = dry_gain_cache.gain_of(program->get_value(kDryGain), parameter_default(kDryGain));
  const float wet_gain = wet_gain_cache.gain_of(program->get_value(kIrGain1), parameter_default(kIrGain1));
  // Dry and wet each scaled, then summed, straight into the outputs.
  for (int c = 0; c < num_vst_channels; ++c) {
    const float* dry = input_copies[c];
    const float* wet = wet_outputs[c];
    float* out = outputs[c];
    for (int i = 0; i < n; ++i) out[i] = wet[i] * wet_gain + dry[i] * dry_gain;
  }
}

void CPluginEffect::process_fir_head(int n) {
  const CPluginProgram* program = current_program.load(std::memory_order_acquire);
  if (!(program->get_value(kIrOnOff1) > 0.0f) || initial_fir_block == nullptr || !zero_latency_mode) return;
  float** stage = aligned_multistage_outputs[0];
  initial_fir_block->process_fir_block(input_copies, stage, n);
  for (int c = 0; c < num_vst_channels; ++c) dsp::add_inplace(stage[c], wet_outputs[c], n);
}

void CPluginEffect::process_fft_stage(int n) {
  const CPluginProgram* program = current_program.load(std::memory_order_acquire);
  if (!(program->get_value(kIrOnOff1) > 0.0f) || convolution_engine == nullptr) return;
  float** stage = aligned_multistage_outputs[1];
  convolution_engine->process_convolution(input_copies, stage, n);
  // An engine that stopped (failed, or killed) passes its input through;
  // that undelayed input does not belong in the wet sum.
  if (!convolution_engine->running.load(std::memory_order_acquire)) return;
  for (int c = 0; c < num_vst_channels; ++c) dsp::add_inplace(stage[c], wet_outputs[c], n);
}

void CPluginEffect::run_dry_delay_line(float** buffers, int count) {
  if (count > dry_delay_length) fail("Received too many samples for dry delay line.");
  if (buffers == nullptr || buffers[0] == nullptr || dry_delay_lines == nullptr || dry_delay_lines[0] == nullptr)
    fail("Dry delay line null pointer error.");
  // The whole chunk goes in before any of it comes out, so a delay shorter
  // than the chunk is still exact.
  for (int remaining = count; remaining > 0;) {
    const int piece = std::min(remaining, dry_delay_length - dry_delay_write_pos);
    for (int c = 0; c < 2; ++c)
      dsp::copy(buffers[c] + (count - remaining), dry_delay_lines[c] + dry_delay_write_pos, piece);
    dry_delay_write_pos = (dry_delay_write_pos + piece) % dry_delay_length;
    remaining -= piece;
  }
  int done = 0;
  for (int remaining = count; remaining > 0;) {
    const int piece = std::min(remaining, dry_delay_length - dry_delay_read_pos);
    for (int c = 0; c < 2; ++c)
      dsp::copy(dry_delay_lines[c] + dry_delay_read_pos, buffers[c] + (count - remaining), piece);
    dry_delay_read_pos = (dry_delay_read_pos + piece) % dry_delay_length;
    done += piece;
    remaining -= piece;
  }
  if (done != count) fail("Processed incorrect number of samples in main body (dry delay line).");
}

void CPluginEffect::setSampleRate(float rate) {
  try {
    sampleRate = rate;
    sample_rate_int.store(truncated_rate(rate), std::memory_order_relaxed);
    reload_ir_requested.store(true, std::memory_order_release);
    if (processing_enabled.load(std::memory_order_acquire)) setProgram(curProgram);
    if (convolution_engine != nullptr) convolution_engine->set_engine_sample_rate(rate);
  } catch (const std::exception& e) {
    show_error_box(nullptr, std::string(e.what()) + ": Seen during setSampleRate");
  }
}

void CPluginEffect::resume() {
  try {
    if (convolution_engine != nullptr) convolution_engine->clear_convolution_buffers();
    if (!zero_latency_mode && dry_delay_lines != nullptr) {
      for (int c = 0; c < num_vst_channels; ++c)
        if (dry_delay_lines[c] != nullptr) dsp::fill(0.0f, dry_delay_lines[c], dry_delay_length);
    }
    if (getSampleRate() > static_cast<float>(kHighestSampleRate)) {
      show_error_box(nullptr,
                     "Sample rates above 192kHz not supported. Please select a lower sample rate and reload plugin.");
      processing_enabled.store(false, std::memory_order_release);
    }
  } catch (const std::exception& e) {
    show_error_box(nullptr, std::string(e.what()) + ": Seen during resume");
  }
}
