// Instantiation failures: the FIR head or the engine failing leaves a ready
// instance without it; any other failure locks it; teardown after each
// releases what exists (the sanitizer build checks that nothing leaks).
#include <set>

#include "engine/dsp/memory.h"
#include "plugin/value_helpers.h"

#include "tests/audio/audio_fixture.h"

namespace {

using namespace audio_test;

const char* const kConstructor = ": Seen during constructor";
const char* const kLoad = ": Seen during initial plugin load";

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class InstantiationFaults : public AudioTest {
 protected:
  // The effect's audible state: dry at the reported delay, the wet part
  // present only when an engine (or FIR head) exists.
  static void expect_consistent_audio(testing_support::TestEffect& effect) {
    const Channels in = random_signal(2000, 8);
    std::mt19937 rng(4);
    if (!effect.processing_enabled) {
      EXPECT_EQ(render(effect, in, rng, false), in);
      return;
    }
    effect.resume();
    const Channels out = render(effect, in, rng, false);
    for (float v : out[0]) ASSERT_TRUE(std::isfinite(v));
    if (effect.zero_latency_mode) return;
    for (int i = 512; i < 2000; ++i) ASSERT_EQ(out[0][i], in[0][i - 512]) << i;  // no IR: dry alone
  }
};

// Every allocation of construction fails once in turn.
TEST_F(InstantiationFaults, EveryAllocationFailureLeavesAConsistentInstance) {
  for (int latency : {0, 512}) {
    SCOPED_TRACE(latency);
    std::set<std::string> seen;
    for (int skip = 0;; ++skip) {
      boxes.clear();
      write_user_settings(std::to_string(latency));
      os::inject_fault(os::Fault::Allocation, 1, skip);
      auto effect = std::make_unique<testing_support::TestEffect>();
      os::clear_faults();
      use_default_values(*effect);
      std::vector<std::string> errors;
      for (const auto& b : boxes)
        if (b.style & os::MB_ICONERROR) errors.push_back(b.text);
      if (errors.empty()) {
        // Past the last allocation: a complete instance.
        ASSERT_TRUE(effect->processing_enabled);
        ASSERT_NE(effect->convolution_engine, nullptr);
        EXPECT_EQ(effect->initial_fir_block != nullptr, latency == 0);
        break;
      }
      ASSERT_EQ(errors.size(), 1u) << skip << ": " << errors[0] << " / " << errors[1];
      const std::string& text = errors[0];
      seen.insert(text);
      if (effect->processing_enabled) {
        // Only the FIR head or the engine may fail without locking: absent,
        // or (the engine's first table) present with its worker stopped.
        if (ends_with(text, " (thread entry point allocate)")) {
          ASSERT_NE(effect->convolution_engine, nullptr);
          EXPECT_FALSE(effect->convolution_engine->running);
        } else {
          EXPECT_TRUE(ends_with(text, kConstructor)) << text;
          EXPECT_TRUE(effect->convolution_engine == nullptr ||
                      (latency == 0 && effect->initial_fir_block == nullptr))
              << text;
        }
      } else {
        EXPECT_TRUE(ends_with(text, kLoad) || ends_with(text, kConstructor)) << text;
      }
      expect_consistent_audio(*effect);
      boxes.clear();
      effect.reset();
      for (const auto& b : boxes) EXPECT_FALSE(b.style & os::MB_ICONERROR) << b.text;  // teardown is clean
      ASSERT_LT(skip, 2000) << "the sweep does not end";
    }
    for (const char* m : {"Memory allocation error", "Memory allocation error on aligned_multistage_outputs (channel)",
                          "Memory allocation error on aligned_multistage_outputs (stage)",
                          "Memory allocation error on aligned_multistage_outputs (num_vst_channels)"})
      EXPECT_TRUE(seen.count(std::string(m) + kLoad)) << m;
    bool engine_table_failed = false;
    for (const auto& t : seen) engine_table_failed |= ends_with(t, " (thread entry point allocate)");
    EXPECT_TRUE(engine_table_failed);
    if (latency == 0) {
      bool fir_failed = false;
      for (const auto& t : seen)
        fir_failed |= ends_with(t, kConstructor) && t.rfind("Cuda thread worker", 0) != 0 &&
                      t.rfind("std::bad_alloc", 0) != 0;
      EXPECT_TRUE(fir_failed) << "no FIR head failure reached";
    }
  }
}

TEST_F(InstantiationFaults, EngineThreadOrEventFailureLeavesAReadyInstanceWithoutEngine) {
  for (os::Fault fault : {os::Fault::ThreadCreate, os::Fault::EventCreate, os::Fault::ThreadResume}) {
    for (int latency : {0, 512}) {
      SCOPED_TRACE(testing::Message() << int(fault) << ", latency " << latency);
      boxes.clear();
      write_user_settings(std::to_string(latency));
      os::inject_fault(fault, 1);
      auto effect = std::make_unique<testing_support::TestEffect>();
      os::clear_faults();
      use_default_values(*effect);
      EXPECT_EQ(box_texts(), std::vector<std::string>{std::string("Cuda thread worker 1 creation error") + kConstructor});
      EXPECT_TRUE(effect->processing_enabled);
      EXPECT_EQ(effect->convolution_engine, nullptr);
      EXPECT_EQ(effect->fft_thread_handle, nullptr);
      // Zero-latency mode: the FIR head alone makes the wet signal.
      const Channels ir = decaying_ir(256, 3);
      hand_over_ir(*effect, ir);
      Channels impulse(2, std::vector<float>(4000, 0.0f));
      impulse[0][100] = 1.0f;
      std::mt19937 rng(1);
      effect->resume();
      const Channels out = render(*effect, impulse, rng, false);
      const float wet = parameter_gain(parameter_default(kIrGain1), 0.5f);
      if (latency == 0) {
        EXPECT_NEAR(out[0][100], 1.0f + wet * ir[0][0], 1e-6);
        EXPECT_NEAR(out[0][300], wet * ir[0][200], 1e-6);
      } else {
        for (int i = 0; i < 4000; ++i) ASSERT_EQ(out[0][i], i == 612 ? 1.0f : 0.0f) << i;  // silent wet
      }
      boxes.clear();
      effect.reset();
      EXPECT_TRUE(boxes.empty());
    }
  }
}

TEST_F(InstantiationFaults, FreeAlignedBuffersReportsTheFirstAbsentEntry) {
  auto effect = make(512);
  float*** sets = effect->aligned_multistage_outputs;
  float** stage1 = sets[1];
  float* channel = stage1[0];
  stage1[0] = nullptr;
  auto message = [&] {
    try {
      effect->free_aligned_buffers();
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(message(), "Memory deallocation error (aligned_multistage_outputs: num_vst_channels)");
  EXPECT_EQ(sets[0], nullptr);  // stage 0 went before the failure
  EXPECT_EQ(effect->aligned_multistage_outputs, sets);
  stage1[0] = channel;
  EXPECT_EQ(message(), "Memory deallocation error (aligned_multistage_outputs: stage)");
  EXPECT_EQ(stage1[0], channel);  // the first failure ends the operation
  // What stayed is released here, so teardown has nothing left to report.
  dsp::aligned_free(stage1[0]);
  dsp::aligned_free(stage1[1]);
  dsp::aligned_free(stage1);
  dsp::aligned_free(sets);
  effect->aligned_multistage_outputs = nullptr;
  boxes.clear();
  effect.reset();
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
