// States of the engine, its stage table, the IR hand-over, the worker
// hand-off and the FIR head.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine_test_support.h"
#include "platform/os/message_box.h"

using namespace engine_test;

namespace {

using Layout = std::vector<std::pair<int, int>>;

// Reads channel 0 only. Comparing the returned list checks the number of stages along with their
// sizes.
Layout layout_of(const CConvolutionEngine& e) {
  Layout l;
  for (int s = 0; s < e.stage_count; ++s)
    l.emplace_back(e.stage_table[0][s].block_size, e.stage_table[0][s].segment_count);
  return l;
}

// Offsets both channels by the same start, so successive calls with adjoining ranges form one
// continuous stream. The range from + n must fit in both buffers.
void process(CConvolutionEngine& e, Channels& in, Channels& out, long from, int n) {
  const float* i[2] = {in[0].data() + from, in[1].data() + from};
  float* o[2] = {out[0].data() + from, out[1].data() + from};
  e.process_convolution(i, o, n);
}

// Covers from up to but not including to, and gives 0 for an empty range.
float max_abs(const std::vector<float>& v, long from, long to) {
  float m = 0;
  for (long k = from; k < to; ++k) m = std::max(m, std::fabs(v[k]));
  return m;
}

TEST(EngineTable, FirstTableAndPhaseOfLaterTables) {
  RunningEngine e(128);
  ASSERT_NE(e.engine, nullptr);
  // The stages cover 768 + 3072 + 6144 = 9984 frames, each stage with four times the block size of
  // the one before.
  EXPECT_EQ(layout_of(*e.engine), (Layout{{128, 6}, {512, 6}, {2048, 3}}));
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 3; ++s) {
      const CConvolutionStage& st = e.engine->stage_table[c][s];
      EXPECT_EQ(st.block_position, 0);
      // No stage here reaches 8192, the smallest block size that goes to the worker in these
      // tests.
      EXPECT_FALSE(st.computed_on_worker);
      EXPECT_EQ(st.buffer_length, 2 * st.block_size + 4);
      EXPECT_EQ(st.fft_spec, e.engine->stage_table[0][s].fft_spec);  // shared by channel 1
    }
  // Has to be set before the load, because the load builds the new table and takes the start
  // positions from it.
  e.engine->random_phase = 1000;
  e.load(random_signal(70000, 1));
  // The first four stages cover 768 + 3072 + 12288 + 49152 = 65280 frames, so 70000 needs a fifth.
  EXPECT_EQ(layout_of(*e.engine), (Layout{{128, 6}, {512, 6}, {2048, 6}, {8192, 6}, {32768, 2}}));
  // Each position is the phase modulo the block size: 1000 mod 128 is 104, 1000 mod 512 is 488,
  // and blocks from 2048 up keep 1000.
  const int expected[] = {104, 488, 1000, 1000, 1000};
  const bool worker[] = {false, false, false, true, true};
  for (int c = 0; c < 2; ++c)
    for (int s = 0; s < 5; ++s) {
      EXPECT_EQ(e.engine->stage_table[c][s].block_position, expected[s]);
      EXPECT_EQ(e.engine->stage_table[c][s].computed_on_worker, worker[s]);
    }
}

TEST(EngineTable, RefusesUnusableBaseSizesAndFreesOnlyRealTables) {
  // Zero, a negative size, one below and one above the accepted range, and two that are not powers
  // of two.
  for (int base : {0, -128, 32, 300, 380, 8192}) {
    CConvolutionEngine* engine = nullptr;
    std::unique_ptr<os::Thread> thread;
    std::uint32_t id = 0;
    EXPECT_FALSE(start_convolution_engine(engine, thread, id, 2, base)) << base;
    // A refused start must leave the caller's pointer null, so there is nothing to free.
    EXPECT_EQ(engine, nullptr);
  }
  RunningEngine e(256);
  CStageTable empty = nullptr;
  int count = 0;
  try {
    // Freeing a null table is an error reported by exception, not a silent return.
    e.engine->free_convolution_memory(empty, count);
    ADD_FAILURE() << "no failure";
  } catch (const std::exception& ex) {
    EXPECT_STREQ(ex.what(), "Block free error in free_convolution_memory #");
  }
  CStageTable t = nullptr;
  // Builds a table apart from the engine's own. At base 256 three stages cover 1536 + 6144 + 24576
  // = 32256 frames, so 44100 takes a fourth.
  e.engine->allocate_convolution_memory(t, count, 44100);
  EXPECT_EQ(count, 4);
  e.engine->free_convolution_memory(t, count);
  // Table and count are passed by reference and both reset, so the caller keeps no dangling
  // pointer.
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(count, 0);
}

