// Test hook: make the next calls of one kind of service fail, so that every
// failure message can be reached. Unused, it costs one relaxed atomic load.
#pragma once

#include <atomic>

namespace os {

enum class Fault : int {
  EventCreate,
  EventSet,
  ThreadCreate,
  ThreadPriority,
  ThreadResume,
  RegistryOpen,
  RegistryQuery,
  RegistrySet,
  Allocation,
  FftSetup,
  LibraryLoad,
  FileRead,
  Count
};

namespace detail {
extern std::atomic<bool> any_fault_armed;
bool consume_fault(Fault kind);
}  // namespace detail

// The next `fail_count` calls of `kind`, after `skip` calls that succeed, fail.
void inject_fault(Fault kind, int fail_count, int skip = 0);
// Disarms every kind.
void clear_faults();

// Called by a service before it does its work: true means "fail this call".
inline bool should_fail(Fault kind) {
  if (!detail::any_fault_armed.load(std::memory_order_relaxed)) return false;
  return detail::consume_fault(kind);
}

// Disarms every kind when it leaves scope (tests).
struct FaultScope {
  FaultScope() = default;
  FaultScope(const FaultScope&) = delete;
  FaultScope& operator=(const FaultScope&) = delete;
  ~FaultScope() { clear_faults(); }
};

}  // namespace os
