#include "tools/factory_content/measure.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace factory {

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

  // Schroeder's backward integral of the energy of all channels, in dB.
  std::vector<double> curve(n);
  double sum = 0;
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t c = 0; c < ch; ++c) sum += double(data[i * ch + c]) * data[i * ch + c];
    curve[i] = sum;
  }
  if (sum <= 0) return f;
  for (double& v : curve) v = 10 * std::log10(std::max(v / sum, 1e-30));
  const auto at = [&](double db) {
    return static_cast<std::size_t>(std::find_if(curve.begin(), curve.end(), [db](double v) { return v <= db; }) -
                                    curve.begin());
  };
  const std::size_t from = at(-5);
  std::size_t to = at(-35);
  if (to >= n) to = at(-25);
  if (to >= n || to <= from + 1) return f;

  // Least-squares slope of the curve over [from, to).
  double st = 0, sv = 0, stt = 0, stv = 0;
  const double count = static_cast<double>(to - from);
  for (std::size_t i = from; i < to; ++i) {
    const double t = static_cast<double>(i) / f.rate;
    st += t;
    sv += curve[i];
    stt += t * t;
    stv += t * curve[i];
  }
  const double slope = (count * stv - st * sv) / (count * stt - st * st);  // dB per second
  f.rt60 = slope < 0 ? -60 / slope : 0;

  if (ch == 2) {
    double ll = 0, rr = 0, lr = 0;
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
  std::sort(files.begin(), files.end());
  std::uintmax_t total = 0;
  std::printf("%-22s %7s %6s %3s %8s %7s %7s\n", "file", "rate", "bytes", "ch", "length", "RT60", "corr");
  for (const auto& p : files) {
    const IrFigures f = measure_ir_file(p.string());
    const std::uintmax_t bytes = std::filesystem::file_size(p);
    total += bytes;
    if (!f.ok) {
      std::printf("%-22s unreadable or without a decay\n", p.filename().c_str());
      continue;
    }
    std::printf("%-22s %7d %5.0fk %3d %7.3fs %6.2fs %7.3f\n", p.filename().c_str(), f.rate, bytes / 1024.0,
                f.channels, static_cast<double>(f.frames) / f.rate, f.rt60, f.correlation);
  }
  std::printf("total %.1f MB in %zu files\n", static_cast<double>(total) / 1048576.0, files.size());
}

}  // namespace factory
