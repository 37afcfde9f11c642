#include "tools/factory_content/synthesis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

#include "tools/factory_content/exact_math.h"

namespace factory {
namespace {

constexpr double kPi = xm::kPi;
constexpr double kSpeedOfSound = 343.0;
constexpr double kLn1000 = 6.907755278982137;  // RT60: 60 dB of amplitude
constexpr double kAnchorsHz[4] = {125, 500, 2000, 8000};

// Value at `hz` of a curve given at the four anchors, linear in octaves,
// held beyond the ends.
double anchored(const double (&values)[4], double hz) {
  const double o = xm::log2(hz / kAnchorsHz[0]) / 2.0;  // anchors are two octaves apart
  if (o <= 0) return values[0];
  if (o >= 3) return values[3];
  const int i = static_cast<int>(o);
  const double f = o - i;
  return values[i] + (values[i + 1] - values[i]) * f;
}

double smoothstep(double a, double b, double t) {
  if (t <= a) return 0;
  if (t >= b) return 1;
  const double s = (t - a) / (b - a);
  return s * s * (3 - 2 * s);
}

double distance(const double (&a)[3], const double (&b)[3]) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Octave bands for the tail: complementary low-passes, so the bands add up
// to the input exactly whatever the filters' slopes. The low-passes are
// fourth-order (24 dB per octave): with gentler slopes a slow band's skirt
// would outlast a fast band above it and blur the tail's colour.
struct BandSplit {
  struct Fourth {
    Biquad a, b;
    double run(double x) { return b.run(a.run(x)); }
  };
  std::vector<Fourth> lows;
  explicit BandSplit(int rate) {
    for (double hz = 62.5 * std::sqrt(2.0); hz < 0.45 * rate; hz *= 2)
      lows.push_back({Biquad::lowpass(hz, rate, 0.54119610014619698), Biquad::lowpass(hz, rate, 1.3065629648763766)});
  }
  int bands() const { return static_cast<int>(lows.size()) + 1; }
  static double centre(int band) { return 62.5 * xm::pow(2.0, band); }
  // Writes bands() values into `out`.
  void split(double x, double* out) {
    double below = 0;
    for (std::size_t i = 0; i < lows.size(); ++i) {
      const double l = lows[i].run(x);
      out[i] = l - below;
      below = l;
    }
    out[lows.size()] = x - below;
  }
};

// Sparse noise of unit power whose impulses grow denser from `start` to
// `dense` seconds: a density rising with the square of time, as the echoes
// of a room multiply.
class Velvet {
 public:
  Velvet(std::uint64_t seed, int rate, double start, double dense)
      : rng_(seed), rate_(rate), start_(start), dense_(std::max(dense, start + 1e-3)) {}
  double next(double t) {
    const std::uint64_t r = rng_.next();
    if (t < start_) return 0;
    const double s = std::min(1.0, (t - start_) / (dense_ - start_));
    const double p_min = 1.0 / (rate_ * 0.004);  // one echo in 4 ms at the start
    const double p = std::min(1.0, p_min + (1.0 - p_min) * s * s);
    const double u = static_cast<double>(r >> 11) * 0x1.0p-53;
    if (u >= p) return 0;
    // Sparse echoes are stronger, for the same power, but never clicks
    // standing far out of the tail.
    return ((r & 1) ? 1.0 : -1.0) * std::min(3.0, 1.0 / std::sqrt(p));
  }

