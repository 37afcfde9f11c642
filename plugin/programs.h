// One program as a plain record. Its bytes are the program chunk, the bank
// chunk (48 records in order) and the factory bank's payload, so the layout
// below is a file format.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

constexpr int kNumPrograms = 48;
constexpr int kNumParams = 41;
constexpr int kIrFileChangedIndex = 43;  // hidden command: the IR path changed

constexpr std::size_t kProgramNameSize = 24;
constexpr std::size_t kIrPathSize = 1000;
constexpr std::size_t kProgramChunkSize = 2584;
constexpr std::size_t kBankChunkSize = kNumPrograms * kProgramChunkSize;  // 124032
constexpr std::size_t kFactoryBankFileSize = 124192;
constexpr std::size_t kFactoryBankHeaderSize = 160;

// Parameter indices (the values block keeps its own order, see value_slot).
enum ParameterIndex : int {
  kDryGain = 0,
  kReverbMix1 = 1,
  kIrOnOff1 = 2,
  kIrNorm1 = 3,
  kIrGain1 = 4,
  kIrBal1 = 5,
  kLength1 = 6,
  kCropStart1 = 7,
  kCropEnd1 = 8,
  kPreDelay1 = 9,
  kAttack1 = 10,
  kDecay1 = 11,
  kSustain1 = 12,
  kHold1 = 13,
  kRelease1 = 14,
  kFilters = 15,
  kFirstBandParam = 16,  // band k (0..4): on 16+5k, mode 17+5k, freq 18+5k, gain 19+5k, Q 20+5k
  kLastParam = 40,
};

struct CPluginProgram {
  char name[kProgramNameSize];
  float values[kNumParams];
  unsigned char reserved[396];
  char ir1_file_path[kIrPathSize];
  char ir2_file_path[kIrPathSize];

  // Zeroed, then the defaults: no stray bytes ever travel in a chunk.
  CPluginProgram();

  void set_defaults();

  // Moves the path's file name onto `folder` (which ends in a separator)
  // when that file exists; false and the path kept otherwise.
  bool relocate_ir1_file(const std::string& folder);
  bool relocate_ir2_file(const std::string& folder);

  // Position of a parameter in `values`: 0-2, then 4-40, then 3 last.
  static int value_slot(int index) { return index <= 2 ? index : (index == 3 ? 40 : index - 1); }

  // Values are shared with the audio and IR threads: single relaxed loads
  // and stores. The index must be 0..40.
  float get_value(int index) const {
    return std::atomic_ref<const float>(values[value_slot(index)]).load(std::memory_order_relaxed);
  }
  void set_value(int index, float value) {
    std::atomic_ref<float>(values[value_slot(index)]).store(value, std::memory_order_relaxed);
  }

  // The name and paths bounded to their fields (a full field has no terminator).
  std::string name_text() const;
  std::string ir1_path_text() const;
  std::string ir2_path_text() const;

  // Takes a record's 2584 bytes from `bytes` (any alignment); the values go
  // through single stores since other threads read them meanwhile.
  void assign_bytes(const unsigned char* bytes);
};

static_assert(sizeof(CPluginProgram) == kProgramChunkSize);
static_assert(offsetof(CPluginProgram, name) == 0);
static_assert(offsetof(CPluginProgram, values) == 24);
static_assert(offsetof(CPluginProgram, reserved) == 188);
static_assert(offsetof(CPluginProgram, ir1_file_path) == 584);
static_assert(offsetof(CPluginProgram, ir2_file_path) == 1584);
static_assert(alignof(CPluginProgram) >= std::atomic_ref<float>::required_alignment);

// The default of a parameter 0..40 (what a new record holds).
float parameter_default(int index);
