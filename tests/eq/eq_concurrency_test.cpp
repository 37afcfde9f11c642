#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "impulse/eq_unit.h"
#include "plugin/plugin_effect.h"

namespace {

// A host thread reconfigures bands while another thread snapshots and runs
// passes: a snapshot never holds a band half rewritten (left and right of a
// band always agree) and the IR never turns non-finite.
TEST(EqConcurrency, PassesNeverSeeAHalfWrittenBand) {
  CPluginEffect effect(nullptr);
  // This thread runs the passes: "IR Thread 1" must not run its own on the
  // same filters.
  effect.stop_ir_thread();
  effect.setParameter(kFilters, 1.0f);
  std::atomic<bool> stop{false};
  std::thread host([&] {
    unsigned seed = 1;
    while (!stop.load(std::memory_order_relaxed)) {
      seed = seed * 1664525u + 1013904223u;
      const int index = kFirstBandParam + int(seed >> 8) % 25;
      effect.setParameter(index, float(seed >> 9) / float(1u << 23));
    }
  });
  int torn = 0, non_finite = 0;
  std::vector<float> left(512), right(512);
  for (int pass = 0; pass < 300; ++pass) {
    EqDesignSnapshot designs;
    effect.take_eq_snapshot(designs);
    for (int b = 0; b < kEqBandCount; ++b) {
      const EqBandDesign& l = designs.bands[b][0];
      const EqBandDesign& r = designs.bands[b][1];
      if (l.enabled != r.enabled) ++torn;
      for (int i = 0; i < 6; ++i)
        if (l.taps[i] != r.taps[i]) ++torn;
    }
    for (int i = 0; i < 512; ++i) left[i] = right[i] = (i % 97 == 0) ? 0.8f : 0.0f;
    float* channels[2] = {left.data(), right.data()};
    effect.apply_eq_to_ir(designs, channels, 512);
    for (int i = 0; i < 512; ++i)
      if (!std::isfinite(left[i]) || !std::isfinite(right[i])) ++non_finite;
  }
  stop.store(true);
  host.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(non_finite, 0);
}

}  // namespace