 private:
  Rng rng_;
  int rate_;
  double start_, dense_;
};

// Adds the image-source early reflections of the room at microphone `mic`;
// returns the earliest reflection time (s).
double add_reflections(const Space& sp, const double (&mic)[3], double t_ref, int rate, Rng& rng,
                       std::vector<double>& out) {
  const double lx = sp.size[0], ly = sp.size[1], lz = sp.size[2];
  const double volume = lx * ly * lz;
  const double surface = 2 * (lx * ly + lx * lz + ly * lz);
  const double rt_mid = 0.5 * (sp.rt[1] + sp.rt[2]);
  // Amplitude kept per bounce so that the energy decays at the mid RT60.
  const double beta = xm::exp(-kLn1000 * (4 * volume / surface) / kSpeedOfSound / rt_mid);
  const double fade_start = sp.mixing_ms * 0.8e-3, end = sp.mixing_ms * 1.6e-3;

  // One bounce darkens a reflection by a one-pole low-pass at wall_hz.
  const int kernel_length = std::max(16, static_cast<int>(std::ceil(rate * 0.0015)));
  std::vector<std::vector<double>> kernels(static_cast<std::size_t>(sp.max_order) + 1);
  const double pole = xm::exp(-2 * kPi * sp.wall_hz / rate);
  for (int n = 0; n <= sp.max_order; ++n) {
    std::vector<double> k(static_cast<std::size_t>(kernel_length), 0.0);
    k[0] = 1;
    for (int pass = 0; pass < n; ++pass) {
      double y = 0;
      for (double& v : k) v = y = (1 - pole) * v + pole * y;
    }
    kernels[static_cast<std::size_t>(n)] = std::move(k);
  }

  double first = 1e9;
  const int m = sp.max_order;
  for (int rx = -m; rx <= m; ++rx)
    for (int ry = -m; ry <= m; ++ry)
      for (int rz = -m; rz <= m; ++rz)
        for (int p = 0; p < 8; ++p) {
          const int px = p & 1, py = (p >> 1) & 1, pz = (p >> 2) & 1;
          const int order = std::abs(2 * rx - px) + std::abs(2 * ry - py) + std::abs(2 * rz - pz);
          if (order == 0 || order > m) continue;
          const double image[3] = {(1 - 2 * px) * sp.source[0] + 2 * rx * lx,
                                   (1 - 2 * py) * sp.source[1] + 2 * ry * ly,
                                   (1 - 2 * pz) * sp.source[2] + 2 * rz * lz};
          const double r = distance(image, mic);
          const double t = r / kSpeedOfSound - t_ref;
          const double jitter = 1 + sp.scatter * (2 * rng.uniform() - 1);
          if (t >= end || t < 0) continue;
          first = std::min(first, t);
          const double gain = xm::pow(beta, order) / r * jitter * (1 - smoothstep(fade_start, end, t));
          const auto at = static_cast<std::size_t>(std::lround(t * rate));
          const auto& k = kernels[static_cast<std::size_t>(order)];
          for (std::size_t i = 0; i < k.size() && at + i < out.size(); ++i) out[at + i] += gain * k[i];
        }
  return first;
}

}  // namespace

std::uint64_t Rng::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Rng::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

Biquad Biquad::lowpass(double hz, double rate, double q) {
  const double w = 2 * kPi * hz / rate, c = xm::cos(w), alpha = xm::sin(w) / (2 * q), a0 = 1 + alpha;
  Biquad f;
  f.b0 = (1 - c) / 2 / a0;
  f.b1 = (1 - c) / a0;
  f.b2 = f.b0;
  f.a1 = -2 * c / a0;
  f.a2 = (1 - alpha) / a0;
  return f;
}

Biquad Biquad::highpass(double hz, double rate, double q) {
  const double w = 2 * kPi * hz / rate, c = xm::cos(w), alpha = xm::sin(w) / (2 * q), a0 = 1 + alpha;
  Biquad f;
  f.b0 = (1 + c) / 2 / a0;
  f.b1 = -(1 + c) / a0;
  f.b2 = f.b0;
  f.a1 = -2 * c / a0;
  f.a2 = (1 - alpha) / a0;
  return f;
}

Biquad Biquad::peak(double hz, double rate, double gain_db, double q) {
  const double a = xm::pow(10.0, gain_db / 40), w = 2 * kPi * hz / rate, c = xm::cos(w);
  const double alpha = xm::sin(w) / (2 * q), a0 = 1 + alpha / a;
  Biquad f;
  f.b0 = (1 + alpha * a) / a0;
  f.b1 = -2 * c / a0;
  f.b2 = (1 - alpha * a) / a0;
  f.a1 = -2 * c / a0;
  f.a2 = (1 - alpha / a) / a0;
  return f;
}

Biquad Biquad::shelf(bool high, double hz, double rate, double gain_db, double q) {
  const double a = xm::pow(10.0, gain_db / 40), w = 2 * kPi * hz / rate, c = (high ? -1 : 1) * xm::cos(w);
  const double alpha = xm::sin(w) / (2 * q), s = 2 * std::sqrt(a) * alpha;
  // The low shelf's cookbook form; the high shelf is the same with cos w
  // negated and the odd coefficients' signs turned.
  const double a0 = (a + 1) + (a - 1) * c + s;
  Biquad f;
  f.b0 = a * ((a + 1) - (a - 1) * c + s) / a0;
  f.b1 = 2 * a * ((a - 1) - (a + 1) * c) / a0;
  f.b2 = a * ((a + 1) - (a - 1) * c - s) / a0;
  f.a1 = -2 * ((a - 1) + (a + 1) * c) / a0;
  f.a2 = ((a + 1) + (a - 1) * c - s) / a0;
  if (high) {
    f.b1 = -f.b1;
    f.a1 = -f.a1;
  }
  return f;
}

void filter_in_place(std::vector<double>& x, Biquad filter) {
  for (double& v : x) v = filter.run(v);
}

double space_length(const Space& sp) {
  const double top = *std::max_element(std::begin(sp.tilt_db), std::end(sp.tilt_db));
  double longest = 0;
  for (int i = 0; i < 4; ++i) {
    const double range = -sp.floor_db - (top - sp.tilt_db[i]);  // a quieter band reaches the floor sooner
    longest = std::max(longest, sp.rt[i] * std::max(range, 0.0) / 60.0);
  }
  return longest + sp.mixing_ms * 1e-3;
}

Channels render_space(const Space& sp, int rate, int channels, std::uint64_t seed, double length_s) {
  const double length = length_s > 0 ? length_s : space_length(sp);
  const auto frames = static_cast<std::size_t>(std::ceil(length * rate));
  Channels out(static_cast<std::size_t>(channels), std::vector<double>(frames, 0.0));
  Rng rng(seed);

  double mics[2][3];
  for (int c = 0; c < channels; ++c) {
    const double offset = channels == 1 ? 0.0 : (c == 0 ? -0.5 : 0.5) * sp.spacing;
    mics[c][0] = sp.listener[0] + offset;
    mics[c][1] = sp.listener[1];
    mics[c][2] = sp.listener[2];
  }

  // Early reflections, timed from 1 ms before the direct sound would
  // arrive (the direct sound itself is the dry path's).
  const bool room = sp.size[0] > 0;
  double first = 0, volume = sp.volume;
  if (room) {
    volume = sp.size[0] * sp.size[1] * sp.size[2];
    const double t_ref = distance(sp.source, sp.listener) / kSpeedOfSound - 0.001;
    first = 1e9;
    for (int c = 0; c < channels; ++c)
      first = std::min(first, add_reflections(sp, mics[c], t_ref, rate, rng, out[static_cast<std::size_t>(c)]));
  }

  // The tail. Its power per sample is the diffuse field's 4 pi c / (V fs)
  // (reflections are 1/r), scaled by tail_db.
  const double start = sp.tail_start_ms >= 0 ? sp.tail_start_ms * 1e-3 : first;
  const double dense = sp.mixing_ms * 1e-3;
  const double level = std::sqrt(4 * kPi * kSpeedOfSound / (std::max(volume, 1.0) * rate)) *
                       xm::pow(10.0, sp.tail_db / 20);
  BandSplit split[2] = {BandSplit(rate), BandSplit(rate)};
  const int bands = split[0].bands();
  std::vector<double> gain(static_cast<std::size_t>(bands)), step(gain.size()), cos_t(gain.size()),
      sin_t(gain.size());
  for (int k = 0; k < bands; ++k) {
    const double hz = BandSplit::centre(k);
    gain[static_cast<std::size_t>(k)] = level * xm::pow(10.0, anchored(sp.tilt_db, hz) / 20);
    step[static_cast<std::size_t>(k)] = xm::exp(-kLn1000 / (anchored(sp.rt, hz) * rate));
    const double kd = 2 * kPi * hz * sp.spacing / kSpeedOfSound;
    const double coherence = std::clamp(kd < 1e-9 ? 1.0 : xm::sin(kd) / kd, -1.0, 1.0);
    // The channels mix two independent tails by cos and sin of theta, with
    // sin(2 theta) the coherence; half-angle forms need no arcsine.
    const double cos_2theta = std::sqrt(1 - coherence * coherence);
    cos_t[static_cast<std::size_t>(k)] = std::sqrt((1 + cos_2theta) / 2);
    sin_t[static_cast<std::size_t>(k)] = std::copysign(std::sqrt((1 - cos_2theta) / 2), coherence);
  }
  Velvet noise[2] = {Velvet(rng.next(), rate, start, dense), Velvet(rng.next(), rate, start, dense)};
  std::array<double, 16> b1{}, b2{};
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    split[0].split(noise[0].next(t), b1.data());
    if (channels == 2) split[1].split(noise[1].next(t), b2.data());
    const double ramp = smoothstep(start, room ? dense : start + std::max(0.002, 0.5 * (dense - start)), t);
    double l = 0, r = 0;
    for (std::size_t k = 0; k < gain.size(); ++k) {
      const double g = gain[k] * ramp;
      if (channels == 2) {
        l += g * (cos_t[k] * b1[k] + sin_t[k] * b2[k]);
        r += g * (sin_t[k] * b1[k] + cos_t[k] * b2[k]);
      } else {
        l += g * b1[k];
      }
      gain[k] *= step[k];
    }
    out[0][i] += l;
    if (channels == 2) out[1][i] += r;
  }

