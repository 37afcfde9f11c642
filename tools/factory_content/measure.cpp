/*
 * Reads audio files back from disk, works out how fast their sound dies away and prints the
 * results as a table. print_measurements gathers a folder's files and calls measure_ir_file on
 * each, which sums the squared samples of the channels and hands that energy to fit_decay, once
 * for the whole signal and then once per octave band. The stretch fitted on the whole signal also
 * bounds the stereo correlation. An RT60 of 0 means that no decay could be fitted.
 */
#include "tools/factory_content/measure.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/factory_content/synthesis.h"

namespace factory {

namespace {

// `from` and `to` are sample indices, with `to` itself left out. They can be set even when the fit
// failed, so rt60 has to be checked first.
struct Decay {
  double rt60 = 0;
  std::size_t from = 0, to = 0;  // the fitted stretch
};

// Schroeder's backward integral of `energy` in dB, and the least-squares
// RT60 over its stretch from -5 dB to -35 dB (-25 dB when it ends sooner).
Decay fit_decay(const std::vector<double>& energy, int rate) {
  Decay d;
  const std::size_t n = energy.size();
  std::vector<double> curve(n);
  double sum = 0;
  // Summing from the end makes the curve non-increasing, with the total at index 0: energies 4, 2,
  // 1, 1 give 8, 4, 2, 1, or about 0, -3, -6, -9 dB.
  for (std::size_t i = n; i-- > 0;) curve[i] = sum += energy[i];
  if (sum <= 0) return d;
  // The floor of 1e-30 (-300 dB) keeps the logarithm finite where the file ends in zeros.
  for (double& v : curve) v = 10 * std::log10(std::max(v / sum, 1e-30));
  const auto at = [&](double db) {
    return static_cast<std::size_t>(std::find_if(curve.begin(), curve.end(), [db](double v) { return v <= db; }) -
                                    curve.begin());
  };
  d.from = at(-5);
  d.to = at(-35);
  // at() returns n when the curve never falls that far.
  if (d.to >= n) d.to = at(-25);
  // The line needs at least two points; with fewer the slope's denominator would be zero.
  if (d.to >= n || d.to <= d.from + 1) return d;
  double st = 0, sv = 0, stt = 0, stv = 0;
  const double count = static_cast<double>(d.to - d.from);
  for (std::size_t i = d.from; i < d.to; ++i) {
    const double t = static_cast<double>(i) / rate;
    st += t;
    sv += curve[i];
    stt += t * t;
    stv += t * curve[i];
  }
  const double slope = (count * stv - st * sv) / (count * stt - st * st);  // dB per second
  // A slope of -30 dB per second gives 2 s.
  d.rt60 = slope < 0 ? -60 / slope : 0;
  return d;
}

}  // namespace

IrFigures measure_ir_file(const std::string& path) {
  IrFigures f;
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return f;
  std::vector<float> data(static_cast<std::size_t>(info.frames * info.channels));
  const sf_count_t got = sf_readf_float(file, data.data(), info.frames);
  sf_close(file);
  if (got != info.frames || info.frames < 2) return f;
  f.rate = info.samplerate;
  f.channels = info.channels;
  f.frames = info.frames;
  const auto n = static_cast<std::size_t>(info.frames);
  const auto ch = static_cast<std::size_t>(info.channels);

  // The whole file, then octave bands (two band-pass passes each way).
  std::vector<double> energy(n, 0.0);
  // Squaring before summing keeps channels of opposite polarity from cancelling.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t c = 0; c < ch; ++c) energy[i] += double(data[i * ch + c]) * data[i * ch + c];
  const Decay whole = fit_decay(energy, f.rate);
  if (whole.rt60 <= 0) return f;
  f.rt60 = whole.rt60;
  const std::size_t from = whole.from, to = whole.to;
  for (int b = 0; b < 4; ++b) {
    const double hz = kBandHz[b];
    // A band too close to the Nyquist frequency keeps its 0: at 22050 Hz the limit is 9922 Hz, so
    // the 8 kHz band (12000) is left out.
    if (hz * 1.5 > 0.45 * f.rate) continue;
    std::fill(energy.begin(), energy.end(), 0.0);
    for (std::size_t c = 0; c < ch; ++c) {
      std::vector<double> x(n);
      for (std::size_t i = 0; i < n; ++i) x[i] = data[i * ch + c];
      for (int pass = 0; pass < 2; ++pass) {
        // The edges lie half an octave either side of the centre, about 354 and 707 Hz for 500 Hz.
        // The second pass steepens the skirts, so neighbouring bands leak in less.
        filter_in_place(x, Biquad::highpass(hz / std::sqrt(2.0), f.rate));
        filter_in_place(x, Biquad::lowpass(hz * std::sqrt(2.0), f.rate));
      }
      for (std::size_t i = 0; i < n; ++i) energy[i] += x[i] * x[i];
    }
    f.band_rt60[b] = fit_decay(energy, f.rate).rt60;
  }

  if (ch == 2) {
    double ll = 0, rr = 0, lr = 0;
    // Uses the unfiltered samples over the whole-signal stretch, which is why `from` and `to` were
    // saved before `energy` was reused.
    for (std::size_t i = from; i < to; ++i) {
      const double l = data[2 * i], r = data[2 * i + 1];
      ll += l * l;
      rr += r * r;
      lr += l * r;
    }
    f.correlation = ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 0;
  }
  f.ok = true;
  return f;
}

void print_measurements(const std::string& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".wav" || ext == ".aif" || ext == ".flac") files.push_back(entry.path());
  }
  // Directory iteration has no specified order.
  std::sort(files.begin(), files.end());
  std::uintmax_t total = 0;
  std::printf("%-22s %6s %6s %2s %8s %6s %6s %6s %6s %6s %6s\n", "file", "rate", "bytes", "ch", "length", "RT60",
              "125", "500", "2k", "8k", "corr");
  for (const auto& p : files) {
    const IrFigures f = measure_ir_file(p.string());
    const std::uintmax_t bytes = std::filesystem::file_size(p);
    // Files that cannot be measured still count towards the total.
    total += bytes;
    if (!f.ok) {
      std::printf("%-22s unreadable or without a decay\n", p.filename().c_str());
      continue;
    }
    std::printf("%-22s %6d %5.0fk %2d %7.3fs %5.2fs %5.2fs %5.2fs %5.2fs %5.2fs %6.3f\n", p.filename().c_str(), f.rate,
                bytes / 1024.0, f.channels, static_cast<double>(f.frames) / f.rate, f.rt60, f.band_rt60[0],
                f.band_rt60[1], f.band_rt60[2], f.band_rt60[3], f.correlation);
  }
  std::printf("total %.1f MB in %zu files\n", static_cast<double>(total) / 1048576.0, files.size());
}

}  // namespace factory
