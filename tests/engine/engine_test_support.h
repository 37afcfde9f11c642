// Helpers for the engine tests: signals, a direct reference and a runner
// that feeds the engine in host-like chunks.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/convolution_engine.h"
#include "engine/initial_fir_block.h"

namespace engine_test {

using Channels = std::vector<std::vector<float>>;

inline Channels random_signal(int frames, unsigned seed, float amplitude = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-amplitude, amplitude);
  Channels s(2, std::vector<float>(frames));
  for (auto& ch : s)
    for (auto& v : ch) v = u(rng);
  return s;
}

// Direct double-precision convolution at one output frame.
inline double direct(const std::vector<float>& x, const std::vector<float>& h, long t) {
  double sum = 0;
  for (long k = 0; k < long(h.size()) && k <= t; ++k)
    if (t - k < long(x.size())) sum += double(h[k]) * x[t - k];
  return sum;
}

// A running engine with its worker thread.
struct RunningEngine {
  CConvolutionEngine* engine = nullptr;
  std::unique_ptr<os::Thread> thread;
  std::uint32_t id = 0;
  explicit RunningEngine(int base, int channels = 2) {
    if (!start_convolution_engine(engine, thread, id, channels, base)) engine = nullptr;
  }
  ~RunningEngine() {
    if (!engine) return;
    engine->trigger_kill();
    thread->wait();
    delete engine;
  }
  void load(const Channels& ir) {
    const float* p[2] = {ir[0].data(), ir[1].data()};
    engine->load_ir_data(p, int(ir[0].size()));
  }
};

// Feeds [from, to) of `in` in chunks drawn from [1, max_chunk] into `out`.
template <class Process>
void run_chunks(const Channels& in, Channels& out, long from, long to, std::mt19937& rng, int max_chunk,
                Process&& process) {
  std::uniform_int_distribution<int> chunk(1, max_chunk);
  for (long pos = from; pos < to;) {
    int n = int(std::min<long>(chunk(rng), to - pos));
    const float* i[2] = {in[0].data() + pos, in[1].data() + pos};
    float* o[2] = {out[0].data() + pos, out[1].data() + pos};
    process(i, o, n);
    pos += n;
  }
}

}  // namespace engine_test