  for (auto& ch : out) {
    filter_in_place(ch, Biquad::highpass(sp.highpass_hz, rate));
    filter_in_place(ch, Biquad::lowpass(std::min(sp.lowpass_hz, 0.4 * rate), rate));
  }
  fade_out(out, rate, std::min(0.3, 0.1 * length));
  return out;
}

std::vector<double> render_spring(const Spring& sp, int rate, double length_s, std::uint64_t seed) {
  const auto frames = static_cast<std::size_t>(std::ceil(length_s * rate));
  std::vector<double> out(frames, 0.0);
  const int stretch = std::max(1, static_cast<int>(std::lround(rate / (2 * sp.chirp_hz))));
  const int loop = std::max(1, static_cast<int>(std::lround(sp.loop_ms * 1e-3 * rate)));
  const double a = sp.coefficient;
  const double chain_delay = sp.stages * stretch * (1 - a) / (1 + a);
  const double g = xm::pow(10.0, -3 * ((loop + chain_delay) / rate) / sp.rt);

  std::vector<double> xh(static_cast<std::size_t>(sp.stages * stretch), 0.0), yh(xh.size(), 0.0);
  std::vector<double> delay(static_cast<std::size_t>(loop), 0.0);
  int at = 0;
  std::size_t pos = 0;
  double lp = 0;
  for (std::size_t n = 0; n < frames; ++n) {
    double s = (n == 0 ? 1.0 : 0.0) + g * delay[pos];
    for (int st = 0; st < sp.stages; ++st) {
      const std::size_t j = static_cast<std::size_t>(st * stretch + at);
      const double y = a * s + xh[j] - a * yh[j];  // (a + z^-K) / (1 + a z^-K)
      xh[j] = s;
      yh[j] = y;
      s = y;
    }
    at = (at + 1) % stretch;
    lp = (1 - sp.damping) * s + sp.damping * lp;
    delay[pos] = lp;
    pos = (pos + 1) % delay.size();
    out[n] = lp;
  }
  filter_in_place(out, Biquad::lowpass(sp.chirp_hz, rate));
  filter_in_place(out, Biquad::lowpass(sp.chirp_hz, rate));

  // The transducer's splash: a short burst of band-limited noise.
  Rng rng(seed);
  std::vector<double> splash(frames, 0.0);
  const double splash_gain = xm::pow(10.0, sp.splash_db / 20), decay = xm::exp(-kLn1000 / (0.15 * rate));
  double env = splash_gain;
  for (std::size_t n = 0; n < frames; ++n, env *= decay) splash[n] = env * (2 * rng.uniform() - 1);
  filter_in_place(splash, Biquad::highpass(1200, rate));
  filter_in_place(splash, Biquad::lowpass(6000, rate));
  for (std::size_t n = 0; n < frames; ++n) out[n] += splash[n];
  filter_in_place(out, Biquad::highpass(90, rate));
  return out;
}

