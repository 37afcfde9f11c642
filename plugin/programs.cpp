// Programs: the record and its defaults, program switching and names,
// chunks, the factory bank and the relocation of IR paths.
#include "plugin/programs.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "platform/os/files.h"
#include "plugin/file_helpers.h"
#include "plugin/plugin_effect.h"
#include "plugin/value_helpers.h"

namespace {

std::string bounded_text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Splits at the last '/' or '\' (paths stored on Windows use '\') and puts
// the file name behind `folder`. The field keeps its path unless the new
// one exists and fits with its terminator.
bool relocate_path(char* field, const std::string& folder) {
  // Both ends are excluded because a path must be non-empty and terminated within its field to be
  // split at all.
  std::size_t length = strnlen(field, kIrPathSize);
  if (length == 0 || length == kIrPathSize) return false;  // empty, or no terminator in the field
  std::string path(field, length);
  // With folder "D:/irs/", a stored "C:\old\hall.wav" is cut after its last '\' and becomes
  // "D:/irs/hall.wav"; a bare file name has no separator and is left alone.
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return false;
  std::string moved = folder + path.substr(cut + 1);
  if (moved.size() + 1 > kIrPathSize) return false;
  if (!is_regular_file(moved)) return false;
  std::memcpy(field, moved.c_str(), moved.size() + 1);
  return true;
}

}  // namespace

float parameter_default(int index) {
  if (index >= kFirstBandParam && index <= kLastParam) {
    // Five values per band: index 23 is 7 past the first, so k = 1 and the remainder 2 selects the
    // frequency, 0.2 * 2 = 0.4.
    int k = (index - kFirstBandParam) / 5;
    switch ((index - kFirstBandParam) % 5) {
      case 0: return 1.0f;                                // on
      case 1: return 0.0f;                                // mode
      case 2: return static_cast<float>(0.2 * (k + 1));   // frequency
      default: return 0.5f;                               // gain, Q
    }
  }
  switch (index) {
    // Gains are stored as positions on the -60..+10 dB scale: 0 dB is 60/70, about 0.857, and -25
    // dB is 35/70 = 0.5.
    case kDryGain: return inverse_lerp(0.0f, 10.0f, -60.0f);    // 0 dB
    case kIrGain1: return inverse_lerp(-25.0f, 10.0f, -60.0f);  // -25 dB
    case kIrOnOff1:
    case kIrNorm1:
    case kCropEnd1:
    case kSustain1:
    case kHold1: return 1.0f;
    case kReverbMix1:
    case kIrBal1:
    case kLength1: return 0.5f;
    default: return 0.0f;  // crop start, pre-delay, attack, decay, release, filters
  }
}

CPluginProgram::CPluginProgram() {
  // set_defaults writes only the first bytes of the name and paths and skips `reserved`, so the
  // rest must be cleared here first.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  set_defaults();
}

void CPluginProgram::set_defaults() {
  std::memcpy(name, "Default", 8);
  // i is a parameter index, not a position: value_slot puts index 3 in slot 40 and index 4 in slot
  // 3.
  for (int i = 0; i < kNumParams; ++i) set_value(i, parameter_default(i));
  ir1_file_path[0] = 0;
  ir2_file_path[0] = 0;
}

bool CPluginProgram::relocate_ir1_file(const std::string& folder) { return relocate_path(ir1_file_path, folder); }
bool CPluginProgram::relocate_ir2_file(const std::string& folder) { return relocate_path(ir2_file_path, folder); }

std::string CPluginProgram::name_text() const { return bounded_text(name, kProgramNameSize); }
std::string CPluginProgram::ir1_path_text() const { return bounded_text(ir1_file_path, kIrPathSize); }
std::string CPluginProgram::ir2_path_text() const { return bounded_text(ir2_file_path, kIrPathSize); }

// Slots are copied in stored order without value_slot, since the bytes have the record's own
// layout, and values are taken unclamped. Only the values are stored atomically; the name and
// paths are plain copies, so setChunk and load_factory_bank hold ir_settings_lock around the call.
void CPluginProgram::assign_bytes(const unsigned char* bytes) {
  std::memcpy(name, bytes + offsetof(CPluginProgram, name), sizeof name);
  for (int slot = 0; slot < kNumParams; ++slot) {
    float v;
    std::memcpy(&v, bytes + offsetof(CPluginProgram, values) + sizeof(float) * slot, sizeof v);
    std::atomic_ref<float>(values[slot]).store(v, std::memory_order_relaxed);
  }
  std::memcpy(reserved, bytes + offsetof(CPluginProgram, reserved), sizeof reserved);
  std::memcpy(ir1_file_path, bytes + offsetof(CPluginProgram, ir1_file_path), sizeof ir1_file_path);
  std::memcpy(ir2_file_path, bytes + offsetof(CPluginProgram, ir2_file_path), sizeof ir2_file_path);
}

