// The engine against a direct double-precision convolution, over IR lengths
// around the stage boundaries of every base block size, fed in random host
// chunks.
#include <gtest/gtest.h>

#include "engine_test_support.h"

using namespace engine_test;

namespace {

struct Row {
  int base;
  int ir_length;
};

Channels decaying_ir(int frames, unsigned seed) {
  Channels h = random_signal(frames, seed);
  for (auto& ch : h)
    for (int k = 0; k < frames; ++k) ch[k] *= float(std::exp(-4.0 * k / std::max(1, frames)));
  return h;
}

// Checks out[t] == conv(x, h)[t - delay] at the first frames and at random
// frames; returns the largest error relative to the reference's peak.
double compare(const Channels& x, const Channels& h, const Channels& out, long delay, unsigned seed) {
  std::mt19937 rng(seed);
  const long frames = long(out[0].size());
  std::vector<long> at;
  for (long t = 0; t < std::min<long>(frames, delay + 1024); ++t) at.push_back(t);
  for (int k = 0; k < 400; ++k) at.push_back(long(rng() % frames));
  double peak = 1e-3, err = 0;
  for (int c = 0; c < 2; ++c)
    for (long t : at) {
      const double ref = t >= delay ? direct(x[c], h[c], t - delay) : 0.0;
      peak = std::max(peak, std::fabs(ref));
      err = std::max(err, std::fabs(ref - out[c][t]));
    }
  return err / peak;
}

class EngineExactness : public testing::TestWithParam<Row> {};

TEST_P(EngineExactness, EqualsDirectConvolutionDelayedByTwiceTheBase) {
  const Row row = GetParam();
  RunningEngine e(row.base);
  ASSERT_NE(e.engine, nullptr);
  const Channels h = decaying_ir(row.ir_length, 11u + unsigned(row.ir_length));
  e.load(h);
  const long frames = row.ir_length + 2L * row.base + 3000;
  const Channels x = random_signal(int(frames), 5u + unsigned(row.base));
  Channels out(2, std::vector<float>(frames, 123.0f));
  std::mt19937 rng(row.base * 7919u + unsigned(row.ir_length));
  run_chunks(x, out, 0, frames, rng, 512,
             [&](const float* const* i, float* const* o, int n) { e.engine->process_convolution(i, o, n); });
  EXPECT_LT(compare(x, h, out, 2L * row.base, 3u), 2e-5) << "base " << row.base << " IR " << row.ir_length;
}

// Lengths at, and one past, the coverage of stages; the last stage growing
// past six segments (base 128: 261889, base 4096: 122881); empty IRs.
INSTANTIATE_TEST_SUITE_P(
    StageBoundaries, EngineExactness,
    testing::Values(Row{64, 384}, Row{64, 385}, Row{128, 0}, Row{128, 1}, Row{128, 768}, Row{128, 769},
                    Row{128, 3841}, Row{128, 16129}, Row{128, 65280}, Row{128, 65281}, Row{128, 261889},
                    Row{256, 1537}, Row{256, 7681}, Row{256, 32256}, Row{256, 32257}, Row{512, 3072},
                    Row{512, 3073}, Row{512, 15361}, Row{1024, 6145}, Row{1024, 30721}, Row{2048, 12289},
                    Row{2048, 61441}, Row{4096, 24577}, Row{4096, 122881}),
    [](const testing::TestParamInfo<Row>& info) {
      return "base" + std::to_string(info.param.base) + "_ir" + std::to_string(info.param.ir_length);
    });

class ZeroLatency : public testing::TestWithParam<int> {};

// The FIR head on IR[0, 256) plus the engine at base 128 on the rest is the
// whole convolution without delay.
TEST_P(ZeroLatency, FirHeadPlusEngineEqualsDirectConvolution) {
  const int length = GetParam();
  const Channels h = decaying_ir(length, 99u + unsigned(length));
  RunningEngine e(128);
  ASSERT_NE(e.engine, nullptr);
  CInitialFirBlock fir(2, 256);
  Channels head(2, std::vector<float>(256, 0.0f)), body(2);
  for (int c = 0; c < 2; ++c) {
    std::copy_n(h[c].begin(), std::min(length, 256), head[c].begin());
    body[c].assign(h[c].begin() + std::min(length, 256), h[c].end());
  }
  const float* hp[2] = {head[0].data(), head[1].data()};
  fir.load_fir_taps(hp, fir.get_tap_count());
  e.load(body);
  const long frames = length + 4000;
  const Channels x = random_signal(int(frames), 17u);
  Channels out(2, std::vector<float>(frames));
  std::vector<float> wet0(512), wet1(512);
  std::mt19937 rng(length);
  run_chunks(x, out, 0, frames, rng, 512, [&](const float* const* i, float* const* o, int n) {
    float* w[2] = {wet0.data(), wet1.data()};
    fir.process_fir_block(i, w, n);
    e.engine->process_convolution(i, o, n);
    for (int c = 0; c < 2; ++c)
      for (int k = 0; k < n; ++k) o[c][k] += w[c][k];
  });
  EXPECT_LT(compare(x, h, out, 0, 8u), 2e-5);
}

INSTANTIATE_TEST_SUITE_P(IrLengths, ZeroLatency, testing::Values(200, 256, 257, 9000, 70000));

}  // namespace
