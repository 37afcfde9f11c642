// Every factory program through a whole instance built from the build
// folder's install folder: its pass on "IR Thread 1" takes the program's
// own file without a box, and a burst of noise comes out unclipped with
// the wet level the program was made for.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/message_box.h"
#include "plugin/plugin_effect.h"
#include "plugin/value_helpers.h"
#include "tools/factory_content/catalogue.h"

namespace {

// Counts finished IR cycles. The worker is restarted once the object is
// whole, and ended before it is taken apart, so it never calls into a
// half-built instance.
class RenderEffect : public CPluginEffect {
 public:
  RenderEffect() : CPluginEffect(nullptr) {
    stop_ir_thread();
    start_ir_thread();
  }
  ~RenderEffect() override { stop_ir_thread(); }
  void show_ir_loaded() override {
    CPluginEffect::show_ir_loaded();
    ++cycles;
  }
  // Waits until the requests are served and the worker is back waiting,
  // after at least one cycle past `before`.
  bool settle(int before) {
    for (int i = 0; i < 120000; ++i) {  // two minutes: passes are slow under the sanitizers
      if (!ir_change_requested.load() && cycles.load() > before) {
        const int seen = cycles.load();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!ir_change_requested.load() && cycles.load() == seen) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  std::atomic<int> cycles{0};
};

// The rate of an IR file, from its header.
int file_rate(const std::string& path) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return 0;
  sf_close(f);
  return info.samplerate;
}

TEST(FactoryRender, EveryProgramSoundsAtItsLevelWithoutABoxOrClipping) {
  std::vector<std::string> boxes;
  os::set_message_box_handler([&boxes](const os::MessageBoxCall& call) {
    boxes.push_back(call.title + ": " + call.text);
    return os::default_message_box_answer(call.style);
  });
  {
    RenderEffect fx;
    ASSERT_TRUE(fx.processing_enabled);
    const std::vector<factory::ProgramSpec> specs = factory::factory_programs();
    ASSERT_EQ(specs.size(), static_cast<std::size_t>(kNumPrograms));
    const int delay = fx.getAeffect()->initialDelay;
    std::map<int, std::vector<int>> by_rate;  // each program at its file's rate: no rate conversion to wait for
    for (int p = 0; p < kNumPrograms; ++p) by_rate[file_rate(fx.programs[p].ir1_path_text())].push_back(p);
    ASSERT_EQ(by_rate.count(0), 0u) << "a program's file does not open";

    for (const auto& [rate, programs] : by_rate) {
      int before = fx.cycles.load();
      fx.setSampleRate(static_cast<float>(rate));
      fx.resume();
      ASSERT_TRUE(fx.settle(before)) << rate;
      // A quarter of a second of noise at -14 dBFS RMS (a mix with its
      // headroom), then room for the tail: the prepared IR, at most 3.5 s.
      const int burst = rate / 4, block = 512;
      std::mt19937 rng(7);
      std::uniform_real_distribution<float> u(-0.35f, 0.35f);
      std::vector<float> noise(static_cast<std::size_t>(burst));
      double in_energy = 0;
      for (float& x : noise) {
        x = u(rng);
        in_energy += 2.0 * x * x;
      }

      for (int p : programs) {
        before = fx.cycles.load();
        fx.setProgram(p);
        ASSERT_TRUE(fx.settle(before)) << "program " << p;
        const std::string name = fx.programs[p].name_text();
        SCOPED_TRACE(name);
        EXPECT_TRUE(boxes.empty()) << boxes.front();
        boxes.clear();
        EXPECT_EQ(fx.last_loaded_ir_path, fx.programs[p].ir1_path_text());  // its own file, not the default IR

        fx.resume();  // nothing left of the previous program's sound
        const int tail = std::min(fx.ir_length_ms.load(), 3500) * (rate / 1000) +
                         static_cast<int>(fx.programs[p].get_value(kPreDelay1) * 0.5f * rate);
        const int frames = burst + delay + tail;
        std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
        for (auto& ch : in) std::copy(noise.begin(), noise.end(), ch.begin());
        std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
        for (int pos = 0; pos < frames; pos += block) {
          float* i[2] = {in[0].data() + pos, in[1].data() + pos};
          float* o[2] = {out[0].data() + pos, out[1].data() + pos};
          fx.processReplacing(i, o, std::min(block, frames - pos));
        }
        const double dry = parameter_gain(fx.programs[p].get_value(kDryGain), 0.5f);
        double peak = 0, wet_energy = 0;
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < frames; ++i) {
            const double y = out[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)];
            ASSERT_TRUE(std::isfinite(y)) << i;
            peak = std::max(peak, std::abs(y));
            const double x = i >= delay ? in[static_cast<std::size_t>(c)][static_cast<std::size_t>(i - delay)] : 0.0;
            wet_energy += (y - dry * x) * (y - dry * x);
          }
        const double wet_db = 10 * std::log10(wet_energy / in_energy + 1e-30);
        EXPECT_LT(peak, 1.0);
        // The wet level the program was made for. An IR's energy grows with
        // the rate it is played at; the levels were set for 48 kHz.
        EXPECT_NEAR(wet_db, specs[static_cast<std::size_t>(p)].wet_db + 10 * std::log10(rate / 48000.0), 3.0);
      }
    }
  }
  os::set_message_box_handler({});
}

}  // namespace