TEST(EngineStates, SilenceBeforeIrPassThroughWhenKilledSilenceAfterClear) {
  RunningEngine e(128);
  ASSERT_NE(e.engine, nullptr);
  Channels x = random_signal(20000, 2);
  // Filled with 5 so that frames the engine does not write cannot pass for silence.
  Channels out(2, std::vector<float>(20000, 5.0f));
  for (long p = 0; p < 5000; p += 500) process(*e.engine, x, out, p, 500);
  EXPECT_EQ(max_abs(out[0], 0, 5000), 0.0f);  // running, no IR yet

  Channels h(2, std::vector<float>(3000, 0.0f));
  h[0][0] = h[1][0] = 1.0f;
  // The late tap makes the IR ring for its full 3000 frames, which gives the clear below something
  // to remove.
  h[0][2999] = h[1][2999] = 0.5f;
  e.load(h);
  for (long p = 5000; p < 12000; p += 500) process(*e.engine, x, out, p, 500);
  EXPECT_GT(max_abs(out[0], 11000, 12000), 0.1f);

  // Clear: silence until new input arrives, positions kept.
  const int position = e.engine->stage_table[0][0].block_position;
  e.engine->clear_convolution_buffers();
  EXPECT_EQ(e.engine->stage_table[0][0].block_position, position);
  // Without the clear, input from before frame 12000 would sound on until about 12000 + 2999 +
  // 256. With silence going in, anything but 0 would be such a remainder.
  Channels zeros(2, std::vector<float>(20000, 0.0f));
  for (long p = 12000; p < 16000; p += 500) process(*e.engine, zeros, out, p, 500);
  EXPECT_EQ(max_abs(out[0], 12000, 16000), 0.0f);
  process(*e.engine, x, out, 16000, 500);
  EXPECT_GT(max_abs(out[0], 16000 + 256, 16500), 0.1f);  // impulse part, 2*128 later

  // frames = 0 touches nothing.
  out[0][17000] = 7.0f;
  process(*e.engine, x, out, 17000, 0);
  EXPECT_EQ(out[0][17000], 7.0f);

  e.engine->trigger_kill();
  // Waits for the worker to end, so the calls below run against an engine that has stopped.
  e.thread->wait();
  EXPECT_EQ(e.thread->exit_code(), 1u);
  process(*e.engine, x, out, 18000, 512);
  // Compared exactly and at the same frame: pass-through changes no value and adds no delay.
  for (int c = 0; c < 2; ++c)
    for (long k = 18000; k < 18512; ++k) ASSERT_EQ(out[c][k], x[c][k]);
}

