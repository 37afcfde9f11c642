// The effect instance: owns the programs and every engine, worker, buffer
// and the editor of one plug-in instance.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "impulse/ir_buffer.h"
#include "impulse/ir_thread.h"
#include "platform/os/message_box.h"
#include "platform/os/threads.h"
#include "platform/vst/audioeffect.h"
#include "plugin/host_queries.h"
#include "plugin/programs.h"
#include "plugin/value_helpers.h"

// Owned by the instance, built by later parts of the system.
class CEqBandUnit;
struct EqDesignSnapshot;
class CConvolutionEngine;
class CInitialFirBlock;
struct IrPassSnapshot;
struct IrPassProfile;
class PluginEditorLink;
namespace dsp {
struct IirState;
}

constexpr VstInt32 kUniqueId = 0x37343538;  // '7458'
constexpr VstInt32 kVendorVersion = 1007;
constexpr VstInt32 kTailSize = 2646000;
constexpr int kIrOverviewColumns = 565;
constexpr int kNumEqBands = 5;
constexpr int kMaxChunkFrames = 512;          // the audio path's chunk
constexpr int kHighestSampleRate = 192000;    // resume locks the instance above it
constexpr int kZeroLatencyHalfLatency = 128;  // engine base block in zero-latency mode
extern const char* const kErrorBoxTitle;  // "Orvel Hampton: Tolvenarium KS"

class CPluginEffect : public AudioEffectX, public IrThreadOwner {
 public:
  explicit CPluginEffect(audioMasterCallback audioMaster);
  ~CPluginEffect() override;

  // Overrides, in the base classes' slot order.
  void resume() override;
  void setSampleRate(float sampleRate) override;
  void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override;
  void setProgram(VstInt32 program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(VstInt32 index, char* label) override;
  void getParameterDisplay(VstInt32 index, char* text) override;
  void getParameterName(VstInt32 index, char* text) override;
  VstInt32 getChunk(void** data, bool isPreset = false) override;
  VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
  bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
  VstInt32 getGetTailSize() override { return kTailSize; }
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  VstInt32 getVendorVersion() override { return kVendorVersion; }
  VstPlugCategory getPlugCategory() override { return kPlugCategEffect; }
  // kIrStateQuery: where the IR passes stand, for hosts that wait for them
  // before audio (test hosts); 0 for any other query.
  VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg) override;

  // Own operations.
  // Instantiation (plugin/instantiation.cpp): true when it completed; every
  // failure is shown in a box here.
  virtual bool initial_plugin_load();
  // One IR change pass on "IR Thread 1" for `path`, the current program's
  // IR path field (read under the settings lock, bounded to the field).
  virtual void change_ir1_file(const char* path);
  // Reconfigures equaliser band `band` (0..4) from the current program.
  virtual void configure_eq_band(int band);
  // Tells the editor the values whose readouts follow the prepared IR.
  void refresh_ir_dependent_parameters() override;

  // "IR Thread 1" (plugin/ir_worker.cpp): its creation, suspended, below
  // normal priority, then resumed (throws the instantiation messages), and
  // its end (priority restored where allowed, kill, wait, delete; throws
  // the kill's message after the thread has ended all the same, or left
  // waiting on its event when no wake-up could be delivered).
  void start_ir_thread();
  void stop_ir_thread();
  bool wake_ir_thread_after_failed_kill();
  // The loop's side of the instance.
  bool ir_processing_enabled() override;
  bool take_ir_change_request() override;
  void run_ir_change_pass() override;
  // Mark the start and the end of an IR cycle on the editor, when there is one.
  void show_ir_busy() override;
  void show_ir_loaded() override;

  // The last step of a pass: the first taps to the FIR head (zero-latency
  // mode), the rest to the engine; only what exists is fed.
  void hand_ir_to_engines(float* const channels[2], int frames);

  // Equaliser (plugin/eq_setup.cpp): the ten units and anti-alias filters;
  // their release; the host's texts of indices 16..40 (false for others);
  // the designs an IR pass copies (takes ir_settings_lock) and the pass
  // over both IR channels in place, run by "IR Thread 1" only.
  void create_eq_bands();
  void free_eq_bands();
  bool eq_parameter_display(int index, char* text);
  void take_eq_snapshot(EqDesignSnapshot& out);
  void apply_eq_to_ir(const EqDesignSnapshot& designs, float* const channels[2], int frames);

  // Instantiation steps (plugin/instantiation.cpp). The FIR head and the
  // engine handle their own failures and leave the instance without them.
  void create_initial_fir_blocks(int taps);
  void create_convolution_engine(int base);
  void allocate_aligned_buffers();
  void free_aligned_buffers();
  // Teardown steps 4, 5, 7 and 8: FIR head, engine with "FFT Thread 1",
  // stage buffers, work buffers and dry delay lines; each only what exists.
  void release_fir_head();
  void stop_convolution_engine();
  void free_work_buffers();
  // After a teardown step failed: "FFT Thread 1" still stops and is joined,
  // so nothing runs on in a module the host may unload. Never throws.
  void join_fft_thread_after_failure() noexcept;

