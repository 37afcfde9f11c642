// Our convolution engine against zita-convolver: stereo, each channel with
// its own IR channel, 48 kHz, decaying-noise IRs, noise input, host blocks
// paced like a host (or as fast as possible with --speed=0).
//
// Reports per run: total CPU seconds per second of audio over all threads,
// the audio thread's time per callback (median, p99, max), worker passes that
// missed their deadline and the error against a direct reference.
//
//   engine_bench                 full run (60 s of audio per case, real time)
//   engine_bench --smoke         a few seconds; fails when outputs disagree
//   options: --seconds=N --speed=X (0 = unpaced) --irs=0.5,2 --blocks=128,512
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <zita-convolver.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/convolution_engine.h"
#include "engine/initial_fir_block.h"
#include "platform/os/message_box.h"

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;

struct Options {
  double seconds = 60.0;
  double speed = 1.0;
  std::vector<double> irs{0.5, 2.0, 6.0, 12.0};
  std::vector<int> blocks{128, 512};
  bool smoke = false;
};
Options g_opt;
bool g_failed = false;

double now_s(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Signal {
  std::vector<std::vector<float>> ch;  // [channel][frame]
};

Signal decaying_noise(int frames, unsigned seed) {
  Signal s;
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, 1.0f);
  double scale = 1.0 / std::sqrt(std::max(1.0, frames * 0.15));
  for (int c = 0; c < kChannels; ++c) {
    s.ch.emplace_back(frames);
    for (int k = 0; k < frames; ++k)
      s.ch[c][k] = float(n(rng) * scale * std::pow(10.0, -3.0 * k / std::max(1, frames)));
  }
  return s;
}

Signal noise(int frames, unsigned seed) {
  Signal s;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  for (int c = 0; c < kChannels; ++c) {
    s.ch.emplace_back(frames);
    for (auto& v : s.ch[c]) v = u(rng);
  }
  return s;
}

// One convolver behind the benchmark's loop.
class Convolver {
 public:
  virtual ~Convolver() = default;
  // in/out: kChannels pointers to `frames` samples.
  virtual void process(const float* const* in, float* const* out, int frames) = 0;
  virtual long missed() const = 0;
};

class OurEngine : public Convolver {
 public:
  // zero_latency: FIR head of 256 taps plus the engine at base 128.
  OurEngine(const Signal& ir, int base, bool zero_latency) {
    if (!start_convolution_engine(engine_, thread_, tid_, kChannels, base)) {
      std::fprintf(stderr, "engine start failed\n");
      std::exit(2);
    }
    int frames = int(ir.ch[0].size());
    int head = 0;
    if (zero_latency) {
      fir_ = std::make_unique<CInitialFirBlock>(kChannels, 256);
      head = 256;
      std::vector<float> taps[kChannels];
      const float* p[kChannels];
      for (int c = 0; c < kChannels; ++c) {
        taps[c].assign(256, 0.0f);
        std::copy_n(ir.ch[c].begin(), std::min(frames, 256), taps[c].begin());
        p[c] = taps[c].data();
      }
      fir_->load_fir_taps(p, 256);
      fir_out_.assign(kChannels, std::vector<float>(512));
    }
    std::vector<float> rest[kChannels];
    const float* p[kChannels];
    for (int c = 0; c < kChannels; ++c) {
      rest[c].assign(ir.ch[c].begin() + std::min(frames, head), ir.ch[c].end());
      p[c] = rest[c].data();
    }
    engine_->load_ir_data(p, int(rest[0].size()));
    missed0_ = engine_->counters.late_waits.load();
  }
  ~OurEngine() override {
    engine_->trigger_kill();
    thread_->wait();
    delete engine_;
  }
  void process(const float* const* in, float* const* out, int frames) override {
    for (int done = 0; done < frames;) {
      int n = std::min(512, frames - done);
      const float* i[kChannels];
      float* o[kChannels];
      float* f[kChannels];
      for (int c = 0; c < kChannels; ++c) {
        i[c] = in[c] + done;
        o[c] = out[c] + done;
        if (fir_) f[c] = fir_out_[c].data();
      }
      engine_->process_convolution(i, o, n);
      if (fir_) {
        fir_->process_fir_block(i, f, n);
        for (int c = 0; c < kChannels; ++c)
          for (int k = 0; k < n; ++k) o[c][k] += f[c][k];
      }
      done += n;
    }
  }
  long missed() const override { return long(engine_->counters.late_waits.load() - missed0_); }