// Same layout: the new IR takes over without a gap, over the whole input
// history; a new layout is built on the calling thread.
TEST(EngineHandOver, SameLayoutSwapsSeamlesslyOtherLayoutReallocates) {
  RunningEngine e(128);
  ASSERT_NE(e.engine, nullptr);
  const int length = 44100;
  Channels a = random_signal(length, 3), b = random_signal(length, 4);
  // Both IRs fade to about 5 percent at their end, as exp(-3) is 0.05.
  for (auto* h : {&a, &b})
    for (auto& ch : *h)
      for (int k = 0; k < length; ++k) ch[k] *= float(std::exp(-3.0 * k / length));
  e.load(a);
  // The odd frame keeps the exchange off the block boundaries, which here are multiples of powers
  // of two when the phase is 0.
  const long frames = 160000, swap_at = 70001;
  Channels x = random_signal(int(frames), 5);
  Channels out(2, std::vector<float>(frames));
  std::mt19937 rng(1);
  run_chunks(x, out, 0, swap_at, rng, 512,
             [&](const float* const* i, float* const* o, int n) { e.engine->process_convolution(i, o, n); });
  // The count and the table pointer are taken before the load; together they show that the second
  // IR went into the existing table.
  const auto built = e.engine->counters.tables_built.load();
  CStageTable table_before = e.engine->stage_table;
  e.load(b);
  EXPECT_EQ(e.engine->counters.tables_built.load(), built);  // no reallocation
  EXPECT_EQ(e.engine->stage_table, table_before);
  run_chunks(x, out, swap_at, frames, rng, 512,
             [&](const float* const* i, float* const* o, int n) { e.engine->process_convolution(i, o, n); });
  // The small start value keeps the divisions below from dividing by 0.
  double err_before = 0, err_after = 0, peak = 1e-3;
  // The largest stage for 44100 frames is 8192, so three such blocks, 24576 frames, are left out
  // of the comparison.
  const long settle = swap_at + 3L * 8192;  // previous results play out
  for (int c = 0; c < 2; ++c)
    for (long t = 0; t < frames; t += 97) {
      if (t >= swap_at && t < settle) continue;
      // Output lags by twice the base, 256 frames. After the exchange the reference applies the
      // new IR to all earlier input as well, so lost history would show as an error.
      const double ref = t >= 256 ? direct(x[c], t < swap_at ? a[c] : b[c], t - 256) : 0.0;
      peak = std::max(peak, std::fabs(ref));
      (t < swap_at ? err_before : err_after) = std::max(t < swap_at ? err_before : err_after,
                                                          std::fabs(ref - out[c][t]));
    }
  EXPECT_LT(err_before / peak, 2e-5);
  EXPECT_LT(err_after / peak, 2e-5);
  // A single exact 0 could be a matter of chance; two in a row would mean a gap in the output.
  for (long t = swap_at; t < settle; ++t) ASSERT_GT(std::fabs(out[0][t]) + std::fabs(out[0][t + 1]), 0.0f);

  // Different layout: a new table, the input history carried over.
  Channels c8(2, std::vector<float>(8192, 0.0f));
  // A lone 1 at the start makes the convolution a plain delay, while the 8192 frames of length
  // decide the layout.
  c8[0][0] = c8[1][0] = 1.0f;
  e.load(c8);
  // After the 3840 frames of the first two stages, 4352 remain, which is three blocks of 2048.
  // That differs from the four stages of 44100 frames, so one new table is due.
  EXPECT_EQ(e.engine->counters.tables_built.load(), built + 1);
  EXPECT_EQ(layout_of(*e.engine), (Layout{{128, 6}, {512, 6}, {2048, 3}}));
  Channels y = random_signal(4000, 6);
  Channels o2(2, std::vector<float>(4000));
  for (long p = 0; p < 4000; p += 400) process(*e.engine, y, o2, p, 400);
  // Past the results made before the exchange (three blocks of 2048), the
  // impulse plays the stream on, old input first.
  for (long t = 3 * 2048; t < 4000; ++t) ASSERT_NEAR(o2[0][t], y[0][t - 256], 1e-5f) << t;
}

// Base 128, worker stages 8192 and 32768: at a 32768 boundary both are
// queued with one wait and one trigger, and one pass computes 8192 first.
TEST(EngineWorker, TwoWorkerStagesOneWaitOneTriggerOnePassSmallerFirst) {
  RunningEngine e(128);
  ASSERT_NE(e.engine, nullptr);
  e.engine->random_phase = 32768;  // positions 0: boundaries fall on multiples of 32768
  e.load(random_signal(70000, 7));
  ASSERT_EQ(e.engine->stage_table[0][4].block_position, 0);
  Channels x = random_signal(32768, 8);
  Channels out(2, std::vector<float>(32768));
  // Stops one chunk short at frame 32256, so the next call alone crosses the boundary at 32768.
  for (long p = 0; p < 32768 - 512; p += 512) process(*e.engine, x, out, p, 512);
  // Wait for the pass of the last 8192 boundary to finish.
  while (e.engine->counters.worker_passes.load() < e.engine->counters.work_triggers.load())
    std::this_thread::yield();
  // The counters are read only once the worker has caught up; a pass still running would shift
  // them and spoil the differences below.
  const auto waits = e.engine->counters.done_waits.load();
  const auto triggers = e.engine->counters.work_triggers.load();
  const auto passes = e.engine->counters.worker_passes.load();
  EXPECT_EQ(triggers, 3u);  // 8192, 16384, 24576
  // These 512 frames complete a block of both worker stages at the same moment.
  process(*e.engine, x, out, 32768 - 512, 512);
  while (e.engine->counters.worker_passes.load() < passes + 1) std::this_thread::yield();
  EXPECT_EQ(e.engine->counters.done_waits.load(), waits + 1);
  EXPECT_EQ(e.engine->counters.work_triggers.load(), triggers + 1);
  // The worker writes the record of its last pass, so it is read under the worker's lock.
  CEngineLockGuard guard(e.engine->worker_lock);
  ASSERT_EQ(e.engine->last_pass_stage_count, 2);
  // Stage 3 has blocks of 8192 and stage 4 of 32768.
  EXPECT_EQ(e.engine->last_pass_stages[0], 3);
  EXPECT_EQ(e.engine->last_pass_stages[1], 4);
}

