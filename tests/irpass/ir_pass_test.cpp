// IR change passes run directly on an instance with its engines: the IR the
// engines answer with is the IR computed here from the same file and
// settings with the shaping operations themselves.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/convolution_engine.h"
#include "engine/initial_fir_block.h"
#include "impulse/ir_loader.h"
#include "impulse/ir_overview.h"
#include "pass_support.h"
#include "platform/os/fault_injection.h"
#include "platform/os/file_dialog.h"
#include "plugin/editor_link.h"
#include "plugin/ir_change_pass.h"

namespace {

using namespace pass_test;

constexpr int kFrames = 100000;
constexpr float kTolerance = 2e-5f;  // of a peak of about 1: float rounding of the transforms

// Records the open-file dialog's requests and answers with `answer`.
class Dialogs {
 public:
  explicit Dialogs(std::string answer = {}) : answer_(std::move(answer)) {
    previous_ = os::set_open_file_handler([this](const os::OpenFileRequest& r) -> std::optional<std::string> {
      requests.push_back(r);
      return answer_;
    });
  }
  ~Dialogs() { os::set_open_file_handler(previous_); }
  std::vector<os::OpenFileRequest> requests;

 private:
  std::string answer_;
  os::OpenFileHandler previous_;
};

class IrPass : public ::testing::Test {
 protected:
  void SetUp() override {
    file = dir.path("decay.wav");
    write_decay_wav(file, 44100, kFrames);
  }
  // One pass with `s` on `fx`, then the engines' impulse response against
  // the IR computed from the file.
  void expect_prepared(PassEffect& fx, const Shaping& s, const char* what) {
    s.apply(fx);
    fx.pass();
    const Channels expected = prepared_ir(file, fx.get_sample_rate_int(), s);
    const int frames = static_cast<int>(expected[0].size());
    const Channels heard = impulse_response(fx, frames + 2048);
    EXPECT_LT(max_difference(heard, expected, frames + 2048), kTolerance * peak(expected)) << what;
  }