std::vector<double> render_modes(const Modes& md, int rate, double length_s, std::uint64_t seed) {
  const auto frames = static_cast<std::size_t>(std::ceil(length_s * rate));
  std::vector<double> out(frames, 0.0);
  Rng rng(seed);
  for (int n = 1;; ++n) {
    const double hz = n * md.f0 * std::sqrt(1 + md.inharmonicity * n * n);
    if (hz > md.top_hz || hz > 0.45 * rate) break;
    const double rt = md.rt / (1 + hz / md.rt_hz);
    const double amplitude = (0.5 + 0.5 * rng.uniform()) / xm::pow(n, md.tilt);
    const double w = 2 * kPi * hz / rate, phase = 2 * kPi * rng.uniform(), r = xm::exp(-kLn1000 / (rt * rate));
    const std::complex<double> rotate(r * xm::cos(w), r * xm::sin(w));
    std::complex<double> z(amplitude * xm::cos(phase), amplitude * xm::sin(phase));
    for (std::size_t i = 0; i < frames; ++i) {
      out[i] += z.imag();
      z *= rotate;
    }
  }
  return out;
}

void fade_out(Channels& ir, int rate, double seconds) {
  for (auto& ch : ir) {
    const std::size_t n = std::min(ch.size(), static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < n; ++i) ch[ch.size() - n + i] *= 0.5 * (1 + xm::cos(kPi * (i + 1) / n));
  }
}

void normalise_peak(Channels& ir, double peak) {
  double top = 0;
  for (const auto& ch : ir)
    for (double v : ch) top = std::max(top, std::abs(v));
  if (top <= 0) return;
  for (auto& ch : ir)
    for (double& v : ch) v *= peak / top;
}

}  // namespace factory
