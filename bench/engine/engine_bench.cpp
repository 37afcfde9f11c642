// Our convolution engine against zita-convolver: stereo, each channel with
// its own IR channel, 48 kHz, decaying-noise IRs, noise input, host blocks
// paced like a host.
//
// Reports per run: total CPU seconds per second of audio over all threads
// (the process CPU clock) and of the audio thread alone, the audio thread's
// time per callback (median, p99, max), callbacks longer than the block's
// period, worker passes that missed their deadline and the error of the whole
// output against a double-precision FFT convolution.
//
// zita runs as in a host: process(false) once per quantum, real-time paced.
// Its sync mode is not used: there its latency changes from one instance to
// the next, and unpaced asynchronous levels miss their cycles.
//
//   engine_bench                 full run (60 s of audio per case, real time)
//   engine_bench --smoke         a few seconds; fails when our output disagrees
//   options: --seconds=N --speed=X (pace factor; 0 runs ours unpaced, zita
//            then stays at real time) --irs=0.5,2 --blocks=128,512
//            --variant=best|baseline (our kernels; zita's build is SSE only)
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>
#include <fftw3.h>
#include <sys/resource.h>
#include <zita-convolver.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <complex>
#include <map>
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
#include "engine/dsp/cpu.h"
#include "engine/dsp/fft.h"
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
  bool baseline = false;
  bool wisdom = false;      // our plans from the wisdom file instead of heuristic
  bool zero_latency = true;  // also the zero-latency cases
  bool gap = false;          // only the hand-over gap case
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

// Sleeps until the next period of `block` frames; no pacing when speed is 0.
class Pacer {
 public:
  Pacer(int block, double speed) : period_ns_(speed > 0 ? long(double(block) / kRate / speed * 1e9) : 0) {
    clock_gettime(CLOCK_MONOTONIC, &next_);
  }
  void wait() {
    if (period_ns_ == 0) return;
    long ns = next_.tv_nsec + period_ns_;
    next_.tv_sec += ns / 1000000000L;
    next_.tv_nsec = ns % 1000000000L;
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next_, nullptr);
  }
  double period_s() const { return period_ns_ * 1e-9; }

 private:
  long period_ns_;
  timespec next_{};
};

// zita only works as a host runs it: asynchronous and paced.
double zita_speed() { return g_opt.speed > 0 ? g_opt.speed : 1.0; }

class Zita : public Convolver {
 public:
  Zita(const Signal& ir, int quantum, int minpart) : conv_(std::make_unique<Convproc>()), quantum_(quantum) {
    int frames = int(ir.ch[0].size());
    if (conv_->configure(kChannels, kChannels, frames, quantum, minpart, Convproc::MAXPART, 0.5f) != 0) {
      std::fprintf(stderr, "zita configure failed (quantum %d, minpart %d)\n", quantum, minpart);
      std::exit(2);
    }
    for (int c = 0; c < kChannels; ++c)
      conv_->impdata_create(c, c, 1, const_cast<float*>(ir.ch[c].data()), 0, frames);
    // Real-time threads where allowed, like a host would run it.
    if (conv_->start_process(sched_get_priority_max(SCHED_FIFO) - 10, SCHED_FIFO) != 0 &&
        conv_->start_process(0, SCHED_OTHER) != 0) {
      std::fprintf(stderr, "zita start_process failed\n");
      std::exit(2);
    }
  }
  // stop_process() only asks the levels to stop: each level thread sees the
  // request when process() next triggers it, so the callbacks go on (with
  // silence, paced) until check_stop() reports every level idle; only then
  // may cleanup() join the threads and free the buffers.
  ~Zita() override {
    conv_->stop_process();
    Pacer pacer(quantum_, 1.0);
    for (int k = 0; !conv_->check_stop(); ++k) {
      if (k * double(quantum_) / kRate > 10.0) {
        // Freeing buffers its threads may still use is worse than a leak.
        std::fprintf(stderr, "zita did not stop within 10 s; instance left behind\n");
        (void)conv_.release();
        return;
      }
      for (int c = 0; c < kChannels; ++c) std::memset(conv_->inpdata(c), 0, sizeof(float) * quantum_);
      conv_->process(false);
      pacer.wait();
    }
    conv_->cleanup();
  }
  void process(const float* const* in, float* const* out, int frames) override {
    // The host block equals zita's quantum.
    for (int c = 0; c < kChannels; ++c) std::memcpy(conv_->inpdata(c), in[c], sizeof(float) * quantum_);
    if (conv_->process(false) & Convproc::FL_LATE) ++late_;
    for (int c = 0; c < kChannels; ++c) std::memcpy(out[c], conv_->outdata(c), sizeof(float) * quantum_);
  }
  long missed() const override { return late_; }

