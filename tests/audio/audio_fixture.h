// Instances built at a chosen "Latency" setting, with recorded boxes, and
// helpers that drive their audio path as a host does.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/convolution_engine.h"
#include "engine/initial_fir_block.h"
#include "platform/os/fault_injection.h"
#include "platform/os/message_box.h"
#include "tests/engine/engine_test_support.h"
#include "tests/plugin/test_effect.h"

namespace audio_test {

using engine_test::Channels;
using engine_test::random_signal;

// The machine hive comes from the build's install folder; the user hive
// (a file of the test's own) carries the latency, and a run count that
// keeps the donation reminder away.
inline void write_user_settings(const std::string& latency_text) {
  const char* path = std::getenv("TOLVENARIUM_USER_HIVE");
  ASSERT_NE(path, nullptr) << "run through ctest";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "[Software\\Orvelhampton\\Tolvenarium KS]\n\"Latency\"=\"" << latency_text << "\"\n\"Runs\"=\"0\"\n";
}

// The factory bank sets the programs' values; the tests start from the
// parameters' defaults (dry 0 dB, wet -25 dB, IR on).
inline void use_default_values(CPluginEffect& effect) {
  for (int i = 0; i < kNumParams; ++i) effect.setParameter(i, parameter_default(i));
}

class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::set_message_box_handler([this](const os::MessageBoxCall& call) {
      boxes.push_back(call);
      return os::default_message_box_answer(call.style);
    });
  }
  void TearDown() override {
    os::clear_faults();
    os::set_message_box_handler({});
  }

  std::unique_ptr<testing_support::TestEffect> make(int latency) {
    write_user_settings(std::to_string(latency));
    auto effect = std::make_unique<testing_support::TestEffect>();
    use_default_values(*effect);
    return effect;
  }

  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& b : boxes) texts.push_back(b.text);
    return texts;
  }

  std::vector<os::MessageBoxCall> boxes;
};

// Decaying noise, different in each channel.
inline Channels decaying_ir(int frames, unsigned seed) {
  Channels ir = random_signal(frames, seed);
  for (auto& ch : ir)
    for (int i = 0; i < frames; ++i) ch[i] *= std::exp(-4.0f * i / frames);
  return ir;
}

// Hands an IR to the engines as the IR worker does: the first taps to the
// FIR head in zero-latency mode, the rest (or all) to the engine.
inline void hand_over_ir(CPluginEffect& effect, const Channels& ir) {
  int skip = 0;
  if (effect.zero_latency_mode && effect.initial_fir_block != nullptr) {
    const int taps = effect.initial_fir_block->get_tap_count();
    Channels head(2, std::vector<float>(taps, 0.0f));
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < taps && i < int(ir[c].size()); ++i) head[c][i] = ir[c][i];
    const float* h[2] = {head[0].data(), head[1].data()};
    effect.initial_fir_block->load_fir_taps(h, taps);
    skip = taps;
  }
  if (effect.convolution_engine == nullptr) return;
  const int frames = std::max(0, int(ir[0].size()) - skip);
  const float* p[2] = {ir[0].data() + skip, ir[1].data() + skip};
  effect.convolution_engine->load_ir_data(p, frames);
}

// Host block sizes from 1 to 4096 with some empty blocks among them.
inline int random_block(std::mt19937& rng) {
  std::uniform_int_distribution<int> pick(0, 19);
  const int kind = pick(rng);
  if (kind == 0) return 0;
  if (kind < 4) return std::uniform_int_distribution<int>(513, 4096)(rng);
  return std::uniform_int_distribution<int>(1, 512)(rng);
}

// Runs `in` through the effect in blocks from `rng`; in place when asked
// (the output then replaces a copy of the input).
inline Channels render(CPluginEffect& effect, const Channels& in, std::mt19937& rng, bool in_place) {
  const int frames = int(in[0].size());
  Channels io = in;
  Channels out(2, std::vector<float>(frames, 123.0f));
  for (int pos = 0; pos < frames;) {
    const int n = std::min(random_block(rng), frames - pos);
    float* i[2] = {io[0].data() + pos, io[1].data() + pos};
    float* o[2] = {out[0].data() + pos, out[1].data() + pos};
    effect.processReplacing(i, in_place ? i : o, n);
    pos += n;
  }
  return in_place ? io : out;
}

}  // namespace audio_test
