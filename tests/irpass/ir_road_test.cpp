// The whole road: a request through the instance's entry points, the pass
// on "IR Thread 1", then audio through processReplacing. The wet answer to
// an impulse is the IR computed here from the same file and settings.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "pass_support.h"
#include "impulse/ir_shaping.h"
#include "plugin/ir_change_pass.h"
#include "plugin/value_helpers.h"

namespace {

using namespace pass_test;

// With "IR Thread 1" running, as instantiation leaves it.
class RoadEffect : public PassEffect {
 public:
  explicit RoadEffect(bool zero_latency) : PassEffect(zero_latency) { start_ir_thread(); }
  // Waits until every request is served, as a host asks.
  bool settle() {
    return eventually([&] { return dispatcher(effVendorSpecific, kIrStateQuery, 0, nullptr, 0.0f) == kIrStateIdle; });
  }
};

// Wet only, at 0 dB.
void wet_only(CPluginEffect& fx) {
  fx.setParameter(kDryGain, 0.0f);
  fx.setParameter(kIrGain1, 60.0f / 70.0f);
  fx.setParameter(kIrOnOff1, 1.0f);
}

// An impulse through processReplacing in random host blocks.
Channels render_impulse(CPluginEffect& fx, int frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> block(1, 1500);
  Channels in(2, std::vector<float>(frames, 0.0f)), out(2, std::vector<float>(frames, 0.0f));
  in[0][0] = in[1][0] = 1.0f;
  fx.resume();
  for (int pos = 0; pos < frames;) {
    const int n = std::min(block(rng), frames - pos);
    float* i[2] = {in[0].data() + pos, in[1].data() + pos};
    float* o[2] = {out[0].data() + pos, out[1].data() + pos};
    fx.processReplacing(i, o, n);
    pos += n;
  }
  return out;
}

TEST(IrRoad, TheWetImpulseResponseIsThePreparedIrAtTheReportedLatency) {
  Boxes boxes;
  fixtures::TempDir dir;
  const std::string file = dir.path("room.wav");
  write_decay_wav(file, 48000, 30000);
  Shaping s;
  s.length = 0.7f;
  s.crop_end = 0.9f;
  s.attack = 0.2f;
  s.release = 0.3f;
  s.hold = 0.8f;
  s.predelay = 0.05f;
  for (bool zero_latency : {false, true}) {
    for (float rate : {44100.0f, 48000.0f}) {
      SCOPED_TRACE(testing::Message() << (zero_latency ? "zero latency" : "latency 512") << ", " << rate);
      RoadEffect fx(zero_latency);
      fx.setSampleRate(rate);
      wet_only(fx);
      s.apply(fx);
      // As the editor chooses a file: the path, then the hidden index.
      fx.set_path(file);
      fx.setParameter(kIrFileChangedIndex, 1.0f);
      ASSERT_TRUE(fx.settle());
      const int delay = fx.getAeffect()->initialDelay;
      EXPECT_EQ(delay, zero_latency ? 0 : 512);
      const Channels expected = prepared_ir(file, static_cast<int>(rate), s);
      const int frames = static_cast<int>(expected[0].size());
      const Channels out = render_impulse(fx, delay + frames + 4096, 7);
      Channels heard(2);
      for (int c = 0; c < 2; ++c) heard[c].assign(out[c].begin() + delay, out[c].end());
      EXPECT_LT(max_difference(heard, expected, frames + 4096 - 1), 2e-5f * peak(expected));
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < delay; ++i) ASSERT_EQ(out[c][i], 0.0f) << i;
    }
  }
  EXPECT_TRUE(boxes.texts().empty());
}

// Audio in random blocks while a host thread sends parameters, programs,
// chunks and rates and the worker runs passes; then the last settings sent
// are the ones heard, and teardown ends everything.
TEST(IrRoad, StressLeavesTheLastSettingsInForce) {
  Boxes boxes;
  fixtures::TempDir dir;
  const std::string file = dir.path("room.wav");
  write_decay_wav(file, 44100, 20000);
  auto fx = std::make_unique<RoadEffect>(false);
  wet_only(*fx);
  fx->set_path(file);
  fx->setParameter(kIrFileChangedIndex, 1.0f);

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> block(0, 2048);
    std::vector<float> buffers[2] = {std::vector<float>(2048, 0.1f), std::vector<float>(2048, 0.1f)};
    while (!stop.load()) {
      float* io[2] = {buffers[0].data(), buffers[1].data()};
      fx->processReplacing(io, io, block(rng));
      for (auto& b : buffers) std::fill(b.begin(), b.end(), 0.1f);
    }
  });
  std::thread host([&] {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<unsigned char> chunk(kProgramChunkSize);
    for (int i = 0; i < 400; ++i) {
      switch (i % 8) {
        case 0: fx->setProgram(static_cast<VstInt32>(i / 8 % 3)); break;
        case 1: {
          void* data = nullptr;
          fx->getChunk(&data, true);
          std::memcpy(chunk.data(), data, chunk.size());
          fx->setChunk(chunk.data(), static_cast<VstInt32>(chunk.size()), true);
          break;
        }
        case 2: fx->setSampleRate(i % 16 < 8 ? 44100.0f : 48000.0f); break;
        default: fx->setParameter(kLength1 + static_cast<int>(value(rng) * 9.99f), value(rng)); break;
      }
      if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The last settings: program 0 with a known shape at 44100 Hz.
    fx->setProgram(0);
    fx->setSampleRate(44100.0f);
    Shaping last;
    last.length = 0.9f;
    last.crop_start = 0.1f;
    last.predelay = 0.01f;
    last.apply(*fx);
    fx->setParameter(kFilters, 0.0f);
    wet_only(*fx);
    fx->set_path(file);
    fx->setParameter(kIrFileChangedIndex, 1.0f);
  });
  host.join();
  ASSERT_TRUE(fx->settle());
  stop = true;
  audio.join();

  Shaping last;
  last.length = 0.9f;
  last.crop_start = 0.1f;
  last.predelay = 0.01f;
  const Channels expected = prepared_ir(file, 44100, last);
  const int frames = static_cast<int>(expected[0].size());
  EXPECT_EQ(fx->ir_length_ms.load(), ir_length_ms_of(frames - impulse::ir_predelay_samples(0.01f, 44100), 44100));
  const Channels out = render_impulse(*fx, 512 + frames + 2048, 9);
  Channels heard(2);
  for (int c = 0; c < 2; ++c) heard[c].assign(out[c].begin() + 512, out[c].end());
  EXPECT_LT(max_difference(heard, expected, frames + 2048 - 1), 2e-5f * peak(expected));
  auto gone = std::async(std::launch::async, [&] { fx.reset(); });
  EXPECT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

}  // namespace