 private:
  std::unique_ptr<Convproc> conv_;
  int quantum_;
  long late_ = 0;
};

// Frames from an impulse in to the output's peak, with the run's pacing.
int measure_latency(Convolver& conv, int block, double speed) {
  std::vector<float> in0(block), in1(block), out0(block), out1(block);
  const float* in[2] = {in0.data(), in1.data()};
  float* out[2] = {out0.data(), out1.data()};
  Pacer pacer(block, speed);
  for (int b = 0; b < 40000 / block + 4; ++b) {
    pacer.wait();
    std::fill(in0.begin(), in0.end(), 0.0f);
    std::fill(in1.begin(), in1.end(), 0.0f);
    if (b == 0) in0[0] = in1[0] = 1.0f;
    conv.process(in, out, block);
    for (int k = 0; k < block; ++k)
      if (std::fabs(out0[k]) > 0.5f && std::fabs(out1[k]) > 0.5f) return b * block + k;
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

enum class Kind { Ours, OursZeroLatency, Zita, ZitaSmallest };

bool is_zita(Kind kind) { return kind == Kind::Zita || kind == Kind::ZitaSmallest; }
double speed_of(Kind kind) { return is_zita(kind) ? zita_speed() : g_opt.speed; }

std::unique_ptr<Convolver> make(Kind kind, const Signal& ir, int block, int zita_minpart) {
  switch (kind) {
    case Kind::Ours: return std::make_unique<OurEngine>(ir, 256, false);
    case Kind::OursZeroLatency: return std::make_unique<OurEngine>(ir, 128, true);
    case Kind::Zita:
    case Kind::ZitaSmallest: return std::make_unique<Zita>(ir, block, zita_minpart);
  }
  return nullptr;
}

// Latency of a configuration, probed with a unit impulse of the real IR's
// length (zita's level layout, and so its delay, depends on that length).
int probe_latency(Kind kind, int ir_frames, int block, int minpart) {
  auto probe = make(kind, unit_impulse(ir_frames), block, minpart);
  return measure_latency(*probe, block, speed_of(kind));
}

struct Result {
  std::string label;
  std::string note;
  double ir_s = 0;
  int block = 0;
  int latency = 0;
  int minpart = 0;  // zita only
  double cpu_per_s = 0;
  double audio_cpu_per_s = 0;
  double cb_mean_us = 0, cb_median_us = 0, cb_p99_us = 0, cb_p999_us = 0, cb_max_us = 0;
  long overruns = 0;
  long missed = 0;
  double rel_error = 0;
  double load1 = 0;
};
std::vector<Result> g_results;

double load_average() {
  double l = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &l) != 1) l = 0;
    std::fclose(f);
  }
  return l;
}

// Full linear convolution of each channel, in double precision by FFT.
// Cached per IR and input length: every engine of a case shares it.
const Signal& reference(double ir_s, const Signal& ir, const Signal& in) {
  static std::map<std::pair<double, int>, Signal> cache;
  const int frames = int(in.ch[0].size());
  auto key = std::make_pair(ir_s, frames);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() > 2) cache.clear();  // keep memory bounded: cases run in order
  const int ir_len = int(ir.ch[0].size());
  int n = 1;
  while (n < frames + ir_len) n *= 2;
  const int bins = n / 2 + 1;
  std::vector<double> a(n), b(n);
  fftw_complex* fa = fftw_alloc_complex(bins);
  fftw_complex* fb = fftw_alloc_complex(bins);
  fftw_plan pa = fftw_plan_dft_r2c_1d(n, a.data(), fa, FFTW_ESTIMATE);
  fftw_plan pb = fftw_plan_dft_r2c_1d(n, b.data(), fb, FFTW_ESTIMATE);
  fftw_plan inv = fftw_plan_dft_c2r_1d(n, fa, a.data(), FFTW_ESTIMATE);
  Signal ref;
  for (int c = 0; c < kChannels; ++c) {
    std::fill(a.begin(), a.end(), 0.0);
    std::fill(b.begin(), b.end(), 0.0);
    std::copy(in.ch[c].begin(), in.ch[c].end(), a.begin());
    std::copy(ir.ch[c].begin(), ir.ch[c].end(), b.begin());
    fftw_execute(pa);
    fftw_execute(pb);
    for (int k = 0; k < bins; ++k) {
      std::complex<double> x(fa[k][0], fa[k][1]), y(fb[k][0], fb[k][1]);
      std::complex<double> z = x * y / double(n);
      fa[k][0] = z.real();
      fa[k][1] = z.imag();
    }
    fftw_execute(inv);
    ref.ch.emplace_back(frames);
    for (int k = 0; k < frames; ++k) ref.ch[c][k] = float(a[k]);
  }
  fftw_destroy_plan(pa);
  fftw_destroy_plan(pb);
  fftw_destroy_plan(inv);
  fftw_free(fa);
  fftw_free(fb);
  return cache.emplace(key, std::move(ref)).first->second;
}