TEST(EngineWorker, KillReleasesAnAudioThreadWaitingForTheWorker) {
  // No worker thread: the second worker boundary waits for a pass that
  // never comes.
  CConvolutionEngine engine(2, 128);
  Channels h = random_signal(20000, 9);  // one worker stage of 8192
  const float* p[2] = {h[0].data(), h[1].data()};
  // The smaller stages cover 16128 of the 20000 frames; the rest goes to a stage of 8192, which
  // hands its blocks to a worker that does not exist here.
  engine.load_ir_data(p, 20000);
  Channels x = random_signal(40000, 10);
  Channels out(2, std::vector<float>(40000));
  std::atomic<bool> returned{false};
  // Runs on its own thread because the call is expected to block until the kill.
  std::thread audio([&] {
    for (long p = 0; p < 40000; p += 500) process(engine, x, out, p, 500);
    returned = true;
  });
  while (engine.counters.late_waits.load() == 0) std::this_thread::yield();
  EXPECT_FALSE(returned.load());
  // Comes after the loop has seen a late wait, so the audio thread is already held up. An earlier
  // kill would let it pass without testing the release.
  engine.trigger_kill();
  audio.join();
  EXPECT_TRUE(returned.load());
  EXPECT_FALSE(engine.running.load());
  EXPECT_EQ(out[0][39999], x[0][39999]);  // later calls pass through
}

TEST(FirHead, FiltersLikeDirectFirAcrossChunksAndTapChanges) {
  CInitialFirBlock fir(2, 256);
  EXPECT_EQ(fir.get_tap_count(), 256);
  Channels x = random_signal(3000, 12);
  Channels taps_a = random_signal(256, 13), taps_b = random_signal(256, 14);
  // Filled with 9 so that unwritten frames do not look like the silence expected before the first
  // taps.
  Channels out(2, std::vector<float>(3000, 9.0f));
  std::vector<int> chunks = {1, 7, 512, 100, 1, 300};
  long pos = 0;
  for (size_t k = 0; pos < 3000; ++k) {
    // The window is 512 wide, as long as the longest chunk, so at least one chunk starts in it.
    // With these chunks that is the one at frame 1441.
    if (pos >= 1000 && pos < 1001 + 512) {
      const float* p[2] = {taps_a[0].data(), taps_a[1].data()};
      fir.load_fir_taps(p, 256);
    }
    // Loads the same taps again before each further chunk, first at frame 2362; repeated loads
    // must not disturb the output.
    if (pos >= 2000) {
      const float* p[2] = {taps_b[0].data(), taps_b[1].data()};
      fir.load_fir_taps(p, 256);
    }
    int n = int(std::min<long>(chunks[k % chunks.size()], 3000 - pos));
    const float* i[2] = {x[0].data() + pos, x[1].data() + pos};
    float* o[2] = {out[0].data() + pos, out[1].data() + pos};
    fir.process_fir_block(i, o, n);
    pos += n;
  }
  // Silence before the first taps, then each set over the kept history.
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(max_abs(out[c], 0, 1000), 0.0f);
    // The first taps take effect at a chunk start and not exactly at 1000, so their first frame is
    // found from the output.
    long a_from = 1000;
    while (a_from < 3000 && out[c][a_from] == 0.0f) ++a_from;
    for (long t = a_from; t < 3000; t += 3) {
      const auto& h = t >= 2000 && t >= a_from ? taps_b[c] : taps_a[c];
      if (t >= 2000 && t < 2000 + 512) continue;  // switch point depends on chunking
      // Compared without an offset: the FIR head adds no delay, unlike the engine with its 256
      // frames.
      ASSERT_NEAR(out[c][t], direct(x[c], h, t), 1e-4) << t;
    }
  }
  // One too few and one too many: the count must match exactly, and a shorter set is not filled up
  // with zeros.
  for (int wrong : {255, 257}) {
    const float* p[2] = {taps_a[0].data(), taps_a[1].data()};
    try {
      fir.load_fir_taps(p, wrong);
      ADD_FAILURE();
    } catch (const std::exception& ex) {
      EXPECT_STREQ(ex.what(), "Incorrect number of sample frames attempted to be loaded by initial FIR block");
    }
  }
  EXPECT_EQ(fir.taps[0][0], taps_b[0][0]);  // unchanged by the refused loads
}

}  // namespace
