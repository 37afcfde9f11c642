// The module's audio path allocates nothing: malloc and operator new are
// counted on the audio thread, under random host block sizes, while IRs of
// other layouts are handed to the engines meanwhile.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "tests/audio/audio_fixture.h"
#include "tests/support/allocation_counter.h"

namespace {

using namespace audio_test;

class AudioAllocation : public AudioTest {};

TEST_F(AudioAllocation, TheAudioPathAllocatesNothing) {
#ifdef TOLV_SANITIZED
  GTEST_SKIP() << "the sanitizers own malloc";
#endif
  for (int latency : {0, 512}) {
    SCOPED_TRACE(latency);
    auto effect = make(latency);
    ASSERT_TRUE(effect->processing_enabled);
    effect->resume();
    std::atomic<bool> stop{false};
    std::thread ir_thread([&] {
      const int lengths[] = {70000, 8000, 44100, 300000};
      for (int k = 0; !stop.load(); ++k) hand_over_ir(*effect, decaying_ir(lengths[k % 4], unsigned(k)));
    });
    const Channels in = random_signal(1 << 16, 1);
    Channels out = in;
    std::mt19937 rng(3);
    const auto built = effect->convolution_engine->counters.tables_built.load();
    std::thread audio([&] {
      t_counting = true;
      // Runs until the IR thread has changed the layout three times meanwhile.
      for (long processed = 0;
           processed < 200000 || effect->convolution_engine->counters.tables_built.load() < built + 3;) {
        const int n = random_block(rng);
        const int at = int(processed % ((1 << 16) - 4096));
        float* i[2] = {const_cast<float*>(in[0].data()) + at, const_cast<float*>(in[1].data()) + at};
        float* o[2] = {out[0].data() + at, out[1].data() + at};
        effect->processReplacing(i, o, n);
        processed += n + 1;
        std::this_thread::sleep_for(std::chrono::microseconds(20));  // like a paced host
      }
      t_counting = false;
    });
    audio.join();
    stop = true;
    ir_thread.join();
    EXPECT_EQ(g_audio_allocations.load(), 0);
    EXPECT_TRUE(box_texts().empty());
  }
}

}  // namespace
