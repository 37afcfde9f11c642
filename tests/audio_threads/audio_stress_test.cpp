// The audio path while the host's other thread changes parameters, programs
// and chunks and IRs are handed over (thread sanitizer).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/audio/audio_fixture.h"

namespace {

using namespace audio_test;

class AudioStress : public AudioTest {};

TEST_F(AudioStress, AudioWhileTheHostAndTheIrWorkerChangeThings) {
  for (int latency : {0, 1024}) {
    SCOPED_TRACE(latency);
    auto effect = make(latency);
    ASSERT_TRUE(effect->processing_enabled);
    effect->resume();
    std::atomic<bool> stop{false};
    std::thread ir_thread([&] {
      const int lengths[] = {20000, 3000, 60000};
      // Cycling through three lengths means each handover has a different size from the one
      // before, so the engine keeps meeting changed IRs while audio runs.
      for (int k = 0; !stop.load(); ++k) hand_over_ir(*effect, decaying_ir(lengths[k % 3], unsigned(k)));
    });
    std::thread host([&] {
      std::vector<unsigned char> bank(kBankChunkSize);
      for (int k = 0; !stop.load(); ++k) {
        // The value steps through 0 to 1 in sevenths of the cycle: k = 3 sets kDryGain to 3/6 =
        // 0.5, k = 4 sets kIrGain1 to 4/6.
        effect->setParameter(k % 3 == 0 ? kDryGain : k % 3 == 1 ? kIrGain1 : kIrOnOff1, float(k % 7) / 6.0f);
        if (k % 5 == 0) effect->setProgram(k % kNumPrograms);
        if (k % 11 == 0) {
          void* data = nullptr;
          const VstInt32 size = effect->getChunk(&data, false);
          std::memcpy(bank.data(), data, std::size_t(size));
          effect->setChunk(bank.data(), size, false);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    const Channels in = random_signal(96000, 2);
    std::mt19937 rng(6);
    Channels out;
    // Passes 1 and 3 render in place. Each pass replaces out, so the finite check below sees the
    // last one.
    for (int pass = 0; pass < 4; ++pass) out = render(*effect, in, rng, pass % 2 == 1);
    // Both threads loop until stop is set and use *effect, so they are joined before the reset.
    stop = true;
    ir_thread.join();
    host.join();
    for (const auto& ch : out)
      for (float v : ch) ASSERT_TRUE(std::isfinite(v));
    effect.reset();
  }
}

}  // namespace
