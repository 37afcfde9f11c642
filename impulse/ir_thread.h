// "IR Thread 1": the worker on which every IR is loaded and prepared, so that
// neither the host's threads nor the audio thread wait for a file, a
// resampler or the engines' transforms. Requesters set a flag in the owner
// and wake the worker; the worker serves requests with IR change passes.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/os/threads.h"

// What the worker's loop asks of the effect that owns it.
class IrThreadOwner {
 public:
  virtual bool ir_processing_enabled() = 0;
  // Clears the change request and says whether one was set.
  virtual bool take_ir_change_request() = 0;
  // One IR change pass for the current program's IR file.
  virtual void run_ir_change_pass() = 0;
  virtual void show_ir_busy() = 0;
  virtual void show_ir_loaded() = 0;
  virtual void refresh_ir_dependent_parameters() = 0;

 protected:
  ~IrThreadOwner() = default;
};

class CIrThread {
 public:
  // Throws "Thread creation error #2 (CreateEvent)..." when the event cannot
  // be created.
  explicit CIrThread(IrThreadOwner* owner);
  // Only once the thread has ended (or never started).
  ~CIrThread() = default;
  CIrThread(const CIrThread&) = delete;
  CIrThread& operator=(const CIrThread&) = delete;

  // Wakes the worker; throws "Thread error (SetEvent)..." when that fails.
  void trigger_ir_thread();
  // Tells the worker to end after its current pass and wakes it; throws as
  // trigger_ir_thread does (running is already off then).
  void kill_ir_thread();
  // The loop: serves wake-ups until running goes off or a failure ends it.
  void ThreadEntryPoint();

  // On from construction until kill_ir_thread or the end of the loop; only
  // ever switched off.
  std::atomic<bool> running{true};
  // On from a wake-up until the cycle ends: set before the request is
  // taken, so a request is always seen either pending or in its cycle.
  std::atomic<bool> in_cycle{false};
  std::unique_ptr<os::AutoResetEvent> wake_event;
  IrThreadOwner* effect = nullptr;
  std::string thread_name;  // descriptive only; the creator names it
};

// The thread routine handed to thread creation: runs the loop, returns 1.
unsigned ir_thread_start(void* object);