  fixtures::TempDir dir;
  std::string file;
};

TEST_F(IrPass, StretchSetsLengthsAndTheEnginesHoldTheStretchedIr) {
  struct Case {
    float length;
    int uncropped_ms, length_ms;
  };
  // S = 22048, 44096 (within 50 Hz: no stretch) and 66144 Hz at 44100 Hz.
  const Case cases[] = {{0.0f, 1134, 1136}, {0.5f, 2268, 2268}, {1.0f, 3402, 3406}};
  Boxes boxes;
  PassEffect fx;
  fx.set_path(file);
  for (const Case& c : cases) {
    Shaping s;
    s.length = c.length;
    expect_prepared(fx, s, "Length1");
    EXPECT_EQ(fx.ir_uncropped_length_ms.load(), c.uncropped_ms) << c.length;
    EXPECT_EQ(fx.ir_length_ms.load(), c.length_ms) << c.length;
  }
  EXPECT_TRUE(boxes.texts().empty());
  EXPECT_EQ(fx.last_loaded_ir_path, file);
  EXPECT_EQ(fx.ir_bit_depth.load(), 16);
}

TEST_F(IrPass, CropNormaliseEnvelopeAndPreDelayReachTheEngines) {
  Boxes boxes;
  PassEffect fx;
  fx.set_path(file);

  Shaping crop;
  crop.crop_start = 0.5f;  // samples 25000 .. 56249 move to the front
  crop.crop_end = 0.75f;
  expect_prepared(fx, crop, "crop");
  EXPECT_EQ(fx.ir_length_ms.load(), 709);
  EXPECT_EQ(fx.ir_uncropped_length_ms.load(), 2268);

  Shaping plain;
  expect_prepared(fx, plain, "normalised");
  EXPECT_NEAR(fx.ir_normalisation_gain.load(), 1.0f / 0.9f, 1e-4f);  // 1 / the file's peak

  Shaping off;
  off.normalise = 0.0f;
  fx.ir_normalisation_gain = 3.0f;
  expect_prepared(fx, off, "not normalised");
  EXPECT_EQ(fx.ir_normalisation_gain.load(), 3.0f);  // kept from before

  Shaping envelope;
  envelope.attack = 0.5f;
  envelope.decay = 0.4f;
  envelope.sustain = 0.3f;
  envelope.hold = 0.6f;
  envelope.release = 0.5f;
  expect_prepared(fx, envelope, "envelope");

  Shaping predelay;
  predelay.predelay = 1.0f;  // 500 ms: 22050 samples at 44100 Hz
  predelay.length = 1.0f;
  expect_prepared(fx, predelay, "pre-delay");
  const Channels heard = impulse_response(fx, 22050 + 10);
  for (int i = 0; i < 22050; i += 7) ASSERT_LT(std::fabs(heard[0][i]), 1e-6f) << i;
  EXPECT_NEAR(heard[0][22050], 1.0f, 1e-5f);
  EXPECT_EQ(fx.ir_length_ms.load(), 3406);  // before the pre-delay

  // The overview shows the IR before the pre-delay: column 0 holds the peak.
  EXPECT_FLOAT_EQ(fx.ir_overview[0][0], 180.0f);
  EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(IrPass, ZeroLatencyHeadTakesTheFirst256Samples) {
  Boxes boxes;
  PassEffect fx(true);
  ASSERT_NE(fx.initial_fir_block, nullptr);
  fx.set_path(file);
  Shaping s;
  s.attack = 0.1f;
  expect_prepared(fx, s, "zero latency");
  const Channels expected = prepared_ir(file, 44100, s);
  for (int c = 0; c < 2; ++c)
    for (int k = 0; k < 256; ++k) ASSERT_EQ(fx.initial_fir_block->taps[c][k], expected[c][k]) << c << " " << k;
}

TEST_F(IrPass, EmptyPathGivesTheDefaultIrWithoutABox) {
  Boxes boxes;
  PassEffect fx;
  fx.last_loaded_ir_path = "/somewhere/else.wav";
  fx.pass();
  EXPECT_TRUE(boxes.texts().empty());
  const Channels heard = impulse_response(fx, impulse::kDefaultIrFrames);
  const float clicks[][2] = {{0, 1.0f}, {44100, 0.5f}, {88200, 0.25f}, {132300, 0.125f}, {176400, 0.0625f}};
  for (auto [at, level] : clicks) EXPECT_NEAR(heard[1][static_cast<int>(at)], level, 1e-5f) << at;
  EXPECT_NEAR(heard[0][1000], 0.0f, 1e-6f);
  EXPECT_EQ(fx.ir_normalisation_gain.load(), 1.0f);
  EXPECT_EQ(fx.ir_length_ms.load(), 5000);
  EXPECT_EQ(fx.last_loaded_ir_path, "/somewhere/else.wav");
}

TEST_F(IrPass, MissingFileIsFoundInTheLastFolderOrOfferedInTheDialog) {
  Boxes boxes;
  PassEffect fx;
  fx.set_path(file);
  fx.pass();  // the folder of the last file that loaded is `dir`

  // Found beside the last file: switched silently and read again.
  std::filesystem::copy_file(file, dir.path("moved.wav"));
  {
    Dialogs dialogs;
    fx.set_path("/no/such/folder/moved.wav");
    fx.pass();
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(fx.path(), dir.path("moved.wav"));
    EXPECT_EQ(fx.last_loaded_ir_path, dir.path("moved.wav"));
    EXPECT_TRUE(boxes.texts().empty());
  }
  // Not there either: the dialog offers the missing name first; cancel
  // leaves the path and the loader says what it met.
  {
    Dialogs dialogs;
    fx.set_path("/no/such/folder/gone.wav");
    fx.pass();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const auto& filters = dialogs.requests[0].filters;
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].name, "gone.wav");
    EXPECT_EQ(filters[0].patterns, "gone.wav");
    EXPECT_EQ(filters[1].name, "All Supported");
    EXPECT_EQ(filters[1].patterns, "*.flac;*.wav;*.aif");
    EXPECT_EQ(fx.path(), "/no/such/folder/gone.wav");
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{"File loading error, file system error. Setting default IR."});
    EXPECT_EQ(fx.ir_length_ms.load(), 5000);  // the default IR
  }
  // Chosen in the dialog: written into the program and loaded.
  {
    Dialogs dialogs(file);
    fx.set_path("/no/such/folder/gone.wav");
    fx.pass();
    EXPECT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(fx.path(), file);
    EXPECT_EQ(fx.ir_length_ms.load(), 2268);
  }
  // Without an editor there is no search at all.
  {
    Dialogs dialogs(file);
    PassEffect bare(false, false);
    bare.set_path("/no/such/folder/gone.wav");
    bare.pass();
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_EQ(bare.path(), "/no/such/folder/gone.wav");
  }
}

