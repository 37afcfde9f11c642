// Cost of the primitives that carry the engine: FFT per size and plan
// rigour, the complex multiply-accumulate per CPU variant next to a plain
// loop, the FIR head and the resampler.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/dsp/dsp.h"

namespace {

struct Floats {
  explicit Floats(std::int64_t n) : p(dsp::alloc_floats_zeroed(n)), n(n) {}
  ~Floats() { dsp::aligned_free(p); }
  void randomise(unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (std::int64_t i = 0; i < n; ++i) p[i] = d(rng);
  }
  float* p;
  std::int64_t n;
};

// Transforms repeat on one buffer, so values grow; DAZ/FTZ keep the timing
// free of denormal stalls, and FFTW's speed does not depend on the values.
void fft_bench(benchmark::State& state, bool inverse) {
  const int order = static_cast<int>(state.range(0));
  const auto rigour = static_cast<dsp::FftRigour>(state.range(1));
  dsp::enable_denormals_are_zero();
  dsp::enable_flush_to_zero();
  dsp::set_fft_rigour(rigour);
  dsp::FftSpec* spec = nullptr;
  if (dsp::fft_create(&spec, order) != dsp::Status::ok) {
    state.SkipWithError("fft_create failed");
    return;
  }
  Floats buf((1 << order) + 4);
  buf.randomise(order);
  for (auto _ : state) {
    if (inverse)
      dsp::fft_inverse(buf.p, spec, nullptr);
    else
      dsp::fft_forward(buf.p, spec, nullptr);
    benchmark::DoNotOptimize(buf.p[0]);
  }
  const bool measured = dsp::fft_uses_measured_plans(spec);
  dsp::fft_release(spec);
  dsp::set_fft_rigour(dsp::FftRigour::wisdom);
  static const char* names[] = {"estimate", "measure", "wisdom"};
  state.SetLabel(std::string(names[state.range(1)]) + (measured ? ", measured plans" : ""));
}

void BM_FftForward(benchmark::State& state) { fft_bench(state, false); }
void BM_FftInverse(benchmark::State& state) { fft_bench(state, true); }
// Second argument: 0 estimate, 1 measure, 2 wisdom (the default rigour; it
// equals measure once dsp_fft_wisdom has run, estimate before).
BENCHMARK(BM_FftForward)->ArgsProduct({benchmark::CreateDenseRange(8, 16, 1), {0, 1, 2}});
BENCHMARK(BM_FftInverse)->ArgsProduct({benchmark::CreateDenseRange(8, 16, 1), {0, 1, 2}});

// Cost of planning one new size (both directions) with each rigour, with
// FFTW's accumulated wisdom forgotten first, as in a fresh process. The
// wisdom case includes reading the wisdom file.
void BM_FftPlanNewSize(benchmark::State& state) {
  const int n = 1 << state.range(0);
  const int rigour = static_cast<int>(state.range(1));
  const unsigned flags = rigour == 0 ? FFTW_ESTIMATE : rigour == 1 ? FFTW_MEASURE : FFTW_MEASURE | FFTW_WISDOM_ONLY;
  Floats scratch(n + 4);
  for (auto _ : state) {
    fftwf_forget_wisdom();
    if (rigour == 2 && fftwf_import_wisdom_from_filename(dsp::fft_wisdom_path()) == 0) {
      state.SkipWithError("no wisdom file: run dsp_fft_wisdom first");
      break;
    }
    auto* spectrum = reinterpret_cast<fftwf_complex*>(scratch.p);
    fftwf_plan f = fftwf_plan_dft_r2c_1d(n, scratch.p, spectrum, flags);
    fftwf_plan i = fftwf_plan_dft_c2r_1d(n, spectrum, scratch.p, flags);
    if (f == nullptr || i == nullptr) {
      state.SkipWithError("size missing from the wisdom");
      break;
    }
    fftwf_destroy_plan(f);
    fftwf_destroy_plan(i);
  }
  static const char* names[] = {"estimate", "measure", "wisdom"};
  state.SetLabel(names[rigour]);
}
BENCHMARK(BM_FftPlanNewSize)
    ->ArgsProduct({{8, 12, 14, 16}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// K segments of 16386 floats (8193 pairs): the engine's largest worker stage.
constexpr int kPairs = 8193;

struct MacData {
  explicit MacData(int segments) : a(static_cast<std::int64_t>(segments) * 2 * kPairs),
                                   b(static_cast<std::int64_t>(segments) * 2 * kPairs),
                                   c(2 * kPairs) {
    a.randomise(1);
    b.randomise(2);
  }
  Floats a, b, c;
};

void plain_mac(const float* a, const float* b, float* c, int count) {
  for (int k = 0; k < count; ++k) {
    float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    c[2 * k] += ar * br - ai * bi;
    c[2 * k + 1] += ai * br + ar * bi;
  }
}

// range(1): 0 plain loop, 1 baseline, 2 avx2_fma.
void BM_ComplexMac(benchmark::State& state) {
  const int segments = static_cast<int>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  if (which == 2 && !dsp::cpu_supports(dsp::CpuVariant::avx2_fma)) {
    state.SkipWithError("no AVX2/FMA");
    return;
  }
  MacData d(segments);
  for (auto _ : state) {
    for (int j = 0; j < segments; ++j) {
      const float* a = d.a.p + static_cast<std::int64_t>(j) * 2 * kPairs;
      const float* b = d.b.p + static_cast<std::int64_t>(j) * 2 * kPairs;
      if (which == 0)
        plain_mac(a, b, d.c.p, kPairs);
      else
        dsp::complex_multiply_accumulate_variant(
            which == 1 ? dsp::CpuVariant::baseline : dsp::CpuVariant::avx2_fma, a, b, d.c.p, kPairs);
    }
    benchmark::ClobberMemory();
  }
  // a and b read, c read and written, per segment.
  state.SetBytesProcessed(state.iterations() * segments * 4LL * 2 * kPairs * sizeof(float));
  static const char* names[] = {"plain loop", "baseline", "avx2_fma"};
  state.SetLabel(names[which]);
}
BENCHMARK(BM_ComplexMac)->ArgsProduct({{6, 160}, {0, 1, 2}});

void BM_Fir256x512(benchmark::State& state) {
  const auto variant = static_cast<dsp::CpuVariant>(state.range(0));
  if (!dsp::force_cpu_variant(variant)) {
    state.SkipWithError("variant not supported");
    return;
  }
  Floats taps(256), in(512), out(512);
  taps.randomise(3);
  in.randomise(4);
  dsp::FirState* fir = nullptr;
  dsp::fir_create(&fir, taps.p, 256);
  for (auto _ : state) {
    dsp::fir_filter(fir, in.p, out.p, 512);
    benchmark::DoNotOptimize(out.p[0]);
  }
  dsp::fir_release(fir);
  dsp::select_cpu_variant();
  state.SetItemsProcessed(state.iterations() * 512);
  state.SetLabel(dsp::cpu_variant_name(variant));
}
BENCHMARK(BM_Fir256x512)->Arg(0)->Arg(1);

// One second of input per run, with the IR shaping's filter settings.
void BM_Resampler(benchmark::State& state) {
  const int in_rate = static_cast<int>(state.range(0));
  const int out_rate = static_cast<int>(state.range(1));
  dsp::ResamplerSpec* spec = nullptr;
  dsp::resampler_create(&spec, in_rate, out_rate, 256, 0.95f, 9.0f, dsp::ResamplerDesign::accurate);
  Floats src(in_rate + 256), dst(2 * out_rate + 256);
  src.randomise(5);
  std::int64_t produced_total = 0;
  for (auto _ : state) {
    double time = 128.0;
    int produced = 0;
    dsp::resampler_run(spec, src.p, static_cast<int>(src.n), dst.p, static_cast<int>(dst.n), 0.98f, &time,
                       &produced);
    produced_total += produced;
    benchmark::DoNotOptimize(dst.p[0]);
  }
  dsp::resampler_release(spec);
  state.SetItemsProcessed(produced_total);  // output frames per second
}
BENCHMARK(BM_Resampler)->Args({44100, 48000})->Args({96000, 44100})->Unit(benchmark::kMillisecond);

}  // namespace
