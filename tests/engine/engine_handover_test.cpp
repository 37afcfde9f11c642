// IR hand-overs that change the partition layout while audio runs: no gap,
// the input history carried into the new table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_test_support.h"

using namespace engine_test;

namespace {

Channels decaying(int frames, unsigned seed) {
  Channels h = random_signal(frames, seed);
  for (auto& ch : h)
    for (int k = 0; k < frames; ++k) ch[k] *= float(std::exp(-3.0 * k / frames));
  return h;
}

Channels padded(const Channels& h, int frames) {
  Channels p = h;
  for (auto& ch : p) ch.resize(frames, 0.0f);
  return p;
}

void process_at(CConvolutionEngine& e, const Channels& in, Channels& out, long from, int n) {
  const float* i[2] = {in[0].data() + from, in[1].data() + from};
  float* o[2] = {out[0].data() + from, out[1].data() + from};
  e.process_convolution(i, o, n);
}

// Runs `x` through an engine at base 128 with IR `first`, handing `second`
// over in front of frame `at` (nothing when empty), in a fixed chunking.
Channels run_with_change(const Channels& x, const Channels& first, const Channels* second, long at) {
  RunningEngine e(128);
  if (!e.engine) return {};
  e.engine->random_phase = 1000;
  e.load(first);
  const long frames = long(x[0].size());
  Channels out(2, std::vector<float>(frames));
  std::mt19937 rng(5);
  long pos = 0;
  auto feed = [&](long to) {
    run_chunks(x, out, pos, to, rng, 512,
               [&](const float* const* i, float* const* o, int n) { e.engine->process_convolution(i, o, n); });
    pos = to;
  };
  feed(at);
  if (second) e.load(*second);
  feed(frames);
  return out;
}

// Silence after a 44100-frame IR changes the layout (the 8192 stage grows
// from 4 to 6 segments, or a 32768 stage is added) and nothing else.
TEST(EngineLayoutChange, IrPaddedWithSilenceGivesTheSameOutputAsNoChange) {
  const Channels h = decaying(44100, 31);
  const long frames = 200000, at = 70001;
  const Channels x = random_signal(int(frames), 32);
  const Channels plain = run_with_change(x, h, nullptr, at);
  ASSERT_FALSE(plain.empty());
  for (int length : {60000, 70000}) {
    const Channels longer = padded(h, length);
    const Channels changed = run_with_change(x, h, &longer, at);
    ASSERT_FALSE(changed.empty());
    for (int c = 0; c < 2; ++c)
      for (long t = 0; t < frames; ++t) ASSERT_EQ(changed[c][t], plain[c][t]) << length << " frame " << t;
  }
}

// Handed over from another thread while audio runs: never a silent stretch,
// and once the results made before the exchange have played out and the
// 8192 stage's two extra segments have seen input, the output is the
// convolution of the whole stream with the new IR.
TEST(EngineLayoutChange, HandOverWhileAudioRunsHasNoGapAndKeepsTheHistory) {
  RunningEngine e(128);
  ASSERT_NE(e.engine, nullptr);
  const Channels a = decaying(44100, 33), b = decaying(60000, 34);
  e.load(a);
  const auto* table = e.engine->stage_table;
  const long frames = 200000;
  const Channels x = random_signal(int(frames), 35);
  Channels out(2, std::vector<float>(frames));
  std::atomic<long> position{0}, exchanged_at{-1};
  std::atomic<bool> go{false};
  std::thread ir_thread([&] {
    while (!go.load()) std::this_thread::yield();
    e.load(b);
    exchanged_at = position.load();
  });
  std::mt19937 rng(6);
  std::uniform_int_distribution<int> chunk(1, 512);
  for (long p = 0; p < frames;) {
    const int n = int(std::min<long>(chunk(rng), frames - p));
    process_at(*e.engine, x, out, p, n);
    p += n;
    position = p;
    if (p > 60000) go = true;
    // Paced while the IR thread works, so the exchange falls inside the run.
    if (go.load() && exchanged_at.load() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ir_thread.join();
  ASSERT_NE(e.engine->stage_table, table);  // the layout did change
  const long at = exchanged_at.load();
  ASSERT_GT(at, 0);
  ASSERT_LT(at, 140000);

  // No gap: the output never falls silent for a stretch.
  for (int c = 0; c < 2; ++c) {
    long zeros = 0, longest = 0;
    for (long t = 256; t < frames; ++t) {
      zeros = out[c][t] == 0.0f ? zeros + 1 : 0;
      longest = std::max(longest, zeros);
    }
    EXPECT_LT(longest, 3) << "channel " << c;
  }
  double peak = 1e-3, err = 0;
  const long settle = at + 6L * 8192;
  for (int c = 0; c < 2; ++c)
    for (long t = settle; t < frames; t += 37) {
      const double ref = direct(x[c], b[c], t - 256);
      peak = std::max(peak, std::fabs(ref));
      err = std::max(err, std::fabs(ref - out[c][t]));
    }
  EXPECT_LT(err / peak, 2e-5);
}

}  // namespace