TEST_F(IrPass, AFoundPathThatDoesNotFitTheFieldIsRefused) {
  Boxes boxes;
  PassEffect fx;
  // A folder deep enough that folder + name needs more than 999 characters.
  std::filesystem::path deep = dir.path("");
  while (deep.string().size() < 1000) deep /= std::string(200, 'd');
  std::filesystem::create_directories(deep);
  std::filesystem::copy_file(file, deep / "x.wav");
  fx.last_loaded_ir_path = (deep / "earlier.wav").string();
  Dialogs dialogs;
  fx.set_path("/no/such/folder/x.wav");
  fx.pass();
  EXPECT_EQ(dialogs.requests.size(), 1u);  // not taken: the user is asked
  EXPECT_EQ(fx.path(), "/no/such/folder/x.wav");
}

TEST_F(IrPass, ValuesAndPathAreTakenBoundedAndClamped) {
  Boxes boxes;
  PassEffect fx;
  fx.set_path(file);
  struct Case {
    float length;
    int length_ms;
  };
  const Case cases[] = {{std::nanf(""), 2268}, {1e20f, 3406}, {-7.0f, 1136}};
  for (const Case& c : cases) {
    fx.set(kLength1, c.length);
    fx.set(kPreDelay1, -3.0f);  // no pre-delay, not a shorter IR
    fx.pass();
    EXPECT_EQ(fx.ir_length_ms.load(), c.length_ms) << c.length;
  }
  EXPECT_TRUE(boxes.texts().empty());

  // A path field without a terminator (from a chunk) is read to its end.
  {
    std::lock_guard<std::recursive_mutex> lock(fx.ir_settings_lock);
    std::memset(fx.programs[0].ir1_file_path, 'a', kIrPathSize);
  }
  Dialogs dialogs;
  fx.pass();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].filters.size(), 1u);  // no folder in the path: no name to offer
  EXPECT_EQ(boxes.texts().size(), 1u);
}

TEST_F(IrPass, CachedSamplesAreReusedUntilAReloadIsAsked) {
  Boxes boxes;
  PassEffect fx;
  fx.set_path(file);
  fx.set(kIrNorm1, 0.0f);
  fx.pass();
  // Same length and format, other samples: without a reload request the
  // pass reads no samples from the file.
  fixtures::write_audio(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, kFrames,
                        [](std::int64_t i, int) { return i == 0 ? 0.25f : 0.0f; });
  fx.pass();
  EXPECT_NEAR(impulse_response(fx, 4)[0][0], 0.9f, 1e-4f);
  fx.reload_ir_requested = true;
  fx.pass();
  EXPECT_FALSE(fx.reload_ir_requested.load());
  EXPECT_NEAR(impulse_response(fx, 4)[0][0], 0.25f, 1e-5f);
}

TEST_F(IrPass, FailedWorkCopyKeepsEnginesAndFigures) {
  Boxes boxes;
  PassEffect fx;
  fx.set_path(file);
  fx.pass();
  const int length_ms = fx.ir_length_ms.load();
  const float first = impulse_response(fx, 1)[0][0];
  ASSERT_NEAR(first, 1.0f, 1e-6f);
  {
    os::FaultScope faults;
    fx.set(kLength1, 1.0f);
    os::inject_fault(os::Fault::Allocation, 1);  // the cache is reused: the work copy is the first allocation
    fx.pass();
  }
  const std::vector<os::MessageBoxCall> calls = boxes.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, "malloc error on multichannel_load_ir_buffer_tmp[channel_count]: Seen during ir file change");
  EXPECT_EQ(calls[0].title, "Orvel Hampton: Tolvenarium KS");
  EXPECT_EQ(calls[0].style, os::MB_SETFOREGROUND | os::MB_ICONERROR);
  EXPECT_EQ(fx.ir_length_ms.load(), length_ms);
  EXPECT_NEAR(impulse_response(fx, 1)[0][0], first, 1e-6f);
  // The next pass works again.
  fx.pass();
  EXPECT_EQ(fx.ir_length_ms.load(), 3406);
}

