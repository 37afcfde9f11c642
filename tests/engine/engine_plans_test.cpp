// Measured FFT plans reach a running engine at the next hand-over, and the
// engine is as exact on them as on heuristic plans. Its own process: the
// wisdom file lives in a folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "engine/dsp/fft.h"
#include "engine_test_support.h"

using namespace engine_test;

namespace {

double error_against_direct(const Channels& x, const Channels& h, const Channels& out, long delay) {
  double peak = 1e-3, err = 0;
  for (int c = 0; c < 2; ++c)
    for (long t = delay; t < long(out[c].size()); t += 3) {
      const double ref = direct(x[c], h[c], t - delay);
      peak = std::max(peak, std::fabs(ref));
      err = std::max(err, std::fabs(ref - out[c][t]));
    }
  return err / peak;
}

bool stages_measured(const CConvolutionEngine& e) {
  bool all = true;
  for (int s = 0; s < e.stage_count; ++s) all = all && dsp::fft_uses_measured_plans(e.stage_table[0][s].fft_spec);
  return all;
}

TEST(EnginePlans, MeasuredPlansTakeOverAtAHandOverAndStayExact) {
  char dir[] = "/tmp/tolv-engine-plans-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  unsetenv("TOLVENARIUM_USER_HIVE");  // the settings folder follows XDG_CONFIG_HOME
  setenv("XDG_CONFIG_HOME", dir, 1);  // before the first FFT set-up
  ASSERT_EQ(dsp::fft_rigour(), dsp::FftRigour::wisdom);

  // Base 64, IRs of 3000 frames: stages of 64, 256 and 1024 (orders 7, 9, 11).
  RunningEngine e(64);
  ASSERT_NE(e.engine, nullptr);
  const Channels a = random_signal(3000, 41), b = random_signal(3000, 42);
  e.load(a);
  ASSERT_EQ(e.engine->stage_count, 3);
  EXPECT_FALSE(stages_measured(*e.engine));
  const CStageTable table = e.engine->stage_table;

  ASSERT_TRUE(dsp::fft_learn_wisdom_in_background(7, 11));
  while (!dsp::fft_background_learning_finished()) usleep(1000);
  e.load(b);  // same layout: the table stays, its plans change
  EXPECT_EQ(e.engine->stage_table, table);
  EXPECT_TRUE(stages_measured(*e.engine));

  const long frames = 12000;
  const Channels x = random_signal(int(frames), 43);
  Channels out(2, std::vector<float>(frames));
  std::mt19937 rng(3);
  run_chunks(x, out, 0, frames, rng, 512,
             [&](const float* const* i, float* const* o, int n) { e.engine->process_convolution(i, o, n); });
  // Past the results made with the first IR, b over the whole stream.
  EXPECT_LT(error_against_direct(x, b, out, 128), 2e-5);

  // A new engine builds its tables on the measured plans from the start.
  RunningEngine fresh(64);
  ASSERT_NE(fresh.engine, nullptr);
  fresh.load(b);
  EXPECT_TRUE(stages_measured(*fresh.engine));
  std::filesystem::remove_all(dir);
}

}  // namespace