 private:
  CConvolutionEngine* engine_ = nullptr;
  std::unique_ptr<os::Thread> thread_;
  std::uint32_t tid_ = 0;
  std::unique_ptr<CInitialFirBlock> fir_;
  std::vector<std::vector<float>> fir_out_;
  std::uint64_t missed0_ = 0;
};

class Zita : public Convolver {
 public:
  Zita(const Signal& ir, int quantum, int minpart, bool sync) : quantum_(quantum), sync_(sync) {
    int frames = int(ir.ch[0].size());
    if (conv_.configure(kChannels, kChannels, frames, quantum, minpart, Convproc::MAXPART, 0.5f) != 0) {
      std::fprintf(stderr, "zita configure failed (quantum %d, minpart %d)\n", quantum, minpart);
      std::exit(2);
    }
    for (int c = 0; c < kChannels; ++c)
      conv_.impdata_create(c, c, 1, const_cast<float*>(ir.ch[c].data()), 0, frames);
    // Real-time threads where allowed, like a host would run it.
    if (conv_.start_process(sched_get_priority_max(SCHED_FIFO) - 10, SCHED_FIFO) != 0) {
      conv_.start_process(0, SCHED_OTHER);
    }
  }
  // zita's stop/cleanup can hang on a level that runs inside process();
  // a finished instance is left idle (its threads sleep) until exit.
  ~Zita() override = default;
  void process(const float* const* in, float* const* out, int frames) override {
    // The host block equals zita's quantum.
    for (int c = 0; c < kChannels; ++c) std::memcpy(conv_.inpdata(c), in[c], sizeof(float) * quantum_);
    int flags = conv_.process(sync_);
    if (flags & Convproc::FL_LATE) ++late_;
    for (int c = 0; c < kChannels; ++c) std::memcpy(out[c], conv_.outdata(c), sizeof(float) * quantum_);
  }
  long missed() const override { return late_; }

 private:
  Convproc& conv_ = *new Convproc;
  int quantum_;
  bool sync_;
  long late_ = 0;
};

// Frames from an impulse in to the output's peak.
int measure_latency(Convolver& conv, int block) {
  std::vector<float> in0(block), in1(block), out0(block), out1(block);
  const float* in[2] = {in0.data(), in1.data()};
  float* out[2] = {out0.data(), out1.data()};
  for (int b = 0; b < 20000 / block + 4; ++b) {
    std::fill(in0.begin(), in0.end(), 0.0f);
    std::fill(in1.begin(), in1.end(), 0.0f);
    if (b == 0) in0[0] = in1[0] = 1.0f;
    conv.process(in, out, block);
    for (int k = 0; k < block; ++k)
      if (std::fabs(out0[k]) > 0.5f) return b * block + k;
  }
  return -1;
}

Signal unit_impulse(int frames) {
  Signal s;
  for (int c = 0; c < kChannels; ++c) {
    s.ch.emplace_back(frames, 0.0f);
    s.ch[c][0] = 1.0f;
  }
  return s;
}

enum class Kind { Ours, OursZeroLatency, Zita };

std::unique_ptr<Convolver> make(Kind kind, const Signal& ir, int block, int zita_minpart) {
  switch (kind) {
    case Kind::Ours: return std::make_unique<OurEngine>(ir, 256, false);
    case Kind::OursZeroLatency: return std::make_unique<OurEngine>(ir, 128, true);
    case Kind::Zita: return std::make_unique<Zita>(ir, block, zita_minpart, g_opt.speed == 0.0);
  }
  return nullptr;
}

struct Result {
  std::string label;
  double ir_s = 0;
  int block = 0;
  int latency = 0;
  double cpu_per_s = 0;
  double cb_median_us = 0, cb_p99_us = 0, cb_max_us = 0;
  long missed = 0;
  double rel_error = 0;
};
std::vector<Result> g_results;