TEST_F(IrPass, OverviewIsTheShapedIrAboveTheFileDepthsFloor) {
  Boxes boxes;
  PassEffect fx;
  const std::string deep = dir.path("deep.wav");
  write_decay_wav(deep, 44100, kFrames, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  fx.set_path(deep);
  Shaping s;
  s.hold = 0.5f;
  s.release = 0.5f;  // silent from half the length on
  s.apply(fx);
  fx.pass();
  EXPECT_EQ(fx.ir_bit_depth.load(), 24);
  const Channels shaped = prepared_ir(deep, 44100, s);
  std::vector<float> expected(impulse::kIrOverviewColumns);
  impulse::compute_ir_overview(expected.data(), shaped[1].data(), impulse::kIrOverviewColumns,
                               impulse::kIrOverviewHeight, static_cast<int>(shaped[1].size()), -100);
  std::lock_guard<std::recursive_mutex> lock(fx.ir_overview_lock);
  for (int i = 0; i < impulse::kIrOverviewColumns; ++i) ASSERT_FLOAT_EQ(fx.ir_overview[1][i], expected[i]) << i;
  EXPECT_EQ(fx.ir_overview[0][impulse::kIrOverviewColumns - 1], 0.0f);  // released to silence
}

// An editor that records what the IR road tells it.
class LinkedEditor : public AEffEditor, public PluginEditorLink {
 public:
  explicit LinkedEditor(AudioEffect* effect) : AEffEditor(effect) {}
  void show_ir_busy() override {}
  void show_ir_loaded() override {}
  void set_level_floor(int floor_db) override { floors.push_back(floor_db); }
  int get_level_floor() const override { return floors.empty() ? 0 : floors.back(); }
  std::vector<int> floors;
};

TEST_F(IrPass, TheEditorGetsTheLevelFloorOfTheFilesDepth) {
  Boxes boxes;
  PassEffect fx(false, false);
  auto* editor = new LinkedEditor(&fx);
  fx.setEditor(editor);
  const std::pair<int, int> depths[] = {{SF_FORMAT_PCM_16, -80}, {SF_FORMAT_PCM_24, -100}, {SF_FORMAT_FLOAT, -120}};
  for (auto [format, floor_db] : depths) {
    const std::string path = dir.path("depth" + std::to_string(floor_db) + ".wav");
    write_decay_wav(path, 44100, 5000, SF_FORMAT_WAV | format);
    fx.set_path(path);
    fx.pass();
    ASSERT_FALSE(editor->floors.empty());
    EXPECT_EQ(editor->floors.back(), floor_db);
  }
  EXPECT_EQ(editor->floors.size(), 3u);
}

TEST(IrPassFigures, LengthsAndLabel) {
  EXPECT_EQ(ir_length_ms_of(44101, 44100), 1001);
  EXPECT_EQ(ir_uncropped_length_ms_of(44096, 44101, 44100), 1000);  // S below the rate: one less
  EXPECT_EQ(ir_length_ms_of(100, 0), 0);
  EXPECT_EQ(ir_file_label_text(""), "< Click eject to load impulse response audio file");
  const std::string p80(80, 'p'), p81 = "abc" + std::string(78, 'q');
  EXPECT_EQ(ir_file_label_text(p80), p80);
  EXPECT_EQ(ir_file_label_text(p81), "abc..." + std::string(77, 'q'));
}

}  // namespace

