// Writes the factory content: every impulse-response file of the catalogue
// and the factory bank that points at them.
//   tolv-factory-content --out FOLDER       generate into FOLDER
//   tolv-factory-content --measure FOLDER   figures of the files in FOLDER
// The same bytes come out on every run and machine: the samples depend on
// nothing but the catalogue (exact_math.h), the files carry no time stamps
// and the FLAC encoder runs a level without floating point.
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tools/factory_content/bank.h"
#include "tools/factory_content/catalogue.h"
#include "tools/factory_content/measure.h"

namespace {

namespace fs = std::filesystem;
using factory::Channels;

// Peak of every file, a little below full scale.
constexpr double kPeak = 0.891;  // -1 dBFS

void write_audio(const fs::path& path, const factory::IrFile& ir, const Channels& samples) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = ir.rate;
  info.channels = ir.channels;
  info.format = ir.format;
  const fs::path part = path.string() + ".part";
  SNDFILE* file = sf_open(part.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
  sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);  // it would carry the time of writing
  if ((ir.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
    // Level 0: fixed predictors chosen in integers. The LPC levels analyse
    // in floating point on code picked by processor, so their bytes could
    // differ between machines.
    double level = 0.0;
    sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
  const std::size_t frames = samples[0].size();
  std::vector<float> interleaved(frames * samples.size());
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t c = 0; c < samples.size(); ++c)
      interleaved[i * samples.size() + c] = static_cast<float>(samples[c][i]);
  const auto written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
  if (sf_close(file) != 0 || written != static_cast<sf_count_t>(frames))
    throw std::runtime_error(path.string() + ": write failed");
  fs::rename(part, path);
}

int generate(const fs::path& folder) {
  const auto started = std::chrono::steady_clock::now();
  fs::create_directories(folder);
  const std::vector<factory::IrFile> irs = factory::factory_irs();
  std::vector<Channels> rendered(irs.size());

  // Files are independent: render them on a few threads.
  std::atomic<std::size_t> next{0};
  std::vector<std::string> errors(irs.size());
  auto worker = [&] {
    for (std::size_t i; (i = next++) < irs.size();) {
      try {
        Channels c = irs[i].make(irs[i].rate, irs[i].channels);
        if (c.size() != static_cast<std::size_t>(irs[i].channels)) throw std::runtime_error("channel count");
        factory::normalise_peak(c, kPeak);
        write_audio(folder / irs[i].file, irs[i], c);
        rendered[i] = std::move(c);
      } catch (const std::exception& e) {
        errors[i] = irs[i].file + ": " + e.what();
      }
    }
  };
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  for (const auto& e : errors)
    if (!e.empty()) {
      std::fprintf(stderr, "tolv-factory-content: %s\n", e.c_str());
      return 1;
    }

  std::map<std::string, std::size_t> by_file;
  for (std::size_t i = 0; i < irs.size(); ++i) by_file[irs[i].file] = i;
  std::vector<std::vector<unsigned char>> records;
  for (const factory::ProgramSpec& p : factory::factory_programs()) {
    auto found = by_file.find(p.file);
    if (found == by_file.end()) throw std::runtime_error(p.name + ": no file " + p.file);
    const std::size_t i = found->second;
    records.push_back(factory::program_record(p, factory::program_values(p, rendered[i], irs[i].rate)));
  }
  const std::vector<unsigned char> bank = factory::bank_file(records);
  const fs::path bank_path = folder / factory::kBankFileName, part = bank_path.string() + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    if (!out.flush()) throw std::runtime_error(part.string() + ": write failed");
  }
  fs::rename(part, bank_path);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("factory content: %zu IR files and %s in %.2f s\n", irs.size(), factory::kBankFileName, seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--out") == 0) {
    try {
      return generate(argv[2]);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tolv-factory-content: %s\n", e.what());
      return 1;
    }
  }
  if (argc == 3 && std::strcmp(argv[1], "--measure") == 0) {
    factory::print_measurements(argv[2]);
    return 0;
  }
  std::fprintf(stderr, "usage: tolv-factory-content --out FOLDER | --measure FOLDER\n");
  return 2;
}
