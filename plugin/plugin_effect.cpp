// The effect instance: construction, teardown, what the host reads of it.
#include "plugin/plugin_effect.h"

#include "engine/convolution_engine.h"
#include "impulse/ir_thread.h"
#include "plugin/construction_steps.h"
#include "plugin/registry_settings.h"

#include <pmmintrin.h>
#include <xmmintrin.h>

#include <cstring>
#include <exception>

const char* const kErrorBoxTitle = "Orvel Hampton: Tolvenarium KS";

CPluginEffect::CPluginEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
  // install_dir and last_loaded_ir_path start empty.
  // The primitives pick their processor variant when first called; the
  // constructing thread keeps denormals-are-zero from here on.
  _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
  owner_window = nullptr;  // no foreground window to take on Linux

  work_buffer_samples = 16384;
  num_vst_channels = 2;
  setNumInputs(num_vst_channels);
  setNumOutputs(num_vst_channels);
  setUniqueID(kUniqueId);
  canProcessReplacing(true);
  noTail(false);

  sample_rate_int.store(static_cast<int>(sampleRate), std::memory_order_relaxed);  // 44100, taken as it is
  programsAreChunks(true);

  // Failure to allocate the programs ends creation: no instance.
  programs = new CPluginProgram[numPrograms];
  curProgram = 0;
  current_program.store(programs, std::memory_order_release);
  in_set_program.store(false, std::memory_order_relaxed);

  // Every failure from here is an exception with a message: it locks the
  // instance, shows the box, and construction goes on with the editor.
  try {
    processing_enabled.store(false, std::memory_order_relaxed);
    sndfile_library_ok.store(true, std::memory_order_relaxed);
    reload_ir_requested.store(false, std::memory_order_relaxed);
    ir_change_requested.store(false, std::memory_order_relaxed);
    ir_normalisation_gain.store(1.0f, std::memory_order_relaxed);
    ir_length_ms.store(0, std::memory_order_relaxed);
    ir_uncropped_length_ms.store(0, std::memory_order_relaxed);
    ir_bit_depth.store(0, std::memory_order_relaxed);
    std::memset(ir_overview, 0, sizeof ir_overview);
    std::memset(ir_overview_work, 0, sizeof ir_overview_work);

    check_processor(sse_level);
    create_eq_bands();
    read_install_settings(install_dir);
    run_counter_and_donation_reminder(owner_window);
    load_audio_file_library(install_dir, sndfile_library_ok);
    // Instantiation shows its own failures; only a completed one makes the
    // instance ready.
    if (initial_plugin_load()) processing_enabled.store(true, std::memory_order_release);
  } catch (const std::exception& e) {
    processing_enabled.store(false, std::memory_order_release);
    show_error_box(owner_window, std::string(e.what()) + ": Seen during constructor");
  } catch (...) {
    // A failure without a message must not escape into the host either.
    processing_enabled.store(false, std::memory_order_release);
    show_error_box(owner_window, "Unhandled exception: Seen during constructor");
  }

  // Whatever happened above: a locked instance has its editor too.
  try {
    create_editor_at_construction();
  } catch (const std::exception& e) {
    show_error_box(owner_window, std::string(e.what()) + ": Seen during constructor");
  } catch (...) {
    show_error_box(owner_window, "Unhandled exception: Seen during constructor");
  }
}

CPluginEffect::~CPluginEffect() {
  show_exit_state_boxes(owner_window, processing_enabled.load(), sndfile_library_ok.load(),
                        worker_stopped(ir_thread ? &ir_thread->running : nullptr),
                        worker_stopped(convolution_engine ? &convolution_engine->running : nullptr));
  try {
    stop_ir_thread();
    release_fir_head();
    stop_convolution_engine();
    ir1_multichannel_load_ir_buffer.clear();
    if (aligned_multistage_outputs != nullptr) free_aligned_buffers();
    free_work_buffers();
    free_eq_bands();
    delete[] programs;
    programs = nullptr;
    current_program.store(nullptr, std::memory_order_release);
  } catch (const std::exception& e) {
    show_error_box(nullptr, std::string(e.what()) + ": Seen during destructor");
    // The remaining releases are skipped, but no worker may outlive the
    // instance.
    join_fft_thread_after_failure();
  }
  // The locks and strings are members; the base then deletes the editor.
}

bool CPluginEffect::getEffectName(char* name) {
  vst_strncpy(name, "Tolvenarium KS", kVstMaxEffectNameLen);
  return true;
}

bool CPluginEffect::getVendorString(char* text) {
  vst_strncpy(text, "Orvelhampton", kVstMaxVendorStrLen);
  return true;
}

bool CPluginEffect::getProductString(char* text) {
  vst_strncpy(text, "Tolvenarium KS", kVstMaxProductStrLen);
  return true;
}

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  try {
    return new CPluginEffect(audioMaster);
  } catch (...) {
    return nullptr;
  }
}