namespace {

// The head's taps change while the engine exchanges its spectra, under the
// head's lock and the engine's own, in both kinds of exchange; a failed
// hand-over changes neither. (What an audio chunk hears of it: below.)
TEST(IrHandOver, HeadTapsChangeInsideTheEnginesExchange) {
  Boxes boxes;
  PassEffect fx(true);
  ASSERT_NE(fx.initial_fir_block, nullptr);
  ASSERT_NE(fx.convolution_engine, nullptr);
  std::vector<float> ir(4096, 0.0f);
  ir[0] = 0.5f;
  ir[300] = 0.25f;
  float* channels[2] = {ir.data(), ir.data()};

  int applied = 0;
  bool engine_locked = true, head_locked = true;
  auto try_from_elsewhere = [](CEngineLock& lock) {
    return std::async(std::launch::async, [&lock] {
             if (!lock.try_enter()) return false;
             lock.leave();
             return true;
           }).get();
  };
  CConvolutionEngine::ExchangeCompanion probe{&fx.initial_fir_block->fir_lock, [&] {
                                                ++applied;
                                                engine_locked &= !try_from_elsewhere(fx.convolution_engine->process_lock);
                                                head_locked &= !try_from_elsewhere(fx.initial_fir_block->fir_lock);
                                              }};
  const float* body[2] = {ir.data() + 256, ir.data() + 256};
  // The first changes the engine's layout, the second does not.
  fx.convolution_engine->load_ir_data(body, 4096 - 256, &probe);
  fx.convolution_engine->load_ir_data(body, 4096 - 256, &probe);
  EXPECT_EQ(applied, 2);
  EXPECT_TRUE(engine_locked);
  EXPECT_TRUE(head_locked);

  // Through the pass's hand-over: both hold the new IR.
  fx.hand_ir_to_engines(channels, 4096);
  const Channels heard = impulse_response(fx, 512);
  EXPECT_NEAR(heard[0][0], 0.5f, 1e-6f);
  EXPECT_NEAR(heard[1][300], 0.25f, 1e-6f);

  // A hand-over that fails keeps the old head too.
  ir[0] = 0.125f;
  {
    os::FaultScope faults;
    os::inject_fault(os::Fault::Allocation, 1);
    fx.hand_ir_to_engines(channels, 4096);
  }
  EXPECT_EQ(boxes.calls().size(), 1u);
  EXPECT_EQ(fx.initial_fir_block->taps[0][0], 0.5f);
}

// Holds the audio thread after the FIR head, before the engine, once.
class PausingEffect : public PassEffect {
 public:
  PausingEffect() : PassEffect(true) {}
  void process_fft_stage(int n) override {
    if (pause_next.exchange(false)) gate.pass_through();
    PassEffect::process_fft_stage(n);
  }
  std::atomic<bool> pause_next{false};
  worker_test::PassGate gate;
};

// A hand-over that comes while an audio chunk is between the FIR head and
// the engine: the chunk hears the old IR whole, head and body, and the
// next one the new IR whole.
TEST(IrHandOver, AChunkHearsTheHeadAndTheBodyOfOneIr) {
  using namespace std::chrono_literals;
  Boxes boxes;
  PausingEffect fx;
  ASSERT_NE(fx.initial_fir_block, nullptr);
  ASSERT_EQ(fx.initial_fir_block->get_tap_count(), 256);
  fx.set(kDryGain, 0.0f);  // wet alone
  fx.set(kIrOnOff1, 1.0f);
  // A head tap at 0 and a body tap at 300, in ratios 2 (old) and 0.5 (new).
  auto ir_of = [](float head, float body) {
    std::vector<float> ir(4096, 0.0f);
    ir[0] = head;
    ir[300] = body;
    return ir;
  };
  std::vector<float> old_ir = ir_of(0.5f, 0.25f), new_ir = ir_of(0.25f, 0.5f);
  float* old_channels[2] = {old_ir.data(), old_ir.data()};
  float* new_channels[2] = {new_ir.data(), new_ir.data()};
  fx.hand_ir_to_engines(old_channels, 4096);
  fx.resume();

  std::vector<float> in[2], out[2];
  for (int c = 0; c < 2; ++c) {
    in[c].assign(512, 0.0f);
    in[c][0] = 1.0f;
    out[c].assign(512, 0.0f);
  }
  float* ins[2] = {in[0].data(), in[1].data()};
  float* outs[2] = {out[0].data(), out[1].data()};
  fx.gate.hold();
  fx.pause_next = true;
  std::thread audio([&] { fx.processReplacing(ins, outs, 512); });
  ASSERT_TRUE(fx.gate.wait_in_pass());
  auto hand_over = std::async(std::launch::async, [&] { fx.hand_ir_to_engines(new_channels, 4096); });
  // Either it goes through now, between the stages, or it waits for the chunk.
  const bool went_through = hand_over.wait_for(300ms) == std::future_status::ready;
  fx.gate.release();
  audio.join();
  hand_over.get();
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    ASSERT_NE(out[c][300], 0.0f);
    EXPECT_NEAR(out[c][0] / out[c][300], 2.0f, 1e-4f)
        << (went_through ? "the hand-over went through between the head and the engine" : "");
  }
  const Channels heard = impulse_response(fx, 512);
  EXPECT_NEAR(heard[0][0], 0.25f, 1e-6f);
  EXPECT_NEAR(heard[1][300], 0.5f, 1e-6f);
  EXPECT_TRUE(boxes.calls().empty());
}

}  // namespace
