// Load time of a 10-second stereo 96 kHz FLAC at a 48 kHz host: open, read,
// de-interleave and resample into an empty cache.
#include <benchmark/benchmark.h>

#include "bench/common/decaying_flac.h"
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

void BM_LoadFlac96kTo48k(benchmark::State& state) {
  // Written before the timed loop, so making the file does not count towards the load time.
  static const std::string path = bench_support::write_decaying_flac("loader", 96000, 10);
  if (path.empty() || !os::load_sndfile_library(TOLV_SYSTEM_SNDFILE)) {
    state.SkipWithError("cannot write the FLAC file or load libsndfile");
    return;
  }
  os::set_message_box_handler([](const os::MessageBoxCall&) { return os::IDOK; });
  for (auto _ : state) {
    // A fresh cache per iteration makes every load read and convert again instead of finding the
    // samples of the last one.
    impulse::IrCache cache;
    int bits = 0;
    const impulse::IrLoadResult r = impulse::load_ir_file(path, cache, 48000, bits);
    // Ten seconds at 48000 Hz is 480000 frames, half of the 960000 in the 96 kHz file, so this
    // also checks that the rate was converted.
    if (r.frames != 480000) state.SkipWithError("unexpected frame count");
    benchmark::DoNotOptimize(cache.ir.channels[0]);
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadFlac96kTo48k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
