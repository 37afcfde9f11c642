// The audio path allocates nothing: malloc and operator new are counted on
// the audio thread while IRs of other layouts are handed over meanwhile.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include "engine_test_support.h"
#include "tests/support/allocation_counter.h"


using namespace engine_test;

TEST(EngineAllocation, AudioPathAllocatesNothingWhileIrsChangeLayout) {
#ifdef TOLV_SANITIZED
  GTEST_SKIP() << "the sanitizers own malloc";
#endif
  RunningEngine e(128);
  ASSERT_NE(e.engine, nullptr);
  CInitialFirBlock fir(2, 256);
  std::atomic<bool> stop{false};
  std::thread ir_thread([&] {
    int lengths[] = {70000, 8000, 44100, 300000};
    for (int k = 0; !stop.load(); ++k) {
      e.load(random_signal(lengths[k % 4], unsigned(k)));
      Channels taps = random_signal(256, unsigned(k));
      const float* p[2] = {taps[0].data(), taps[1].data()};
      fir.load_fir_taps(p, 256);
    }
  });
  Channels x = random_signal(200000, 1), out(2, std::vector<float>(200000)), head = out;
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> chunk(1, 512);
  const auto built = e.engine->counters.tables_built.load();
  t_counting = true;
  // Runs until the IR thread has changed the layout three times meanwhile.
  long processed = 0;
  for (long pos = 0; processed < 200000 || e.engine->counters.tables_built.load() < built + 3;) {
    if (pos >= 199488) pos = 0;
    int n = int(std::min<long>(chunk(rng), 200000 - pos));
    const float* i[2] = {x[0].data() + pos, x[1].data() + pos};
    float* o[2] = {out[0].data() + pos, out[1].data() + pos};
    float* f[2] = {head[0].data() + pos, head[1].data() + pos};
    e.engine->process_convolution(i, o, n);
    fir.process_fir_block(i, f, n);
    e.engine->clear_convolution_buffers();
    pos += n;
    processed += n;
    std::this_thread::sleep_for(std::chrono::microseconds(20));  // like a paced host
  }
  t_counting = false;
  stop = true;
  ir_thread.join();
  EXPECT_EQ(g_audio_allocations.load(), 0);
}
