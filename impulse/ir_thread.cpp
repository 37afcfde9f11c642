/*
 * Runs the worker loop that sleeps on an auto-reset event and serves IR change requests by calling
 * back into the owner. A requester sets the owner's flag first and triggers the event second; the
 * loop clears the flag as it takes the request. The running flag is read again between the steps,
 * so a stop takes effect without finishing the cycle, and an exception ends the loop with a
 * message box.
 */
#include "impulse/ir_thread.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "platform/os/message_box.h"

namespace {

constexpr const char* kTitle = "Orvel Hampton: Tolvenarium KS";
constexpr const char* kSetEventFailed = "Thread error (SetEvent). Processing will be disabled and plugin locked.";

void show_loop_error(const std::string& text) {
  os::message_box(nullptr, text, kTitle, os::MB_SETFOREGROUND | os::MB_ICONERROR);
}

}  // namespace

CIrThread::CIrThread(IrThreadOwner* owner) : effect(owner) {
  // Unnamed: named events of two instances could meet.
  wake_event = os::AutoResetEvent::create(false);
  if (!wake_event)
    throw std::runtime_error("Thread creation error #2 (CreateEvent). Processing will be disabled and plugin locked.");
}

void CIrThread::trigger_ir_thread() {
  if (!wake_event->set()) throw std::runtime_error(kSetEventFailed);
}

void CIrThread::kill_ir_thread() {
  // Switched off before the wake-up: in the reverse order the worker could wake, still see running
  // on and go back to waiting for good.
  running.store(false, std::memory_order_release);
  if (!wake_event->set()) throw std::runtime_error(kSetEventFailed);
}

void CIrThread::ThreadEntryPoint() {
  try {
    wake_event->wait();
    while (running.load(std::memory_order_acquire)) {
      in_cycle.store(true);
      if (running.load(std::memory_order_acquire)) effect->show_ir_busy();
      // Tested again after every pass: a request raised during a pass is
      // served by one further pass, however many arrived.
      while (running.load(std::memory_order_acquire) && effect->take_ir_change_request()) {
        // The request is already cleared here, so one that arrives while processing is disabled is
        // dropped.
        if (running.load(std::memory_order_acquire) && effect->ir_processing_enabled()) effect->run_ir_change_pass();
      }
      if (running.load(std::memory_order_acquire)) effect->show_ir_loaded();
      if (running.load(std::memory_order_acquire)) effect->refresh_ir_dependent_parameters();
      in_cycle.store(false);
      // A trigger during the cycle leaves the event set, so this wait returns at once.
      if (running.load(std::memory_order_acquire)) wake_event->wait();
    }
  } catch (const std::exception& e) {
    show_loop_error(std::string(e.what()) + ": Seen during ThreadEntryPoint (main thread loop)");
  } catch (...) {
    show_loop_error("Unhandled exception in thread process loop, contact Orvelhampton technical support.");
  }
  in_cycle.store(false);
  running.store(false, std::memory_order_release);
}

unsigned ir_thread_start(void* object) {
  static_cast<CIrThread*>(object)->ThreadEntryPoint();
  return 1;
}
