// The built module, loaded with dlopen as a host loads it, allocates nothing
// on a host's audio thread: not on the first block a thread sends, not
// later, in either latency mode, whatever the block size, while its IR is
// changed meanwhile. malloc and operator new are counted on that thread.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/loader/sndfile_fixtures.h"
#include "tests/support/allocation_counter.h"
#include "tests/vst/built_module.h"
#include "tools/testhost/ir_choice.h"
#include "tools/testhost/test_host.h"

namespace {

constexpr int kMaxBlock = 4096;

// 0, 1..512 or 513..4096 frames: size class `kind` 0, 1 or 2, or a class
// chosen at random (mostly the middle one) when `kind` is -1.
int block_size(std::mt19937& rng, int kind = -1) {
  if (kind < 0) {
    const int r = std::uniform_int_distribution<int>(0, 19)(rng);
    kind = r == 0 ? 0 : r < 4 ? 2 : 1;
  }
  if (kind == 0) return 0;
  if (kind == 2) return std::uniform_int_distribution<int>(513, kMaxBlock)(rng);
  return std::uniform_int_distribution<int>(1, 512)(rng);
}

void write_user_settings(int latency) {
  const char* path = std::getenv("TOLVENARIUM_USER_HIVE");
  ASSERT_NE(path, nullptr) << "run through ctest";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "[Software\\Orvelhampton\\Tolvenarium KS]\n\"Latency\"=\"" << latency << "\"\n\"Runs\"=\"0\"\n";
}

// A host's audio thread: it runs what it is handed, one job at a time. One
// is started before the module is loaded, as a host's engine often is.
class AudioThread {
 public:
  AudioThread() : thread_([this] { loop(); }) {}
  ~AudioThread() {
    run({});
    thread_.join();
  }
  // Runs `job` there and returns when it is done; an empty job ends the thread.
  void run(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(m_);
    job_ = std::move(job);
    pending_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !pending_; });
  }

 private:
  void loop() {
    for (;;) {
      std::unique_lock<std::mutex> lock(m_);
      cv_.wait(lock, [&] { return pending_; });
      const bool end = !job_;
      if (job_) job_();
      pending_ = false;
      cv_.notify_all();
      if (end) return;
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::function<void()> job_;
  bool pending_ = false;
  std::thread thread_;
};

struct Counts {
  long first = 0;  // in the thread's first block
  long later = 0;  // in all its later blocks
  long blocks = 0;
};

class ModuleAudioAllocation : public ::testing::Test {
 protected:
  // Blocks of random sizes through the effect on the calling thread; the
  // first one of size class `first_kind`. Goes on until `keep_going` is
  // false, and for at least `min_blocks` blocks.
  Counts process(AEffect* e, int first_kind, int min_blocks, const std::atomic<bool>& keep_going) {
    std::mt19937 rng(unsigned(first_kind) * 7919u + unsigned(min_blocks));
    Counts c;
    g_audio_allocations = 0;
    t_counting = true;
    for (long k = 0; k < min_blocks || keep_going.load(); ++k) {
      const int n = block_size(rng, k == 0 ? first_kind : -1);
      const int at = int((k * 977) % (kFrames - kMaxBlock));
      float* ins[2] = {in_[0].data() + at, in_[1].data() + at};
      float* outs[2] = {out_[0].data() + at, out_[1].data() + at};
      e->processReplacing(e, ins, outs, n);
      if (k == 0) c.first = g_audio_allocations.exchange(0);
      ++c.blocks;
    }
    t_counting = false;
    c.later = g_audio_allocations.exchange(0);
    return c;
  }

  void SetUp() override {
    for (int ch = 0; ch < 2; ++ch) {
      in_[ch].resize(kFrames);
      out_[ch].assign(kFrames, 0.0f);
      for (int i = 0; i < kFrames; ++i) in_[ch][i] = 0.5f * std::sin(0.003f * float(i * (ch + 1)));
    }
  }

  static constexpr int kFrames = 1 << 15;
  std::vector<float> in_[2], out_[2];
};

TEST_F(ModuleAudioAllocation, NoBlockOfAnyAudioThreadAllocates) {
#ifdef TOLV_SANITIZED
  GTEST_SKIP() << "the sanitizers own malloc";
#endif
  // A thread that exists before the module is mapped.
  ASSERT_EQ(dlopen(TOLV_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "the module was loaded too early";
  auto early = std::make_unique<AudioThread>();

  fixtures::TempDir dir;
  const int lengths[] = {30000, 150000, 9000};
  std::vector<std::string> irs;
  for (int length : lengths) {
    irs.push_back(dir.path("ir" + std::to_string(length) + ".wav"));
    ASSERT_TRUE(fixtures::write_audio(irs.back(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, length,
                                      [&](std::int64_t i, int c) {
                                        return (c ? 0.6f : 0.8f) * std::exp(-4.0f * float(i) / float(length)) *
                                               (i % 7 == 0 ? 1.0f : -0.3f);
                                      }));
  }

  for (int latency : {0, 512}) {
    SCOPED_TRACE("latency " + std::to_string(latency));
    write_user_settings(latency);
    testhost::Host host;
    AEffect* e = host.create(built_module().entry());
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->initialDelay, latency);
    host.dispatch(effMainsChanged, 0, 1);
    std::string error;
    ASSERT_TRUE(testhost::choose_ir_file(host, irs[0], error)) << error;
    ASSERT_EQ(testhost::wait_for_ir_passes(host, 120, error), testhost::IrWait::done) << error;

    const std::atomic<bool> no_wait{false};
    std::vector<Counts> counts;
    if (early) {
      early->run([&] { counts.push_back(process(e, 1, 200, no_wait)); });
      early.reset();
    }
    // Fresh threads, each first block of another size class; on the
    // later ones the IR changes while they process.
    for (int t = 0; t < 3; ++t) {
      std::atomic<bool> passing{t > 0};
      if (t > 0) {
        ASSERT_TRUE(testhost::choose_ir_file(host, irs[std::size_t(t)], error)) << error;
      }
      std::thread audio([&] { counts.push_back(process(e, t, 200, passing)); });
      if (t > 0) {
        const testhost::IrWait done = testhost::wait_for_ir_passes(host, 120, error);
        passing = false;
        audio.join();
        ASSERT_EQ(done, testhost::IrWait::done) << error;
      } else {
        audio.join();
      }
    }
    for (std::size_t k = 0; k < counts.size(); ++k) {
      // In the first mode, thread 0 is the one started before the load.
      EXPECT_EQ(counts[k].first, 0) << "first block of audio thread " << k;
      EXPECT_EQ(counts[k].later, 0) << "later blocks of audio thread " << k << " (" << counts[k].blocks << ")";
    }
    for (int ch = 0; ch < 2; ++ch)
      for (float v : out_[ch]) ASSERT_TRUE(std::isfinite(v));
    host.dispatch(effMainsChanged, 0, 0);
  }
}

}  // namespace