// Selects a record, sends its values through setParameter again and asks for one IR reload.
// setChunk ends with this call for the program already selected, whose bytes are new, so an early
// return for an unchanged number would leave them unsent.
void CPluginEffect::setProgram(VstInt32 program) {
  if (program < 0 || program >= numPrograms) return;  // no such record
  in_set_program.store(true, std::memory_order_release);
  // Declared outside the try, so the flag is cleared on each way out, but only after the catch
  // block has shown its box.
  struct ClearOnExit {
    std::atomic<bool>& flag;
    ~ClearOnExit() { flag.store(false, std::memory_order_release); }
  } clear_on_exit{in_set_program};
  try {
    {
      // The pointer and the number change together under the lock; this hold ends before the
      // values are re-sent.
      std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
      current_program.store(programs + program, std::memory_order_release);
      curProgram = program;
    }
    // Every value again, "PreDelay1" after "Release1"; the requests they
    // would raise are held back and replaced by one below.
    static constexpr int kOrder[kNumParams] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14,
                                               9,  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                               28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};
    CPluginProgram* record = programs + program;
    for (int index : kOrder) setParameter(index, record->get_value(index));
    // Both requests are set before the trigger, so a thread woken by it can see them; with
    // processing disabled they are set without a trigger.
    reload_ir_requested.store(true, std::memory_order_release);
    ir_change_requested.store(true, std::memory_order_release);
    if (processing_enabled.load(std::memory_order_acquire)) trigger_ir_thread_if_present();
  } catch (const std::exception& e) {
    show_error_box(nullptr, std::string(e.what()) + ": Seen during setProgram");
  }
}

void CPluginEffect::setProgramName(char* name) {
  std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
  // At most 24 characters, zero-padded within the field.
  char* field = programs[curProgram].name;
  // "Hall" gives n = 4 and 20 zero bytes; 24 or more characters fill the field and leave no
  // terminator.
  std::size_t n = strnlen(name, kProgramNameSize);
  std::memcpy(field, name, n);
  std::memset(field + n, 0, kProgramNameSize - n);
}

void CPluginEffect::getProgramName(char* name) {
  // Names change under the lock (setProgramName, chunks) while other host
  // threads list them.
  std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
  // The terminator goes to index 24, so the host's buffer must hold 25 bytes.
  std::strncpy(name, programs[curProgram].name, kProgramNameSize);
  name[kProgramNameSize] = 0;
}

bool CPluginEffect::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) {
  if (index < 0 || index >= numPrograms) return false;
  std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
  std::strncpy(text, programs[index].name, kProgramNameSize);
  text[kProgramNameSize] = 0;
  return true;
}

VstInt32 CPluginEffect::getChunk(void** data, bool isPreset) {
  // The host reads the live records.
  if (isPreset) {
    *data = programs + curProgram;
    return static_cast<VstInt32>(kProgramChunkSize);
  }
  *data = programs;
  return static_cast<VstInt32>(numPrograms * kProgramChunkSize);
}

VstInt32 CPluginEffect::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
  if (data == nullptr) return 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // Only the exact size is taken, 2584 bytes for one program, so a truncated chunk changes
  // nothing.
  const std::size_t expected = isPreset ? kProgramChunkSize : numPrograms * kProgramChunkSize;
  if (byteSize < 0 || static_cast<std::size_t>(byteSize) != expected) return 0;
  {
    std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
    if (isPreset) {
      programs[curProgram].assign_bytes(bytes);
    } else {
      for (int p = 0; p < numPrograms; ++p) programs[p].assign_bytes(bytes + p * kProgramChunkSize);
    }
  }
  setProgram(curProgram);
  return 1;
}

void CPluginEffect::load_factory_bank(const std::string& path) {
  if (!is_regular_file(path)) return;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || st.st_size != static_cast<off_t>(kFactoryBankFileSize)) return;
  // The payload goes into a buffer first, so a failed read leaves the records as they were and the
  // lock below is not held during file access.
  std::vector<unsigned char> bank(kBankChunkSize);
  // A short read (the file changed since the size check) takes nothing.
  if (!os::read_file_range(path, kFactoryBankHeaderSize, bank.data(), bank.size())) return;
  std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
  // Only the records change; unlike in setChunk, no setProgram follows to send the new values on.
  for (int p = 0; p < kNumPrograms; ++p) programs[p].assign_bytes(bank.data() + p * kProgramChunkSize);
}
