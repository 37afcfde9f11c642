// The whole module through the test host's process path, beside the bare
// engine (and FIR head in zero-latency mode) in the same run: stereo, 48 kHz,
// decaying-noise IRs, noise input, host blocks paced like a host.
//
// Every period runs one module block and then one engine block of the same
// frames, each timed, so both see the same load on a shared machine; what
// the module adds (input copies, dry delay line, gains, chunking, the effect
// record's entry) is the difference of the two rows.
//
// Reports per case and side: CPU seconds per second of audio (the calling
// thread's and "FFT Thread 1"'s CPU time), the calling thread's mean, p99.9
// and worst block time, and the module's overhead over the engine.
//
//   module_bench             8 cases, 10 s of audio each, real time
//   module_bench --smoke     short; fails when the module's output is not
//                            dry plus the engine's wet signal
//   options: --seconds=N --blocks=128,512 --irs=2,12 --latencies=512,0
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/convolution_engine.h"
#include "engine/initial_fir_block.h"
#include "platform/os/message_box.h"
#include "plugin/plugin_effect.h"
#include "plugin/value_helpers.h"
#include "tools/testhost/ir_choice.h"
#include "tools/testhost/render.h"

namespace {

constexpr int kRate = 48000;
using testhost::Channels;

struct Options {
  double seconds = 10.0;
  std::vector<int> blocks{128, 512};
  std::vector<double> irs{2.0, 12.0};
  std::vector<int> latencies{512, 0};
  bool smoke = false;
};
Options g_opt;

template <typename T>
std::vector<T> parse_list(const char* text) {
  std::vector<T> out;
  std::stringstream s(text);
  for (std::string item; std::getline(s, item, ',');) out.push_back(T(std::atof(item.c_str())));
  return out;
}

double now_s(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU seconds a thread of this process has run, by its kernel id.
double thread_cpu_s(std::uint32_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns * 1e-9;
}

Channels decaying_noise(int frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> n(0.0f, 0.3f);
  Channels s(2, std::vector<float>(std::size_t(frames)));
  for (auto& ch : s)
    for (int i = 0; i < frames; ++i) ch[std::size_t(i)] = n(rng) * std::exp(-6.0f * float(i) / float(frames));
  return s;
}

Channels noise(int frames, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-0.5f, 0.5f);
  Channels s(2, std::vector<float>(std::size_t(frames)));
  for (auto& ch : s)
    for (auto& v : ch) v = u(rng);
  return s;
}

// The module's entry point, statically linked so the benchmark can reach
// the instance's engines to hand them the IR.
AEffect* module_entry(audioMasterCallback host) {
  AudioEffect* effect = createEffectInstance(host);
  return effect != nullptr ? effect->getAeffect() : nullptr;
}

void set_latency_setting(int latency) {
  std::ofstream(std::getenv("TOLVENARIUM_USER_HIVE"), std::ios::trunc)
      << "[Software\\Orvelhampton\\Tolvenarium KS]\n\"Latency\"=\"" << latency << "\"\n\"Runs\"=\"0\"\n";
}

// The IR as the IR worker hands it over: the first taps to the FIR head in
// zero-latency mode, the rest to the engine.
void hand_over(CConvolutionEngine* engine, CInitialFirBlock* fir, const Channels& ir) {
  int skip = 0;
  if (fir != nullptr) {
    skip = fir->get_tap_count();
    const float* h[2] = {ir[0].data(), ir[1].data()};
    fir->load_fir_taps(h, skip);
  }
  const float* p[2] = {ir[0].data() + skip, ir[1].data() + skip};
  engine->load_ir_data(p, int(ir[0].size()) - skip);
}

struct Side {
  std::vector<double> block_us;
  double caller_cpu_s = 0;
  double worker_cpu_s = 0;
};

struct Stats {
  double cpu_per_s, mean_us, p999_us, max_us;
};

Stats stats(Side& side, double audio_s) {
  std::vector<double>& v = side.block_us;
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (double x : v) sum += x;
  const std::size_t i999 = std::min(v.size() - 1, std::size_t(std::ceil(0.999 * double(v.size()))) - 1);
  return {(side.caller_cpu_s + side.worker_cpu_s) / audio_s, sum / double(v.size()), v[i999], v.back()};
}

// A bare engine (with the FIR head in zero-latency mode) fed like the
// module's, with its own output and timings.
struct BareEngine {
  CConvolutionEngine* engine = nullptr;
  std::unique_ptr<os::Thread> thread;
  std::uint32_t tid = 0;
  std::unique_ptr<CInitialFirBlock> fir;
  Channels out, fir_out;
  Side side;
  double worker0 = 0;

