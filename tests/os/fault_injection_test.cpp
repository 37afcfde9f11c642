/*
 * Checks that an armed fault hits only its own kind, for the given number of calls after the
 * skipped ones, and that clearing disarms it.
 */
#include "platform/os/fault_injection.h"

#include <gtest/gtest.h>

namespace {

TEST(FaultInjection, SkipsThenFailsThenDisarms) {
  os::FaultScope scope;
  EXPECT_FALSE(os::should_fail(os::Fault::Allocation));
  // Two failures after one skipped call, so the four Allocation checks give false, true, true,
  // false.
  os::inject_fault(os::Fault::Allocation, 2, 1);
  EXPECT_FALSE(os::should_fail(os::Fault::FftSetup));  // other kinds untouched
  EXPECT_FALSE(os::should_fail(os::Fault::Allocation));
  EXPECT_TRUE(os::should_fail(os::Fault::Allocation));
  EXPECT_TRUE(os::should_fail(os::Fault::Allocation));
  EXPECT_FALSE(os::should_fail(os::Fault::Allocation));
}

TEST(FaultInjection, ClearDisarmsEverything) {
  os::inject_fault(os::Fault::EventSet, 5);
  os::inject_fault(os::Fault::ThreadCreate, 5);
  os::clear_faults();
  EXPECT_FALSE(os::should_fail(os::Fault::EventSet));
  EXPECT_FALSE(os::should_fail(os::Fault::ThreadCreate));
}

}  // namespace
