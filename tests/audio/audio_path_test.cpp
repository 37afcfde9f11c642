// The audio path of a ready instance: the whole output against dry and wet
// computed in double precision, the gains, a locked instance, and the
// sample-rate and resume calls.
#include <thread>

#include "plugin/value_helpers.h"
#include "tests/audio/audio_fixture.h"

namespace {

using namespace audio_test;

// Sparse input (impulses and one noise burst) keeps the direct reference
// cheap while the IR reaches the worker's stages.
Channels sparse_input(int frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::uniform_int_distribution<int> where(0, frames - 1);
  Channels in(2, std::vector<float>(frames, 0.0f));
  for (int k = 0; k < 40; ++k) {
    const int at = where(rng);
    for (auto& ch : in) ch[at] = u(rng);
  }
  for (int i = 3000; i < 3400; ++i)
    for (auto& ch : in) ch[i] = u(rng);
  return in;
}

// dry x[t - d] + wet (h * x)[t - d], in double.
std::vector<std::vector<double>> reference(const Channels& in, const Channels& ir, int delay, double dry,
                                           double wet) {
  const int frames = int(in[0].size());
  std::vector<std::vector<double>> ref(2, std::vector<double>(frames, 0.0));
  for (int c = 0; c < 2; ++c)
    for (int n = 0; n < frames; ++n) {
      const double x = in[c][n];
      if (x == 0.0) continue;
      if (n + delay < frames) ref[c][n + delay] += dry * x;
      for (int k = 0; k < int(ir[c].size()) && n + delay + k < frames; ++k) ref[c][n + delay + k] += wet * ir[c][k] * x;
    }
  return ref;
}

// ||out - ref|| / ||ref|| over the whole output.
double relative_error(const Channels& out, const std::vector<std::vector<double>>& ref) {
  double err = 0, norm = 0;
  for (int c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < ref[c].size(); ++i) {
      err += (out[c][i] - ref[c][i]) * (out[c][i] - ref[c][i]);
      norm += ref[c][i] * ref[c][i];
    }
  return std::sqrt(err / norm);
}

class AudioPath : public AudioTest {};

TEST_F(AudioPath, OutputIsDryPlusTheConvolvedInputAtTheReportedDelay) {
  constexpr int kFrames = 90000;
  const Channels in = sparse_input(kFrames, 11);
  const Channels ir = decaying_ir(40000, 5);  // long enough for "FFT Thread 1"
  const double dry = parameter_gain(parameter_default(kDryGain), 0.5f);
  const double wet = parameter_gain(parameter_default(kIrGain1), 0.5f);
  for (int latency : {0, 512, 2048}) {
    auto effect = make(latency);
    ASSERT_TRUE(effect->processing_enabled);
    const int delay = effect->getAeffect()->initialDelay;
    const auto ref = reference(in, ir, delay, dry, wet);
    unsigned seed = 1;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
      for (bool in_place : {false, true}) {
        SCOPED_TRACE(testing::Message() << "latency " << latency << ", " << rate << " Hz"
                                        << (in_place ? ", in place" : ""));
        effect->setSampleRate(rate);
        effect->resume();
        hand_over_ir(*effect, ir);
        std::mt19937 rng(seed++);
        const Channels out = render(*effect, in, rng, in_place);
        EXPECT_LT(relative_error(out, ref), 1e-6);
      }
    }
    EXPECT_TRUE(box_texts().empty());
  }
}

TEST_F(AudioPath, Gains) {
  constexpr int kFrames = 4096;
  const Channels in = random_signal(kFrames, 3);
  const Channels ir = decaying_ir(600, 9);  // past the FIR head
  struct Case {
    const char* name;
    float dry_value;
    float on_off;
    double dry_gain;  // the wet gain stays at its default, -25 dB
    bool wet;
  };
  const float zero_db = parameter_default(kDryGain);
  const Case cases[] = {
      {"0 dB", zero_db, 1.0f, 1.0, true},
      {"below the floor", 1.9f / 70.0f, 1.0f, 0.0, true},
      {"-58 dB", 2.0f / 70.0f, 1.0f, 0.00125892541, true},
      {"+10 dB", 1.0f, 1.0f, 3.16227766, true},
      // Stored as they came, used clamped: no gain past +10 dB, NaN is the default.
      {"above 1", 5.0f, 1.0f, 3.16227766, true},
      {"NaN", NAN, 1.0f, 1.0, true},
      {"IR off", zero_db, 0.0f, 1.0, false},
  };
  for (int latency : {0, 512}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", latency " << latency);
      auto effect = make(latency);
      effect->setParameter(kDryGain, c.dry_value);
      effect->setParameter(kIrOnOff1, c.on_off);
      effect->resume();
      hand_over_ir(*effect, ir);
      const int delay = effect->getAeffect()->initialDelay;
      const double wet = c.wet ? parameter_gain(parameter_default(kIrGain1), 0.5f) : 0.0;
      const auto ref = reference(in, ir, delay, c.dry_gain, wet);
      std::mt19937 rng(2);
      const Channels out = render(*effect, in, rng, false);
      EXPECT_LT(relative_error(out, ref), 1e-6);
      if (!c.wet)  // the dry signal alone, exactly
        for (int i = delay; i < kFrames; ++i) ASSERT_EQ(out[0][i], in[0][i - delay]) << i;
    }
  }
}

