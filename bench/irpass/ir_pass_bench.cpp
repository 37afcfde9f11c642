// Time of an IR change pass, step by step: a 10-second stereo 96 kHz FLAC at
// a 48 kHz host, first load (file read and rate conversion) and a re-shape
// of the cached IR (a Length1 change: stretch and everything after it).
//   ir_pass_bench [--runs N] [--zero-latency] [--eq]
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/decaying_flac.h"
#include "engine/convolution_engine.h"
#include "engine/initial_fir_block.h"
#include "platform/os/message_box.h"
#include "platform/os/sndfile_library.h"
#include "plugin/ir_change_pass.h"
#include "plugin/plugin_effect.h"

namespace {

constexpr int kSteps = static_cast<int>(IrPassStep::count);

// The instance with an engine (and FIR head) of its own when it has none.
class BenchEffect : public CPluginEffect {
 public:
  explicit BenchEffect(bool zero_latency) : CPluginEffect(nullptr) {
    if (zero_latency && initial_fir_block == nullptr) {
      initial_fir_block = new CInitialFirBlock(2, 256);
      own_fir_ = true;
    }
    if (convolution_engine == nullptr) {
      std::uint32_t id = 0;
      own_engine_ = start_convolution_engine(convolution_engine, thread_, id, 2, zero_latency ? 128 : 256);
    }
  }
  ~BenchEffect() override {
    if (own_engine_) {
      convolution_engine->trigger_kill();
      thread_->wait();
      delete convolution_engine;
      convolution_engine = nullptr;
    }
    if (own_fir_) {
      delete initial_fir_block;
      initial_fir_block = nullptr;
    }
  }
  void set_path(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
    std::memset(programs[curProgram].ir1_file_path, 0, kIrPathSize);
    std::memcpy(programs[curProgram].ir1_file_path, path.data(), std::min(path.size(), kIrPathSize - 1));
  }
  void set_value(int index, float v) {
    std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
    programs[curProgram].set_value(index, v);
  }
  void set_rate(int rate) {
    sample_rate_int.store(rate);
    for (int b = 0; b < kNumEqBands; ++b) configure_eq_band(b);
  }

 private:
  bool own_engine_ = false, own_fir_ = false;
  std::unique_ptr<os::Thread> thread_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Series {
  std::vector<double> steps[kSteps];
  std::vector<double> totals;
};

void report(const char* title, const Series& s) {
  std::printf("%s (median of %zu passes, ms; min-max of the total)\n", title, s.totals.size());
  for (int i = 0; i < kSteps; ++i)
    std::printf("  %-10s %8.2f\n", ir_pass_step_name(static_cast<IrPassStep>(i)), 1000.0 * median(s.steps[i]));
  const auto [lo, hi] = std::minmax_element(s.totals.begin(), s.totals.end());
  std::printf("  %-10s %8.2f   (%.2f - %.2f)\n", "total", 1000.0 * median(s.totals), 1000.0 * *lo, 1000.0 * *hi);
}

void run(BenchEffect& fx, Series& s, bool first_load, int r) {
  IrPassProfile profile;
  fx.ir_pass_profile = &profile;
  if (first_load) fx.reload_ir_requested = true;
  // A re-shape alternates the stretch, so every pass converts the rate.
  fx.set_value(kLength1, first_load ? 0.5f : (r % 2 ? 0.6f : 0.7f));
  fx.change_ir1_file(fx.programs[0].ir1_file_path);
  fx.ir_pass_profile = nullptr;
  double total = 0;
  for (int i = 0; i < kSteps; ++i) {
    s.steps[i].push_back(profile.seconds[i]);
    total += profile.seconds[i];
  }
  s.totals.push_back(total);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  bool zero_latency = false, eq = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--zero-latency")) zero_latency = true;
    if (!std::strcmp(argv[i], "--eq")) eq = true;  // "Filters" on, the five bands at their defaults
  }
  // Boxes are written to standard error; nobody answers them here.
  os::set_message_box_handler([](const os::MessageBoxCall&) { return os::IDOK; });
  if (!os::load_sndfile_library(TOLV_SYSTEM_SNDFILE)) {
    std::fprintf(stderr, "cannot load %s\n", TOLV_SYSTEM_SNDFILE);
    return 1;
  }
  const std::string path = bench_support::write_decaying_flac("irpass", 96000, 10);
  if (path.empty()) return 1;
  {
    BenchEffect fx(zero_latency);
    if (fx.convolution_engine == nullptr) {
      std::fprintf(stderr, "no engine\n");
      return 1;
    }
    fx.set_rate(48000);
    fx.set_path(path);
    if (eq) fx.set_value(kFilters, 1.0f);
    fx.change_ir1_file(fx.programs[0].ir1_file_path);  // warm-up: plans and the engine's layout
    Series first, reshape;
    for (int r = 0; r < runs; ++r) run(fx, first, true, r);
    for (int r = 0; r < runs; ++r) run(fx, reshape, false, r);
    std::printf("10 s stereo 96 kHz 24-bit FLAC at a 48 kHz host, %s, equaliser %s\n",
                zero_latency ? "zero-latency mode (FIR head + engine base 128)" : "latency 512 (engine base 256)",
                eq ? "on" : "off");
    report("first load", first);
    report("re-shape (Length1 0.6/0.7, cached samples)", reshape);
  }
  std::filesystem::remove(path);
  return 0;
}
