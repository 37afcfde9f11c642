/*
 * Stresses FFT set-up and use from eight threads, each running 60 rounds of create, forward,
 * inverse, compare and release on a buffer of its own. Failures go into one atomic counter, which
 * is checked after every thread has been joined.
 */
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dsp/fft.h"
#include "engine/dsp/memory.h"

namespace {

// Eight threads create, use and release set-ups of random sizes at once; the
// planner lock must keep the plan cache consistent (run under TSan too).
TEST(FftThreads, ConcurrentCreateUseRelease) {
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      std::mt19937 rng(100 + t);
      std::uniform_int_distribution<int> order_dist(1, 14);
      // Sized for the largest order, 14, plus the two extra floats of a spectrum, so one buffer
      // serves all rounds.
      float* buf = dsp::alloc_floats((1 << 14) + 4);
      for (int round = 0; round < 60; ++round) {
        const int order = order_dist(rng);
        const int n = 1 << order;
        dsp::FftSpec* spec = nullptr;
        if (dsp::fft_create(&spec, order) != dsp::Status::ok) {
          failures.fetch_add(1);
          continue;
        }
        // Whole numbers from -6 to 6, computed again for the comparison because the transforms
        // overwrite buf.
        for (int i = 0; i < n; ++i) buf[i] = static_cast<float>((i * 7 + t) % 13) - 6.0f;
        dsp::fft_forward(buf, spec, nullptr);
        dsp::fft_inverse(buf, spec, nullptr);
        for (int i = 0; i < n; ++i) {
          float want = static_cast<float>((i * 7 + t) % 13) - 6.0f;
          if (std::abs(buf[i] - want) > 1e-4f) {
            failures.fetch_add(1);
            break;
          }
        }
        dsp::fft_release(spec);
      }
      dsp::aligned_free(buf);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
