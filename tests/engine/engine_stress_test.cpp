// Audio, hand-overs of other and the same layouts, measured plans arriving
// meanwhile, clears and teardown running together (thread sanitizer).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/dsp/fft.h"
#include "engine_test_support.h"

using namespace engine_test;

TEST(EngineStress, AudioHandOversPlanSwapsClearsAndTeardownTogether) {
  char dir[] = "/tmp/tolv-engine-stress-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  unsetenv("TOLVENARIUM_USER_HIVE");  // the settings folder follows XDG_CONFIG_HOME
  setenv("XDG_CONFIG_HOME", dir, 1);  // the learned plans' file stays here
  for (int round = 0; round < 3; ++round) {
    // Small stages get measured plans while the first round runs; hand-overs
    // of the same layout then move the running table onto them.
    std::thread learner;
    if (round == 0) learner = std::thread([] { EXPECT_TRUE(dsp::fft_learn_wisdom(8, 10)); });
    auto e = std::make_unique<RunningEngine>(round == 1 ? 256 : 128);
    ASSERT_NE(e->engine, nullptr);
    CInitialFirBlock fir(2, 256);
    std::atomic<bool> stop{false};
    std::thread ir_thread([&] {
      int lengths[] = {40000, 8000, 40000, 40000, 70000, 0};
      for (int k = 0; !stop.load(); ++k) {
        e->load(random_signal(lengths[k % 6], unsigned(k)));
        Channels taps = random_signal(256, unsigned(k));
        const float* p[2] = {taps[0].data(), taps[1].data()};
        fir.load_fir_taps(p, 256);
      }
    });
    std::thread host([&] {
      for (int k = 0; !stop.load(); ++k) {
        e->engine->clear_convolution_buffers();
        e->engine->set_engine_sample_rate(44100.0f + float(k % 3));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
    Channels x = random_signal(120000, 1), out(2, std::vector<float>(120000)), head = out;
    std::mt19937 rng(round);
    run_chunks(x, out, 0, 120000, rng, 512, [&](const float* const* i, float* const* o, int n) {
      e->engine->process_convolution(i, o, n);
      fir.process_fir_block(i, o, n);
    });
    stop = true;
    if (learner.joinable()) learner.join();
    ir_thread.join();
    host.join();
    e.reset();  // kill, join, destroy
  }
  std::filesystem::remove_all(dir);
}
