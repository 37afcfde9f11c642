// Load time of a 10-second stereo 96 kHz FLAC at a 48 kHz host: open, read,
// de-interleave and resample into an empty cache.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "impulse/ir_loader.h"
#include "platform/os/message_box.h"
#include "platform/os/sndfile_library.h"

namespace {

std::string make_flac(int rate, int seconds) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tolv-bench-" + std::to_string(::getpid()) + "-" + std::to_string(rate) + ".flac"))
                               .string();
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return {};
  const int frames = rate * seconds;
  std::vector<float> block(2 * 4096);
  unsigned noise = 12345;
  for (int start = 0; start < frames; start += 4096) {
    const int n = std::min(4096, frames - start);
    for (int i = 0; i < n; ++i) {
      // A decaying noise tail, like a room.
      const float env = std::exp(-3.0f * static_cast<float>(start + i) / static_cast<float>(frames));
      for (int c = 0; c < 2; ++c) {
        noise = noise * 1664525u + 1013904223u;
        block[static_cast<size_t>(2 * i + c)] = env * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f) * 0.5f;
      }
    }
    sf_writef_float(f, block.data(), n);
  }
  sf_close(f);
  return path;
}

void BM_LoadFlac96kTo48k(benchmark::State& state) {
  static const std::string path = make_flac(96000, 10);
  if (path.empty() || !os::load_sndfile_library(TOLV_SYSTEM_SNDFILE)) {
    state.SkipWithError("cannot write the FLAC file or load libsndfile");
    return;
  }
  os::set_message_box_handler([](const os::MessageBoxCall&) { return os::IDOK; });
  for (auto _ : state) {
    impulse::IrCache cache;
    int bits = 0;
    const impulse::IrLoadResult r = impulse::load_ir_file(path, cache, 48000, bits);
    if (r.frames != 480000) state.SkipWithError("unexpected frame count");
    benchmark::DoNotOptimize(cache.ir.channels[0]);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadFlac96kTo48k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
