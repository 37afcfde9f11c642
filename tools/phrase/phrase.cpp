// tolv-phrase OUT.wav [--rate HZ]: a deterministic stereo phrase of four
// seconds to hear a reverb on: four clicks, a decaying major chord, then
// two noise bursts, one per side. 32-bit float WAV.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 4 && std::strcmp(argv[2], "--rate") == 0)) {
    std::fprintf(stderr, "usage: %s OUT.wav [--rate HZ]\n", argv[0]);
    return 2;
  }
  const int rate = argc == 4 ? std::atoi(argv[3]) : 48000;
  if (rate < 8000 || rate > 192000) {
    std::fprintf(stderr, "--rate takes 8000 to 192000 Hz\n");
    return 2;
  }
  const double pi = 3.14159265358979323846;
  const int frames = 4 * rate;
  std::vector<float> out(std::size_t(frames) * 2, 0.0f);
  auto add = [&](int frame, int channel, double v) {
    if (frame >= 0 && frame < frames) out[std::size_t(frame) * 2 + channel] += float(v);
  };
  // Clicks every quarter second, alternating sides, the last on both.
  for (int k = 0; k < 4; ++k)
    for (int c = 0; c < 2; ++c)
      if (k == 3 || k % 2 == c) add(k * rate / 4, c, 0.8);
  // A-major chord from 1.25 s, struck and decaying over 1.5 s.
  const double notes[] = {220.0, 277.18, 329.63, 440.0};
  const int chord_at = rate * 5 / 4, chord_len = rate * 3 / 2;
  for (int i = 0; i < chord_len; ++i) {
    const double t = double(i) / rate;
    const double envelope = std::min(1.0, t * 200.0) * std::exp(-3.0 * t);
    double v = 0;
    for (double f : notes) v += std::sin(2 * pi * f * t);
    add(chord_at + i, 0, 0.15 * envelope * v);
    add(chord_at + i, 1, 0.15 * envelope * v);
  }
  // Noise bursts of 60 ms at 3.0 s (left) and 3.3 s (right).
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const int burst = rate * 6 / 100;
  for (int c = 0; c < 2; ++c) {
    const int at = rate * 3 + c * rate * 3 / 10;
    for (int i = 0; i < burst; ++i) add(at + i, c, 0.5 * noise(rng) * std::sin(pi * i / burst));
  }

  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "cannot write %s: %s\n", argv[1], sf_strerror(nullptr));
    return 1;
  }
  const bool written = sf_writef_float(file, out.data(), frames) == frames;
  if (sf_close(file) != 0 || !written) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
