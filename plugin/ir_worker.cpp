// The instance's side of "IR Thread 1": creating and ending the worker, and
// what its loop asks of the instance.
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "impulse/ir_thread.h"
#include "platform/os/threads.h"
#include "plugin/editor_link.h"
#include "plugin/ir_change_pass.h"
#include "plugin/plugin_effect.h"

void CPluginEffect::start_ir_thread() {
  ir_thread = new CIrThread(this);
  CIrThread* worker = ir_thread;
  std::unique_ptr<os::Thread> thread =
      os::Thread::create_suspended([worker] { return ir_thread_start(worker); }, "IR Thread 1");
  if (!thread)
    throw std::runtime_error("Thread creation error #1 (Instantiation). Processing will be disabled and plugin locked.");
  ir_thread_handle = thread.release();
  ir_thread_id = ir_thread_handle->id();
  ir_thread->thread_name = "IR Thread 1";
  ir_thread_saved_priority = ir_thread_handle->get_priority();
  if (ir_thread_saved_priority == os::THREAD_PRIORITY_ERROR_RETURN)
    throw std::runtime_error("Thread creation error #2 (Instantiation). Processing will be disabled and plugin locked.");
  if (!ir_thread_handle->set_priority(os::THREAD_PRIORITY_BELOW_NORMAL))
    throw std::runtime_error("Thread creation error #3 (Instantiation). Processing will be disabled and plugin locked.");
  ir_thread_handle->resume();
}

void CPluginEffect::stop_ir_thread() {
  if (ir_thread == nullptr) return;
  // Raising a lowered priority needs privilege here; not restoring it is
  // no failure, the thread is about to end.
  if (ir_thread_handle != nullptr && ir_thread_saved_priority != os::THREAD_PRIORITY_ERROR_RETURN)
    ir_thread_handle->set_priority(ir_thread_saved_priority);
  std::string failure;
  try {
    ir_thread->kill_ir_thread();
  } catch (const std::exception& e) {
    failure = e.what();
    if (!wake_ir_thread_after_failed_kill()) {
      // It waits on its event for ever and uses nothing of the instance any
      // more; its object holds that event, so both are left to it.
      delete ir_thread_handle;
      ir_thread_handle = nullptr;
      ir_thread = nullptr;
      throw std::runtime_error(failure);
    }
  }
  // Returns at once for a thread that was never resumed.
  if (ir_thread_handle != nullptr) ir_thread_handle->wait();
  delete ir_thread_handle;
  ir_thread_handle = nullptr;
  delete ir_thread;
  ir_thread = nullptr;
  if (!failure.empty()) throw std::runtime_error(failure);
}

// After a failed kill `running` is off: a worker in its cycle ends after
// it, one that has ended or never ran needs nothing. Only one waiting on its
// event needs the wake-up, tried a few times with a pause, never in a spin.
// False when it could not be delivered.
bool CPluginEffect::wake_ir_thread_after_failed_kill() {
  constexpr int kTries = 8;  // about a quarter of a second in all
  for (int tries = 0; tries < kTries; ++tries) {
    if (ir_thread_handle == nullptr || !ir_thread_handle->started() || ir_thread_handle->ended()) return true;
    if (ir_thread->in_cycle.load()) return true;
    if (ir_thread->wake_event->set()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1 << tries));
  }
  return ir_thread_handle->ended() || ir_thread->in_cycle.load();
}

bool CPluginEffect::ir_processing_enabled() { return processing_enabled.load(std::memory_order_acquire); }

bool CPluginEffect::take_ir_change_request() { return ir_change_requested.exchange(false, std::memory_order_acq_rel); }

void CPluginEffect::run_ir_change_pass() {
  const CPluginProgram* program = current_program.load(std::memory_order_acquire);
  change_ir1_file(program != nullptr ? program->ir1_file_path : nullptr);
}

void CPluginEffect::set_editor_level_floor(int floor_db) {
  if (PluginEditorLink* link = editor_link()) link->set_level_floor(floor_db);
}

// The dialog is a program of its own; no window of ours owns it.
os::WindowHandle CPluginEffect::editor_system_window() { return nullptr; }

VstIntPtr CPluginEffect::vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg) {
  if (lArg != kIrStateQuery) return 0;
  if (!processing_enabled.load() || ir_thread == nullptr || !ir_thread->running.load()) return kIrStateStopped;
  // The request first: the worker raises in_cycle before it takes one.
  if (ir_change_requested.load() || ir_thread->in_cycle.load()) return kIrStateBusy;
  return kIrStateIdle;
}