  // The audio path (plugin/audio_path.cpp), on the host's audio thread.
  void process_chunk(float** inputs, float** outputs, int n);
  void process_fir_head(int n);
  // Virtual so that a test can hold the audio thread between the stages.
  virtual void process_fft_stage(int n);
  void run_dry_delay_line(float** buffers, int count);

  // Fills the 48 programs from a factory bank file; silent on any failure.
  void load_factory_bank(const std::string& path);

  // The editor's side of the IR worker's updates (null without an editor).
  PluginEditorLink* editor_link();

  bool get_zero_latency_mode() const { return zero_latency_mode; }
  int get_half_latency() const { return half_latency; }
  int get_sample_rate_int() const { return sample_rate_int.load(std::memory_order_relaxed); }

  // Fields in declared order. Every owned pointer is null until its object
  // or buffer exists; teardown frees only what exists.
  CPluginProgram* programs = nullptr;
  std::atomic<CPluginProgram*> current_program{nullptr};  // always programs + curProgram
  std::string install_dir;
  std::atomic<bool> processing_enabled{false};  // the ready flag
  std::atomic<bool> sndfile_library_ok{true};
  int work_buffer_samples = 16384;
  int num_vst_channels = 2;
  int sse_level = 0;
  CIrThread* ir_thread = nullptr;
  os::Thread* ir_thread_handle = nullptr;
  std::uint32_t ir_thread_id = 0;
  int ir_thread_saved_priority = 0x7fffffff;  // THREAD_PRIORITY_ERROR_RETURN
  bool zero_latency_mode = false;
  int half_latency = 0;
  float** input_copies = nullptr;
  float** wet_outputs = nullptr;
  float** dry_delay_lines = nullptr;
  int dry_delay_read_pos = 0;
  int dry_delay_write_pos = 0;
  int dry_delay_length = 0;
  impulse::IrCache ir1_multichannel_load_ir_buffer;  // the loaded file at the host rate
  std::atomic<bool> reload_ir_requested{false};
  std::atomic<bool> in_set_program{false};
  std::atomic<int> sample_rate_int{44100};
  std::atomic<bool> ir_change_requested{false};
  std::atomic<int> ir_length_ms{0};
  std::atomic<int> ir_uncropped_length_ms{0};
  std::atomic<int> ir_bit_depth{0};
  std::atomic<float> ir_normalisation_gain{1.0f};
  CEqBandUnit* eq_bands[kNumEqBands][2] = {};  // [band][channel], channel 0 left
  dsp::IirState* eq_anti_alias_states[2] = {};
  float* eq_anti_alias_taps[2] = {};
  int eq_anti_alias_order = 5;
  float* eq_scratch = nullptr;
  float ir_overview[2][kIrOverviewColumns] = {};
  float ir_overview_work[2][kIrOverviewColumns] = {};
  std::recursive_mutex ir_overview_lock;  // the overview between the IR worker and the editor's drawing
  CConvolutionEngine* convolution_engine = nullptr;
  std::unique_ptr<os::Thread> fft_thread_handle;
  std::uint32_t fft_thread_id = 0;
  CInitialFirBlock* initial_fir_block = nullptr;
  float*** aligned_multistage_outputs = nullptr;  // [stage][channel]
  std::string last_loaded_ir_path;
  os::WindowHandle owner_window = nullptr;

  // A benchmark's per-step timing of the IR passes (null: none taken).
  IrPassProfile* ir_pass_profile = nullptr;

  // The audio path's gains, computed again only when their value changes.
  struct GainCache {
    float value = -1.0f;
    float gain = 0.0f;
    float gain_of(float stored, float default_value) {
      if (!(stored == value)) {
        value = stored;
        gain = parameter_gain(stored, default_value);
      }
      return gain;
    }
  };
  GainCache dry_gain_cache, wet_gain_cache;

  // Held for copies only: the stores of setParameter, setProgram and
  // setChunk, the equaliser designs, the editor's path writes and the IR
  // pass's snapshot of what it reads, so no one sees a half-written record.
  std::recursive_mutex ir_settings_lock;

 protected:
  // The pass's own steps (plugin/ir_change_pass.cpp).
  void take_ir_pass_snapshot(const char* path, IrPassSnapshot& out);
  bool search_missing_ir_file(IrPassSnapshot& snapshot);
  // What the pass tells the editor, and the window its dialog belongs to.
  void set_editor_level_floor(int floor_db);
  os::WindowHandle editor_system_window();

  // Asks "IR Thread 1" for a pass: sets ir_change_requested and wakes the
  // worker when it exists.
  void request_ir_pass();
  // Wakes the worker, when one exists.
  void trigger_ir_thread_if_present();
  // The editor from the installed factory, handed to setEditor, with its
  // first level floor.
  void create_editor_at_construction();
};

// The error box every fallible entry point shows: text is the message and
// the operation's suffix (": Seen during setParameter").
void show_error_box(os::WindowHandle owner, const std::string& text);