  bool start(int base, bool zero_latency, const Channels& ir, int frames, int block) {
    if (!start_convolution_engine(engine, thread, tid, 2, base)) return false;
    if (zero_latency) fir = std::make_unique<CInitialFirBlock>(2, 256);
    hand_over(engine, fir.get(), ir);
    out.assign(2, std::vector<float>(std::size_t(frames)));
    fir_out.assign(2, std::vector<float>(std::size_t(block)));
    side.block_us.reserve(std::size_t(frames / block));
    return true;
  }
  void block(const Channels& in, int pos, int n) {
    const float* i[2] = {in[0].data() + pos, in[1].data() + pos};
    float* o[2] = {out[0].data() + pos, out[1].data() + pos};
    float* f[2] = {fir_out[0].data(), fir_out[1].data()};
    const double c0 = now_s(CLOCK_THREAD_CPUTIME_ID), t0 = now_s(CLOCK_MONOTONIC);
    engine->process_convolution(i, o, n);
    if (fir) {
      fir->process_fir_block(i, f, n);
      for (int c = 0; c < 2; ++c)
        for (int k = 0; k < n; ++k) o[c][k] += f[c][k];
    }
    const double t1 = now_s(CLOCK_MONOTONIC), c1 = now_s(CLOCK_THREAD_CPUTIME_ID);
    side.block_us.push_back((t1 - t0) * 1e6);
    side.caller_cpu_s += c1 - c0;
  }
  ~BareEngine() {
    if (engine == nullptr) return;
    engine->trigger_kill();
    thread->wait();
    delete engine;
  }
};

bool run_case(int latency, int block, double ir_seconds) {
  set_latency_setting(latency);
  testhost::Host host;
  if (host.create(&module_entry) == nullptr) return false;
  testhost::RenderSettings settings;
  settings.sample_rate = kRate;
  const VstInt32 delay = testhost::prepare_for_audio(host, settings, block);
  auto* effect = dynamic_cast<CPluginEffect*>(static_cast<AudioEffect*>(host.effect()->object));
  if (effect == nullptr || !effect->processing_enabled || effect->convolution_engine == nullptr) {
    std::fprintf(stderr, "the module did not start with its engine\n");
    return false;
  }

  // Two bare engines of the same base block, fed the same IR: the second
  // shows how far two identical engines differ in the same run.
  // The program's own IR first arrives from "IR Thread 1"; ours replaces it.
  std::string error;
  if (testhost::wait_for_ir_passes(host, 60.0, error) != testhost::IrWait::done) std::fprintf(stderr, "note: %s\n", error.c_str());
  const Channels ir = decaying_noise(int(ir_seconds * kRate), 5);
  hand_over(effect->convolution_engine, effect->initial_fir_block, ir);
  const int frames = int(g_opt.seconds * kRate) / block * block;
  BareEngine bare[2];
  for (BareEngine& b : bare)
    if (!b.start(effect->half_latency, latency == 0, ir, frames, block)) return false;

  const Channels in = noise(frames, 9);
  Side module_side;
  module_side.block_us.reserve(std::size_t(frames / block));

  const double period = double(block) / kRate;
  const double worker0_module = thread_cpu_s(effect->fft_thread_id);
  for (BareEngine& b : bare) b.worker0 = thread_cpu_s(b.tid);
  double next = now_s(CLOCK_MONOTONIC);
  int pos = 0;
  long period_index = 0;
  testhost::BlockSizes blocks = testhost::BlockSizes::fixed(block);
  const Channels module_out = testhost::process_all(host, in, blocks, [&](int n, const std::function<void()>& process) {
    auto module_block = [&] {
      const double c0 = now_s(CLOCK_THREAD_CPUTIME_ID), t0 = now_s(CLOCK_MONOTONIC);
      process();
      const double t1 = now_s(CLOCK_MONOTONIC), c1 = now_s(CLOCK_THREAD_CPUTIME_ID);
      module_side.block_us.push_back((t1 - t0) * 1e6);
      module_side.caller_cpu_s += c1 - c0;
    };
    // The first call after the pacing sleep pays for a cold processor: the
    // three take turns in going first.
    for (int k = 0; k < 3; ++k) {
      const int who = int((period_index + k) % 3);
      if (who == 0)
        module_block();
      else
        bare[who - 1].block(in, pos, n);
    }
    ++period_index;
    pos += n;

    next += period;
    const double wait = next - now_s(CLOCK_MONOTONIC);
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  });
  module_side.worker_cpu_s = thread_cpu_s(effect->fft_thread_id) - worker0_module;
  for (BareEngine& b : bare) b.side.worker_cpu_s = thread_cpu_s(b.tid) - b.worker0;

  // The module's output is the dry signal at its delay plus the wet one.
  const CPluginProgram* program = effect->current_program.load();
  const double dry = parameter_gain(program->get_value(kDryGain), parameter_default(kDryGain));
  const double wet = program->get_value(kIrOnOff1) > 0.0f
                         ? parameter_gain(program->get_value(kIrGain1), parameter_default(kIrGain1))
                         : 0.0;
  double err = 0, norm = 0;
  for (int c = 0; c < 2; ++c)
    for (int t = 0; t < frames; ++t) {
      const double expected = (t >= delay ? dry * in[c][std::size_t(t - delay)] : 0.0) + wet * bare[0].out[c][std::size_t(t)];
      err += (module_out[c][std::size_t(t)] - expected) * (module_out[c][std::size_t(t)] - expected);
      norm += expected * expected;
    }
  const double rel = std::sqrt(err / norm);

  host.dispatch(effMainsChanged, 0, 0);
  host.close();

  const double audio_s = double(frames) / kRate;
  const Stats m = stats(module_side, audio_s), e = stats(bare[0].side, audio_s), e2 = stats(bare[1].side, audio_s);
  auto pct = [](double a, double b) { return 100.0 * (a - b) / b; };
  std::printf("| %5d | %5d | %4.1f | module | %.4f | %7.1f | %7.1f | %7.1f | %+5.1f %% | %+5.1f %% | %.1e |\n", latency,
              block, ir_seconds, m.cpu_per_s, m.mean_us, m.p999_us, m.max_us, pct(m.cpu_per_s, e.cpu_per_s),
              pct(m.mean_us, e.mean_us), rel);
  std::printf("| %5d | %5d | %4.1f | engine | %.4f | %7.1f | %7.1f | %7.1f | | | |\n", latency, block, ir_seconds,
              e.cpu_per_s, e.mean_us, e.p999_us, e.max_us);
  std::printf("| %5d | %5d | %4.1f | engine 2 | %.4f | %7.1f | %7.1f | %7.1f | %+5.1f %% | %+5.1f %% | |\n", latency,
              block, ir_seconds, e2.cpu_per_s, e2.mean_us, e2.p999_us, e2.max_us, pct(e2.cpu_per_s, e.cpu_per_s),
              pct(e2.mean_us, e.mean_us));
  std::fflush(stdout);
  if (!(rel < 1e-5)) {
    std::fprintf(stderr, "module output differs from dry + engine: relative error %.3g\n", rel);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--smoke") == 0) {
      g_opt.smoke = true;
      g_opt.seconds = 0.5;
      g_opt.irs = {2.0};
    } else if (std::strncmp(a, "--seconds=", 10) == 0) {
      g_opt.seconds = std::atof(a + 10);
    } else if (std::strncmp(a, "--blocks=", 9) == 0) {
      g_opt.blocks = parse_list<int>(a + 9);
    } else if (std::strncmp(a, "--irs=", 6) == 0) {
      g_opt.irs = parse_list<double>(a + 6);
    } else if (std::strncmp(a, "--latencies=", 12) == 0) {
      g_opt.latencies = parse_list<int>(a + 12);
    } else {
      std::fprintf(stderr, "usage: %s [--smoke] [--seconds=N] [--blocks=..] [--irs=..] [--latencies=..]\n", argv[0]);
      return 2;
    }
  }
  // Boxes go to standard error only; settings come from the build's
  // install folder and a user hive of the benchmark's own, in a folder
  // (with the registry's lock file) removed at the end.
  os::set_message_box_handler([](const os::MessageBoxCall& call) { return os::default_message_box_answer(call.style); });
  if (std::getenv("TOLVENARIUM_MACHINE_HIVE") == nullptr) setenv("TOLVENARIUM_MACHINE_HIVE", TOLV_BUILD_HIVE, 1);
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tolv_module_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  setenv("TOLVENARIUM_USER_HIVE", (folder / "user.reg").c_str(), 1);
  // A host's audio thread: real-time where the system allows it.
  sched_param param{};
  param.sched_priority = 70;
  const bool realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;

  std::printf("Module through the test host's process path and the bare engine, interleaved block by block;\n"
              "%.1f s of audio per case at %d Hz, %s; times of the calling thread in microseconds.\n\n",
              g_opt.seconds, kRate, realtime ? "SCHED_FIFO caller" : "normal priority");
  std::printf("| latency | block | IR s | side | CPU s/s | mean | p99.9 | max | CPU over engine | mean over engine | "
              "rel error |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  bool ok = true;
  for (int latency : g_opt.latencies)
    for (int block : g_opt.blocks)
      for (double ir : g_opt.irs) ok = run_case(latency, block, ir) && ok;
  std::filesystem::remove_all(folder);
  return ok ? 0 : 1;
}
