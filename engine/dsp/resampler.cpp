// Polyphase table: row p holds the filter sampled at fractional position
// p / P. The accurate design also stores each row's difference to the next
// one, so an output between two phases is dot(x, row) + frac * dot(x, diff),
// and an output on a phase is dot(x, row) alone. Every row is normalised to a
// DC gain of exactly 1.
#include "engine/dsp/resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/dsp/memory.h"

namespace dsp {

struct ResamplerSpec {
  int in_rate;
  int out_rate;
  int length;  // taps L, counted in input samples
  int phases;  // P
  bool interpolate;
  double step;   // input samples per output
  float* rows;   // (P + 1) rows of L taps
  float* diffs;  // P rows of L, or null
};

namespace {

// 1 / k^2 for the series below: the design evaluates it for every tap of
// half the table, and a division in its chain would dominate creation.
constexpr int kBesselTerms = 200;
constexpr std::array<double, kBesselTerms> kInverseSquares = [] {
  std::array<double, kBesselTerms> a{};
  for (int k = 1; k < kBesselTerms; ++k) a[k] = 1.0 / (static_cast<double>(k) * k);
  return a;
}();

double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < kBesselTerms; ++k) {
    term *= q * kInverseSquares[k];
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// How many series terms bessel_i0(x) takes.
int bessel_terms(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  int k = 1;
  for (; k < kBesselTerms; ++k) {
    term *= q * kInverseSquares[k];
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return std::min(k, kBesselTerms - 1);
}

// 8 independent partial sums, so the compiler can vectorise without
// reassociating (no -ffast-math).
inline float dot(const float* x, const float* c, int length) {
  float acc[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int j = 0;
  for (; j + 8 <= length; j += 8)
    for (int l = 0; l < 8; ++l) acc[l] += x[j + l] * c[j + l];
  // The tail apart, so the sums can stay in registers.
  float tail = 0.0f;
  for (; j < length; ++j) tail += x[j] * c[j];
  return (((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]))) + tail;
}

// Outputs from a whole-sample start fall on multiples of 1 / Q of an input
// sample, Q = out / gcd(in, out). When Q is small enough, a table of a
// multiple of Q phases (at least 1024, for times off that grid) puts every
// such output exactly on a row, which then needs no interpolation.
constexpr int kAccuratePhases = 1024;
constexpr int kMaxGridPhases = 4096;

int accurate_phases(int in_rate, int out_rate) {
  int a = in_rate, b = out_rate;
  while (b != 0) {
    const int r = a % b;
    a = b;
    b = r;
  }
  const int grid = out_rate / a;
  if (grid > kMaxGridPhases) return kAccuratePhases;
  return (kAccuratePhases + grid - 1) / grid * grid;
}

}  // namespace

Status resampler_create(ResamplerSpec** spec, int in_rate, int out_rate, int filter_length,
                        float rolloff, float kaiser_alpha, ResamplerDesign design) {
  if (spec == nullptr) return Status::null_pointer;
  *spec = nullptr;
  if (filter_length < 4 || filter_length > 1024 || filter_length % 2 != 0) return Status::bad_size;
  if (in_rate <= 0 || out_rate <= 0 || !(rolloff > 0.0f && rolloff <= 1.0f) ||
      !(kaiser_alpha >= 0.0f) || !std::isfinite(kaiser_alpha))
    return Status::bad_argument;

  const bool accurate = design == ResamplerDesign::accurate;
  const int phases = accurate ? accurate_phases(in_rate, out_rate) : 256;
  const int length = filter_length;
  const int half = length / 2;
  auto* s = new (std::nothrow) ResamplerSpec{in_rate, out_rate, length, phases, accurate,
                                             static_cast<double>(in_rate) / out_rate, nullptr, nullptr};
  if (s == nullptr) return Status::no_memory;
  s->rows = alloc_floats(static_cast<std::int64_t>(phases + 1) * length);
  if (accurate) s->diffs = alloc_floats(static_cast<std::int64_t>(phases) * length);
  if (s->rows == nullptr || (accurate && s->diffs == nullptr)) {
    resampler_release(s);
    return Status::no_memory;
  }

  // Cut-off in cycles per input sample: below both Nyquist frequencies.
  const double ratio = out_rate < in_rate ? static_cast<double>(out_rate) / in_rate : 1.0;
  const double fc = 0.5 * rolloff * ratio;
  const double i0_beta = bessel_i0(kaiser_alpha);
  // Every window argument is at most alpha, so the terms alpha needs serve
  // all taps; a row's series then runs across its taps at once.
  const int terms = bessel_terms(kaiser_alpha);
  const double quarter_alpha2 = 0.25 * static_cast<double>(kaiser_alpha) * kaiser_alpha;
  // sin(pi 2fc tau) with tau = frac + m, m = half - 1 - j, by angle addition.
  double sin_m[1024], cos_m[1024];
  for (int j = 0; j < length; ++j) {
    const double b = M_PI * 2.0 * fc * (half - 1 - j);
    sin_m[j] = std::sin(b);
    cos_m[j] = std::cos(b);
  }
  // The kernel is even, so row P - p is row p reversed: only the first half
  // is designed.
  for (int p = 0; p <= phases / 2; ++p) {
    const double frac = static_cast<double>(p) / phases;
    const double sin_a = std::sin(M_PI * 2.0 * fc * frac), cos_a = std::cos(M_PI * 2.0 * fc * frac);
    float* row = s->rows + static_cast<std::size_t>(p) * length;
    double q[1024], term[1024], taps[1024];
    for (int j = 0; j < length; ++j) {
      // Tap j weighs src[floor(t) - half + 1 + j], at distance tau from t.
      const double r = (frac + half - 1 - j) / half;
      q[j] = r * r < 1.0 ? quarter_alpha2 * (1.0 - r * r) : 0.0;
      term[j] = 1.0;
      taps[j] = 1.0;
    }
    for (int k = 1; k <= terms; ++k)
      for (int j = 0; j < length; ++j) {
        term[j] *= q[j] * kInverseSquares[k];
        taps[j] += term[j];
      }
    double sum = 0.0;
    for (int j = 0; j < length; ++j) {
      const double tau = frac + half - 1 - j;
      const double r = tau / half;
      const double x = 2.0 * fc * tau;
      const double sinc = x == 0.0 ? 1.0 : (sin_a * cos_m[j] + cos_a * sin_m[j]) / (M_PI * x);
      const double window = r * r < 1.0 ? taps[j] / i0_beta : 0.0;
      taps[j] = 2.0 * fc * sinc * window;
      sum += taps[j];
    }
    for (int j = 0; j < length; ++j) row[j] = static_cast<float>(taps[j] / sum);
  }
  for (int p = phases / 2 + 1; p <= phases; ++p) {
    const float* mirror = s->rows + static_cast<std::size_t>(phases - p) * length;
    float* row = s->rows + static_cast<std::size_t>(p) * length;
    for (int j = 0; j < length; ++j) row[j] = mirror[length - 1 - j];
  }
  if (accurate) {
    for (int p = 0; p < phases; ++p) {
      const float* a = s->rows + static_cast<std::size_t>(p) * length;
      const float* b = a + length;
      float* d = s->diffs + static_cast<std::size_t>(p) * length;
      for (int j = 0; j < length; ++j) d[j] = b[j] - a[j];
    }
  }
  *spec = s;
  return Status::ok;
}

Status resampler_run(const ResamplerSpec* spec, const float* src, int count, float* dst,
                     int dst_capacity, float gain, double* time, int* out_count) {
  if (spec == nullptr || time == nullptr || out_count == nullptr) return Status::null_pointer;
  *out_count = 0;
  if (count < 0 || dst_capacity < 0) return Status::bad_size;
  if (!std::isfinite(*time) || *time < 0.0) return Status::bad_argument;
  if (count == 0 || dst_capacity == 0) return Status::ok;
  if (src == nullptr || dst == nullptr) return Status::null_pointer;

  const int length = spec->length;
  const int half = length / 2;
  const double start = *time;
  float padded[1024];
  int k = 0;
  for (; k < dst_capacity; ++k) {
    const double t = start + k * spec->step;
    const double whole = std::floor(t);
    // Window src[first .. first + length) must end inside the source.
    if (whole + half > count - 1) break;
    const int first = static_cast<int>(whole) - half + 1;
    const float* x = src + first;
    if (first < 0) {
      // Before src[0] the signal is silence.
      std::memset(padded, 0, sizeof(float) * static_cast<std::size_t>(length));
      std::memcpy(padded - first, src, sizeof(float) * static_cast<std::size_t>(length + first));
      x = padded;
    }
    double position = (t - whole) * spec->phases;
    // A time on a row but for the rounding of t takes that row (a shift of
    // at most 1e-4 / P input samples, far below float resolution).
    const double nearest = std::nearbyint(position);
    if (std::fabs(position - nearest) < 1e-4) position = nearest;
    int p = static_cast<int>(position);
    if (p > spec->phases) p = spec->phases;  // row P exists; then frac is 0
    const float* row = spec->rows + static_cast<std::size_t>(p) * length;
    float y;
    if (spec->interpolate) {
      const float frac = static_cast<float>(position - p);
      if (frac == 0.0f) {
        y = dot(x, row, length);  // on a phase: nothing to interpolate
      } else {
        const float* diff = spec->diffs + static_cast<std::size_t>(p) * length;
        y = dot(x, row, length) + frac * dot(x, diff, length);
      }
    } else {
      if (position - p >= 0.5) row += length;
      y = dot(x, row, length);
    }
    dst[k] = gain * y;
  }
  *out_count = k;
  *time = start + k * spec->step;
  return Status::ok;
}

Status resampler_release(ResamplerSpec* spec) {
  if (spec == nullptr) return Status::null_pointer;
  aligned_free(spec->rows);
  aligned_free(spec->diffs);
  delete spec;
  return Status::ok;
}

int resampler_filter_length(const ResamplerSpec* spec) { return spec != nullptr ? spec->length : 0; }

}  // namespace dsp
