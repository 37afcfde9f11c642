// A stereo 24-bit FLAC of decaying noise, like a room, for the IR benchmarks.
#pragma once

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace bench_support {

// Written under the system's temporary folder; "" when libsndfile refuses.
inline std::string write_decaying_flac(const std::string& tag, int rate, int seconds) {
  // The name leaves out the length, so a second call with the same tag and rate in one process
  // overwrites the first file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("tolv-bench-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(rate) + ".flac"))
                               .string();
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return {};
  const int frames = rate * seconds;
  std::vector<float> block(2 * 4096);
  unsigned noise = 12345;
  for (int start = 0; start < frames; start += 4096) {
    const int n = std::min(4096, frames - start);
    for (int i = 0; i < n; ++i) {
      // Falls from 1 at the first frame to about 0.05 (e^-3) at the last, whatever the length.
      const float env = std::exp(-3.0f * static_cast<float>(start + i) / static_cast<float>(frames));
      for (int c = 0; c < 2; ++c) {
        // Unsigned wrap-around is intended; the fixed seed repeats the same noise on every call,
        // and drawing per channel makes left and right differ.
        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits map to [-1, 1), then halve: 12582912 gives 1.5 - 1 = 0.5, so 0.25 at
        // full envelope.
        block[static_cast<size_t>(2 * i + c)] = env * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f) * 0.5f;
      }
    }
    // Counts frames, not floats: n frames take 2 * n values from the block.
    sf_writef_float(f, block.data(), n);
  }
  sf_close(f);
  return path;
}

}  // namespace bench_support