TEST_F(AudioPath, ResumeAboveTheHighestRateLocksTheInstance) {
  const std::string message =
      "Sample rates above 192kHz not supported. Please select a lower sample rate and reload plugin.";
  for (float rate : {192000.0f, 192000.5f, 384000.0f}) {
    SCOPED_TRACE(rate);
    boxes.clear();
    auto effect = make(512);
    effect->setSampleRate(rate);
    effect->resume();
    const bool locks = rate > 192000.0f;
    EXPECT_EQ(effect->processing_enabled.load(), !locks);
    if (!locks) {
      EXPECT_TRUE(boxes.empty());
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, message);
    EXPECT_EQ(boxes[0].title, "Orvel Hampton: Tolvenarium KS");
    EXPECT_EQ(boxes[0].style, os::MB_SETFOREGROUND | os::MB_ICONERROR);
    EXPECT_EQ(boxes[0].owner, nullptr);

    // Locked: every block passes through unchanged, in place or not.
    hand_over_ir(*effect, decaying_ir(3000, 1));
    const Channels in = random_signal(5000, 4);
    for (bool in_place : {false, true}) {
      std::mt19937 rng(5);
      EXPECT_EQ(render(*effect, in, rng, in_place), in);
    }

    // The rate is stored, nothing is re-sent and no pass is asked for.
    effect->clear_logs();
    effect->setSampleRate(48000.0f);
    EXPECT_EQ(effect->getSampleRate(), 48000.0f);
    EXPECT_EQ(effect->get_sample_rate_int(), 48000);
    EXPECT_TRUE(effect->reload_ir_requested);
    EXPECT_FALSE(effect->ir_change_requested);
    EXPECT_TRUE(effect->editor_calls.empty());
    EXPECT_TRUE(effect->configured_bands.empty());
    EXPECT_EQ(effect->convolution_engine->sample_rate.load(), 48000.0f);
  }
}

TEST_F(AudioPath, SampleRateOnAReadyInstanceResendsTheProgram) {
  auto effect = make(512);
  effect->clear_logs();
  effect->setSampleRate(88200.7f);
  EXPECT_EQ(effect->getSampleRate(), 88200.7f);
  EXPECT_EQ(effect->get_sample_rate_int(), 88200);
  EXPECT_TRUE(effect->reload_ir_requested);
  EXPECT_TRUE(effect->ir_change_requested);
  EXPECT_EQ(effect->editor_calls.size(), std::size_t(kNumParams));
  EXPECT_EQ(effect->configured_bands.size(), std::size_t(5 * kNumEqBands));  // once per band value
  EXPECT_EQ(effect->convolution_engine->sample_rate.load(), 88200.7f);
  // A rate no integer holds stores 0, not undefined behaviour.
  effect->setSampleRate(NAN);
  EXPECT_EQ(effect->get_sample_rate_int(), 0);
}

// An engine whose worker has stopped passes its input through; none of that
// may reach the wet sum.
TEST_F(AudioPath, AStoppedEngineAddsNothing) {
  auto effect = make(512);
  effect->resume();
  hand_over_ir(*effect, decaying_ir(3000, 2));
  effect->convolution_engine->trigger_kill();
  const Channels in = random_signal(3000, 6);
  std::mt19937 rng(1);
  const Channels out = render(*effect, in, rng, false);
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(out[0][i], i < 512 ? 0.0f : in[0][i - 512]) << i;
}

// The host's audio thread never waits for a box: the first block marks it.
TEST_F(AudioPath, TheAudioThreadIsMarkedAsOneThatNeverWaitsForBoxes) {
  auto effect = make(512);
  bool waits_before = false, waits_after = true;
  std::thread audio([&] {
    waits_before = os::current_thread_waits_for_boxes();
    float l[64] = {}, r[64] = {};
    float* io[2] = {l, r};
    effect->processReplacing(io, io, 64);
    waits_after = os::current_thread_waits_for_boxes();
  });
  audio.join();
  EXPECT_TRUE(waits_before);
  EXPECT_FALSE(waits_after);
}

TEST_F(AudioPath, EmptyAndNegativeBlocksWriteNothing) {
  auto effect = make(512);
  float l[8] = {1, 2, 3, 4, 5, 6, 7, 8}, r[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  float ol[8] = {9, 9, 9, 9, 9, 9, 9, 9}, or_[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  float* in[2] = {l, r};
  float* out[2] = {ol, or_};
  for (VstInt32 n : {0, -1, -100000}) effect->processReplacing(in, out, n);
  for (float v : ol) EXPECT_EQ(v, 9.0f);
  for (float v : or_) EXPECT_EQ(v, 9.0f);
  // Nothing entered the delay line either.
  Channels impulse(2, std::vector<float>(1024, 0.0f));
  impulse[0][0] = 1.0f;
  std::mt19937 rng(3);
  const Channels got = render(*effect, impulse, rng, false);
  EXPECT_EQ(got[0][512], 1.0f);
}

}  // namespace