// Max |out - ref| over sampled frames, relative to the reference's peak there.
double relative_error(const Signal& in, const Signal& ir, const Signal& out, int latency, int frames) {
  std::mt19937 rng(99);
  int ir_len = int(ir.ch[0].size());
  std::vector<int> at;
  for (int k = 0; k < 200; ++k) at.push_back(latency + int(rng() % std::min(frames - latency, ir_len + 1)));
  for (int k = 0; k < 200; ++k) at.push_back(latency + int(rng() % (frames - latency)));
  double peak = 0, err = 0;
  for (int c = 0; c < kChannels; ++c)
    for (int t : at) {
      int x_end = t - latency;  // input index aligned with IR sample 0
      double ref = 0;
      for (int k = 0; k < ir_len && k <= x_end; ++k) ref += double(ir.ch[c][k]) * in.ch[c][x_end - k];
      peak = std::max(peak, std::fabs(ref));
      err = std::max(err, std::fabs(ref - out.ch[c][t]));
    }
  return peak > 0 ? err / peak : err;
}

void run_case(benchmark::State& state, Kind kind, double ir_s, int block, const std::string& label) {
  const int ir_frames = int(ir_s * kRate);
  const Signal ir = decaying_noise(ir_frames, 1234u + unsigned(ir_frames));
  const int frames = (int(g_opt.seconds * kRate) / block) * block;
  const Signal in = noise(frames, 77u);
  Signal out;
  for (int c = 0; c < kChannels; ++c) out.ch.emplace_back(frames, 0.0f);

  // zita: the minimum partition whose measured latency is closest to ours
  // (512), preferring the lower one; at its smallest partition (the quantum)
  // against our zero-latency mode.
  int minpart = block;
  int latency = 0;
  if (kind == Kind::Zita && label.find("zl") == std::string::npos) {
    int best = -1, best_lat = 0;
    for (int p = block; p <= 2048; p *= 2) {
      Zita probe(unit_impulse(48000), block, p, true);
      int lat = measure_latency(probe, block);
      if (best < 0 || std::abs(lat - 512) < std::abs(best_lat - 512) ||
          (std::abs(lat - 512) == std::abs(best_lat - 512) && lat < best_lat)) {
        best = p;
        best_lat = lat;
      }
    }
    minpart = best;
  }
  {
    auto probe = make(kind, unit_impulse(48000), block, minpart);
    latency = measure_latency(*probe, block);
  }

  for (auto _ : state) {
    auto conv = make(kind, ir, block, minpart);
    std::vector<double> cb;
    cb.reserve(frames / block);
    const double period = g_opt.speed > 0 ? double(block) / kRate / g_opt.speed : 0.0;
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    const double cpu0 = now_s(CLOCK_PROCESS_CPUTIME_ID);
    const double wall0 = now_s(CLOCK_MONOTONIC);
    for (int pos = 0; pos < frames; pos += block) {
      if (period > 0) {
        long ns = next.tv_nsec + long(period * 1e9);
        next.tv_sec += ns / 1000000000L;
        next.tv_nsec = ns % 1000000000L;
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      }
      const float* i[kChannels] = {in.ch[0].data() + pos, in.ch[1].data() + pos};
      float* o[kChannels] = {out.ch[0].data() + pos, out.ch[1].data() + pos};
      double t0 = now_s(CLOCK_MONOTONIC);
      conv->process(i, o, block);
      cb.push_back(now_s(CLOCK_MONOTONIC) - t0);
    }
    const double cpu = now_s(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    state.SetIterationTime(now_s(CLOCK_MONOTONIC) - wall0);
    const long missed = conv->missed();
    conv.reset();

    std::sort(cb.begin(), cb.end());
    Result r;
    r.label = label;
    r.ir_s = ir_s;
    r.block = block;
    r.latency = latency;
    r.cpu_per_s = cpu / (double(frames) / kRate);
    r.cb_median_us = cb[cb.size() / 2] * 1e6;
    r.cb_p99_us = cb[std::min(cb.size() - 1, cb.size() * 99 / 100)] * 1e6;
    r.cb_max_us = cb.back() * 1e6;
    r.missed = missed;
    r.rel_error = relative_error(in, ir, out, latency, frames);
    // Only our outputs decide the run; zita's error is reported.
    if (kind != Kind::Zita && !(r.rel_error < 1e-4)) {
      g_failed = true;
      state.SkipWithError("output disagrees with the reference convolution");
    }
    state.counters["cpu_s_per_s"] = r.cpu_per_s;
    state.counters["cb_med_us"] = r.cb_median_us;
    state.counters["cb_p99_us"] = r.cb_p99_us;
    state.counters["cb_max_us"] = r.cb_max_us;
    state.counters["missed"] = double(r.missed);
    state.counters["latency"] = r.latency;
    state.counters["rel_err"] = r.rel_error;
    g_results.push_back(r);
  }
}

std::vector<double> parse_list(const char* s) {
  std::vector<double> v;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) v.push_back(std::atof(item.c_str()));
  return v;
}

