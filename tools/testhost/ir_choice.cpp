/*
 * Gives the effect a new IR path by editing its current program's chunk, then polls until its IR
 * work has settled. choose_ir_file only starts the work, so wait_for_ir_passes has to follow
 * before the new IR can be counted on. Both talk to the effect through the Host's dispatch.
 */
#include "tools/testhost/ir_choice.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "plugin/host_queries.h"
#include "plugin/programs.h"

namespace testhost {

bool choose_ir_file(Host& host, const std::string& path, std::string& error) {
  // One byte is kept for the terminating zero.
  if (path.size() + 1 > kIrPathSize) {
    error = "the IR path does not fit the program's " + std::to_string(kIrPathSize) + "-byte field: " + path;
    return false;
  }
  void* data = nullptr;
  const VstIntPtr size = host.dispatch(effGetChunk, 1, 0, &data);
  if (size != static_cast<VstIntPtr>(kProgramChunkSize) || data == nullptr) {
    error = "the effect gave no program chunk of " + std::to_string(kProgramChunkSize) + " bytes";
    return false;
  }
  // The chunk's memory is the effect's, so the edit is made on a copy.
  std::vector<unsigned char> record(static_cast<const unsigned char*>(data),
                                    static_cast<const unsigned char*>(data) + kProgramChunkSize);
  unsigned char* field = record.data() + offsetof(CPluginProgram, ir1_file_path);
  // Clears what a longer earlier path would leave behind and supplies the terminator that memcpy
  // does not write.
  std::memset(field, 0, kIrPathSize);
  std::memcpy(field, path.data(), path.size());
  if (host.dispatch(effSetChunk, 1, static_cast<VstIntPtr>(record.size()), record.data()) != 1) {
    error = "the effect refused the program chunk";
    return false;
  }
  AEffect* effect = host.effect();
  // Sent after the chunk, so the new path is already in the program when the effect hears of the
  // change.
  effect->setParameter(effect, kIrFileChangedIndex, 1.0f);
  return true;
}

IrWait wait_for_ir_passes(Host& host, double timeout_seconds, std::string& error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  // The state is asked before the clock, so even a timeout of 0 gets one answer.
  for (;;) {
    switch (host.dispatch(effVendorSpecific, kIrStateQuery)) {
      case kIrStateIdle:
        return IrWait::done;
      case kIrStateBusy:
        break;
      case kIrStateStopped:
        error = "the effect prepares no IR: it is locked, or its IR worker has stopped";
        return IrWait::no_ir_work;
      default:
        error = "the effect does not say where its IR passes stand";
        return IrWait::not_answered;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "the IR pass did not finish within " + std::to_string(static_cast<int>(timeout_seconds)) + " s";
      return IrWait::timed_out;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace testhost
