// Stereo non-uniformly partitioned FFT convolver. Stages of block size up to
// 4096 run on the audio thread; larger ones on "FFT Thread 1".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/dsp/fft.h"
#include "engine/engine_lock.h"
#include "engine/partition_plan.h"
#include "platform/os/threads.h"

// One channel's record of one stage. Buffers hold `buffer_length` floats.
struct CConvolutionStage {
  bool pending = false;             // queued for the worker; only under worker_lock
  bool computed_on_worker = false;  // block_size > 4096
  int segment_count = 0;
  int block_size = 0;
  int fft_size = 0;
  int buffer_length = 0;
  int block_position = 0;
  float* input_block = nullptr;     // an inline stage's keeps a zero second half
  float** input_spectra = nullptr;  // newest at index 0
  float** ir_spectra = nullptr;
  float** staging_ir_spectra = nullptr;
  float* result_buffer = nullptr;
  float* current_buffer = nullptr;
  float* previous_buffer = nullptr;
  // Owned by channel 0's record; the other channels share them. An inline
  // stage sums its spectra in fft_buffer (room for one spectrum).
  dsp::FftSpec* fft_spec = nullptr;
  void* fft_buffer = nullptr;
  dsp::FftSpec* load_fft_spec = nullptr;
  void* load_fft_buffer = nullptr;
};

// Per channel, an array of stage records.
using CStageTable = CConvolutionStage**;

// Instrumentation read by tests and the benchmark; relaxed counters.
struct CEngineCounters {
  std::atomic<std::uint64_t> done_waits{0};     // audio thread waited for done_event
  std::atomic<std::uint64_t> late_waits{0};     // ... and the pass was not finished yet
  std::atomic<std::uint64_t> work_triggers{0};  // work_event set by the audio thread
  std::atomic<std::uint64_t> worker_passes{0};
  std::atomic<std::uint64_t> tables_built{0};   // complete stage tables built
};

class CConvolutionEngine {
 public:
  static constexpr int kWorkerBlockThreshold = partition::kLargestInlineBlockSize;
  static constexpr int kFirstTableLength = 8192;
  static constexpr int kMaxPassStages = 16;

  CConvolutionEngine(int channels, int base_block_size);
  ~CConvolutionEngine();
  CConvolutionEngine(const CConvolutionEngine&) = delete;
  CConvolutionEngine& operator=(const CConvolutionEngine&) = delete;

  // Stage memory.
  void allocate_convolution_memory(CStageTable& table, int& count, int ir_length);
  void free_convolution_memory(CStageTable& table, int& count);
  void advance_phase(CStageTable table, int count);
  void set_engine_sample_rate(float rate);

  // Audio thread: writes `frames` samples of every channel's output.
  void process_convolution(const float* const* inputs, float* const* outputs, int frames);
  void rotate_stage(int s);
  void compute_stage(int s);

  // "FFT Thread 1".
  void run_worker_pass();
  static unsigned fft_thread_start(CConvolutionEngine* engine);
  void fft_thread_loop();

  void trigger_event();
  void trigger_kill();
  void clear_convolution_buffers();

  // Something that must change in the same audio block as the engine's IR
  // (the FIR head's taps): its lock is held around the exchange, taken
  // before the engine's own (the audio thread never holds both), and
  // `apply` runs there.
  struct ExchangeCompanion {
    CEngineLock* lock = nullptr;
    std::function<void()> apply;
  };

  // "IR Thread 1": hands a new IR of `frames` samples per channel in; a
  // companion changes with it, or not at all when the hand-over fails.
  void load_ir_data(const float* const* ir, int frames, const ExchangeCompanion* companion = nullptr);

  // Releases whatever a (possibly partial) table holds; never throws.
  static void discard_convolution_memory(CStageTable& table, int& count, int channels);

  // Fields, in the order of the design.
  std::atomic<bool> running{false};
  std::unique_ptr<os::AutoResetEvent> work_event;
  std::unique_ptr<os::AutoResetEvent> done_event;
  CEngineLock load_lock;
  CEngineLock process_lock;
  CEngineLock worker_lock;
  int num_channels = 0;
  int base_block_size = 0;
  int random_phase = 0;
  std::atomic<float> sample_rate{0.0f};
  int stage_count = 0;
  CStageTable stage_table = nullptr;
  std::string thread_name;

  // Kernel id of the thread that last triggered the worker; the worker reads
  // that thread's scheduling before each pass and follows it.
  std::atomic<int> caller_tid{0};

  // An IR has been handed over; under load_lock.
  bool ir_loaded = false;

  // Test hook: while set, the worker takes its trigger but holds the pass.
  std::atomic<bool> hold_worker{false};

  CEngineCounters counters;
  // Stages computed by the last worker pass, in order; under worker_lock.
  int last_pass_stages[kMaxPassStages] = {};
  int last_pass_stage_count = 0;

 private:
  void carry_history(CStageTable from, int from_count, CStageTable to, int to_count);
  void note_caller();
  void follow_caller_priority();
};

// Creates the engine and its suspended worker, names and resumes it.
// False on any failure; `engine` then holds what the constructor produced
// (unchanged if the constructor failed).
bool start_convolution_engine(CConvolutionEngine*& engine, std::unique_ptr<os::Thread>& thread_handle,
                              std::uint32_t& thread_id, int channels, int base_block_size);

// The engine's own error box ("Orvel Hampton").
void show_engine_box(const std::string& text);