void print_table() {
  std::printf("\n%-14s %6s %6s %8s %10s %9s %9s %9s %7s %9s\n", "engine", "IR s", "block", "latency", "cpu s/s",
              "cb med", "cb p99", "cb max", "missed", "rel err");
  for (const auto& r : g_results)
    std::printf("%-14s %6.1f %6d %8d %10.5f %7.1fus %7.1fus %7.1fus %7ld %9.2e\n", r.label.c_str(), r.ir_s, r.block,
                r.latency, r.cpu_per_s, r.cb_median_us, r.cb_p99_us, r.cb_max_us, r.missed, r.rel_error);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int k = 1; k < argc; ++k) {
    if (!std::strcmp(argv[k], "--smoke")) {
      g_opt.smoke = true;
      g_opt.seconds = 3.0;
      g_opt.speed = 0.0;
      g_opt.irs = {0.5, 2.0};
      g_opt.blocks = {128};
    } else if (!std::strncmp(argv[k], "--seconds=", 10)) {
      g_opt.seconds = std::atof(argv[k] + 10);
    } else if (!std::strncmp(argv[k], "--speed=", 8)) {
      g_opt.speed = std::atof(argv[k] + 8);
    } else if (!std::strncmp(argv[k], "--irs=", 6)) {
      g_opt.irs = parse_list(argv[k] + 6);
    } else if (!std::strncmp(argv[k], "--blocks=", 9)) {
      g_opt.blocks.clear();
      for (double b : parse_list(argv[k] + 9)) g_opt.blocks.push_back(int(b));
    } else {
      rest.push_back(argv[k]);
    }
  }
  // Engine boxes go to stderr only.
  os::set_message_box_handler([](const os::MessageBoxCall&) { return os::IDOK; });

  // The driving thread plays the host's audio thread: real-time if allowed.
  sched_param sp{};
  sp.sched_priority = sched_get_priority_max(SCHED_FIFO) - 5;
  bool rt = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
  std::printf("audio thread: %s; %.0f s of audio per case; %s\n", rt ? "SCHED_FIFO" : "default priority",
              g_opt.seconds, g_opt.speed > 0 ? "paced" : "unpaced");

  for (int block : g_opt.blocks)
    for (double ir_s : g_opt.irs) {
      char name[96];
      struct Case {
        Kind kind;
        const char* label;
      };
      for (Case c : {Case{Kind::Ours, "ours-512"}, Case{Kind::Zita, "zita-512"},
                     Case{Kind::OursZeroLatency, "ours-zl"}, Case{Kind::Zita, "zita-zl"}}) {
        std::snprintf(name, sizeof name, "%s/ir:%.1fs/block:%d", c.label, ir_s, block);
        std::string label = c.label;
        benchmark::RegisterBenchmark(name, [=](benchmark::State& st) { run_case(st, c.kind, ir_s, block, label); })
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
      }
    }

  int n = int(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table();
  if (g_failed) {
    std::printf("FAILED: an output disagrees with the reference convolution\n");
    return 1;
  }
  return 0;
}