// Max |out - ref| over every frame after the latency, relative to the
// reference's peak.
double relative_error(const Signal& ref, const Signal& out, int latency) {
  if (latency < 0) return INFINITY;
  const int frames = int(out.ch[0].size());
  double peak = 0, err = 0;
  for (int c = 0; c < kChannels; ++c)
    for (int t = latency; t < frames; ++t) {
      const double r = ref.ch[c][t - latency];
      peak = std::max(peak, std::fabs(r));
      err = std::max(err, std::fabs(r - out.ch[c][t]));
    }
  return peak > 0 ? err / peak : err;
}

double thread_cpu_s() { return now_s(CLOCK_THREAD_CPUTIME_ID); }
double process_cpu_s() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

constexpr double kErrorLimit = 1e-4;

void run_case(benchmark::State& state, Kind kind, double ir_s, int block, const std::string& label) {
  const int ir_frames = int(ir_s * kRate);
  const Signal ir = decaying_noise(ir_frames, 1234u + unsigned(ir_frames));
  const int frames = (int(g_opt.seconds * kRate) / block) * block;
  const Signal in = noise(frames, 77u);
  Signal out;
  for (int c = 0; c < kChannels; ++c) out.ch.emplace_back(frames, 0.0f);

  // zita's latency is 0 when its smallest partition equals the quantum and
  // 2 * minpart - quantum above that (measured, not assumed): it is matched
  // to our latency-512 engine by the smallest minpart whose measured latency
  // is at least ours, and runs at minpart = quantum against our zero-latency
  // mode.
  int minpart = block;
  int latency = 0;
  std::string note;
  if (kind == Kind::Zita) {
    const int target = probe_latency(Kind::Ours, ir_frames, block, 0);
    minpart = -1;
    for (int p = block; p <= Convproc::MAXPART; p *= 2) {
      int lat = probe_latency(Kind::Zita, ir_frames, block, p);
      if (lat >= target) {
        minpart = p;
        latency = lat;
        break;
      }
    }
    if (minpart < 0) {
      state.SkipWithError("no zita partition reaches our latency");
      return;
    }
    if (latency != target) note = "nearest larger latency (ours " + std::to_string(target) + ")";
  } else {
    latency = probe_latency(kind, ir_frames, block, minpart);
  }

  for (auto _ : state) {
    auto conv = make(kind, ir, block, minpart);
    std::vector<double> cb;
    cb.reserve(frames / block);
    Pacer pacer(block, speed_of(kind));
    const double deadline = double(block) / kRate;
    Result r;
    r.load1 = load_average();
    const double cpu0 = process_cpu_s();
    const double tcpu0 = thread_cpu_s();
    const double wall0 = now_s(CLOCK_MONOTONIC);
    for (int pos = 0; pos < frames; pos += block) {
      pacer.wait();
      const float* i[kChannels] = {in.ch[0].data() + pos, in.ch[1].data() + pos};
      float* o[kChannels] = {out.ch[0].data() + pos, out.ch[1].data() + pos};
      double t0 = now_s(CLOCK_MONOTONIC);
      conv->process(i, o, block);
      cb.push_back(now_s(CLOCK_MONOTONIC) - t0);
    }
    const double cpu = process_cpu_s() - cpu0;
    const double tcpu = thread_cpu_s() - tcpu0;
    state.SetIterationTime(now_s(CLOCK_MONOTONIC) - wall0);
    const long missed = conv->missed();
    conv.reset();

    const double audio_s = double(frames) / kRate;
    r.overruns = long(std::count_if(cb.begin(), cb.end(), [&](double t) { return t > deadline; }));
    std::sort(cb.begin(), cb.end());
    r.label = label;
    r.note = note;
    r.ir_s = ir_s;
    r.block = block;
    r.latency = latency;
    r.minpart = is_zita(kind) ? minpart : 0;
    r.cpu_per_s = cpu / audio_s;
    r.audio_cpu_per_s = tcpu / audio_s;
    double sum = 0;
    for (double t : cb) sum += t;
    r.cb_mean_us = sum / double(cb.size()) * 1e6;
    r.cb_median_us = cb[cb.size() / 2] * 1e6;
    r.cb_p99_us = cb[std::min(cb.size() - 1, cb.size() * 99 / 100)] * 1e6;
    r.cb_p999_us = cb[std::min(cb.size() - 1, cb.size() * 999 / 1000)] * 1e6;
    r.cb_max_us = cb.back() * 1e6;
    r.missed = missed;
    r.rel_error = relative_error(reference(ir_s, ir, in), out, latency);
    // Only our outputs decide the run; zita's error is reported.
    if (!is_zita(kind) && !(r.rel_error < kErrorLimit)) {
      g_failed = true;
      state.SkipWithError("output disagrees with the reference convolution");
    }
    state.counters["cpu_s_per_s"] = r.cpu_per_s;
    state.counters["audio_cpu_s_per_s"] = r.audio_cpu_per_s;
    state.counters["cb_mean_us"] = r.cb_mean_us;
    state.counters["cb_p999_us"] = r.cb_p999_us;
    state.counters["cb_max_us"] = r.cb_max_us;
    state.counters["overruns"] = double(r.overruns);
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

// Markdown, so the table can go into a note as it stands.
void print_table() {
  std::printf("\n| engine | IR s | block | latency | zita minpart | cpu s/s (all threads) | audio-thread cpu s/s |"
              " cb mean us | cb median us | cb p99 us | cb p99.9 us | cb max us | max/period | overruns | missed |"
              " rel error | load1 | note |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
  for (const auto& r : g_results) {
    const double period_us = 1e6 * r.block / kRate;
    std::string note = r.note;
    if (!(r.rel_error < kErrorLimit)) note += std::string(note.empty() ? "" : "; ") + "OUTPUT DISAGREES";
    char minpart[16] = "";
    if (r.minpart) std::snprintf(minpart, sizeof minpart, "%d", r.minpart);
    std::printf("| %s | %.1f | %d | %d | %s | %.5f | %.5f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f%% | %ld | %ld |"
                " %.2e | %.1f | %s |\n",
                r.label.c_str(), r.ir_s, r.block, r.latency, minpart, r.cpu_per_s, r.audio_cpu_per_s, r.cb_mean_us,
                r.cb_median_us, r.cb_p99_us, r.cb_p999_us, r.cb_max_us, 100.0 * r.cb_max_us / period_us, r.overruns,
                r.missed, r.rel_error, r.load1, note.c_str());
  }
}

// A layout change on a 60 s IR while audio runs (latency 512, blocks of 512,
// paced): "IR Thread 1" hands over a 59 s IR. Reports the longest stretch of
// exactly silent output after the hand-over began (the gap), the hand-over's
// time and the audio thread's worst callback meanwhile.
bool handover_gap() {
  const int block = 512;
  const Signal first = decaying_noise(60 * kRate, 41u);
  const Signal second = decaying_noise(59 * kRate, 42u);
  const int frames = 8 * kRate / block * block;
  const Signal in = noise(frames, 43u);
  std::vector<float> out0(frames), out1(frames);
  CConvolutionEngine* engine = nullptr;
  std::unique_ptr<os::Thread> thread;
  std::uint32_t tid = 0;
  if (!start_convolution_engine(engine, thread, tid, kChannels, 256)) return false;
  auto load = [&](const Signal& ir) {
    const float* p[kChannels] = {ir.ch[0].data(), ir.ch[1].data()};
    engine->load_ir_data(p, int(ir.ch[0].size()));
  };
  load(first);
  const int k_first = engine->stage_table[0][engine->stage_count - 1].segment_count;
  long start_at = -1;
  std::atomic<bool> go{false}, loaded{false};
  double load_s = 0;
  std::thread ir_thread([&] {
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double t0 = now_s(CLOCK_MONOTONIC);
    load(second);
    load_s = now_s(CLOCK_MONOTONIC) - t0;
    loaded = true;
  });
  Pacer pacer(block, 1.0);
  double worst = 0;
  for (int pos = 0; pos < frames; pos += block) {
    pacer.wait();
    if (pos >= 2 * kRate && !go.load()) {
      start_at = pos;
      go = true;
    }
    const float* i[kChannels] = {in.ch[0].data() + pos, in.ch[1].data() + pos};
    float* o[kChannels] = {out0.data() + pos, out1.data() + pos};
    const double t0 = now_s(CLOCK_MONOTONIC);
    engine->process_convolution(i, o, block);
    const double t = now_s(CLOCK_MONOTONIC) - t0;
    if (go.load() && !loaded.load()) worst = std::max(worst, t);
  }
  ir_thread.join();
  const int k_second = engine->stage_table[0][engine->stage_count - 1].segment_count;
  long longest = 0, run = 0;
  for (int t = int(start_at); t < frames; ++t) {
    run = (out0[t] == 0.0f && out1[t] == 0.0f) ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  engine->trigger_kill();
  thread->wait();
  delete engine;
  std::printf("\nhand-over gap, 60 s IR -> 59 s IR (last stage %d -> %d segments), latency 512, block 512, paced:\n",
              k_first, k_second);
  std::printf("| gap ms | hand-over ms | worst callback during hand-over us | load1 |\n|---:|---:|---:|---:|\n");
  std::printf("| %.2f | %.1f | %.1f | %.1f |\n", 1000.0 * double(longest) / kRate, load_s * 1000.0, worst * 1e6,
              load_average());
  return k_first != k_second;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest{argv[0]};
  for (int k = 1; k < argc; ++k) {
    if (!std::strcmp(argv[k], "--smoke")) {
      g_opt.smoke = true;
      g_opt.seconds = 2.0;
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
    } else if (!std::strcmp(argv[k], "--plans=wisdom")) {
      g_opt.wisdom = true;
    } else if (!std::strcmp(argv[k], "--plans=estimate")) {
      g_opt.wisdom = false;
    } else if (!std::strcmp(argv[k], "--no-zero-latency")) {
      g_opt.zero_latency = false;
    } else if (!std::strcmp(argv[k], "--gap")) {
      g_opt.gap = true;
    } else if (!std::strcmp(argv[k], "--variant=baseline")) {
      g_opt.baseline = true;
    } else if (!std::strcmp(argv[k], "--variant=best")) {
      g_opt.baseline = false;
    } else {
      rest.push_back(argv[k]);
    }
  }
  // Engine boxes go to stderr only.
  os::set_message_box_handler([](const os::MessageBoxCall&) { return os::IDOK; });
  // Heuristic plans for ours by default, as zita makes them: no wisdom file
  // of this machine's user changes the figures unless asked for.
  if (g_opt.wisdom) {
    dsp::set_fft_rigour(dsp::FftRigour::wisdom);
    if (!dsp::fft_load_wisdom()) {
      std::fprintf(stderr, "no wisdom file at %s\n", dsp::fft_wisdom_path());
      return 2;
    }
  } else {
    dsp::set_fft_rigour(dsp::FftRigour::estimate);
  }
  if (g_opt.baseline) dsp::force_cpu_variant(dsp::CpuVariant::baseline);
  else dsp::select_cpu_variant();

  // The driving thread plays the host's audio thread: real-time if allowed.
  sched_param sp{};
  sp.sched_priority = sched_get_priority_max(SCHED_FIFO) - 5;
  bool rt = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
  std::printf("audio thread: %s; %.0f s of audio per case; ours %s, zita paced at %.1fx real time\n",
              rt ? "SCHED_FIFO" : "default priority", g_opt.seconds,
              g_opt.speed > 0 ? "paced" : "unpaced", zita_speed());
  std::printf("our kernels: %s; our FFT plans: %s; zita's: heuristic; zita %d.%d from the system library; load average %.1f\n",
              dsp::cpu_variant_name(dsp::current_cpu_variant()), g_opt.wisdom ? "wisdom file" : "heuristic",
              zita_convolver_major_version(),
              zita_convolver_minor_version(), load_average());

  if (g_opt.gap) return handover_gap() ? 0 : 1;

  for (int block : g_opt.blocks)
    for (double ir_s : g_opt.irs) {
      char name[96];
      struct Case {
        Kind kind;
        const char* label;
      };
      for (Case c : {Case{Kind::Ours, "ours-512"}, Case{Kind::Zita, "zita-512"},
                     Case{Kind::OursZeroLatency, "ours-zl"}, Case{Kind::ZitaSmallest, "zita-zl"}}) {
        if (!g_opt.zero_latency && (c.kind == Kind::OursZeroLatency || c.kind == Kind::ZitaSmallest)) continue;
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
  std::printf("\nload average at the end %.1f\n", load_average());
  if (g_failed) {
    std::printf("FAILED: our output disagrees with the reference convolution\n");
    return 1;
  }
  return 0;
}
