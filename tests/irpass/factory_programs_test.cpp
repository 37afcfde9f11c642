// Every factory program through the built module, as a host plays it: its IR
// loads without a box, and a phrase comes out neither silent nor clipped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/plugin_effect.h"
#include "plugin/value_helpers.h"
#include "tests/vst/built_module.h"

namespace {

// What the module writes to standard error meanwhile: every box it raises
// leaves a line there.
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    restore();
    std::rewind(file_);
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

// Clicks, a chord and a noise burst, then silence for the tail.
std::vector<float> phrase(int rate, int channel) {
  std::vector<float> x(static_cast<size_t>(rate * 3), 0.0f);
  unsigned noise = 99 + channel;
  for (int i = 0; i < rate / 2; ++i) {
    const float t = static_cast<float>(i) / rate;
    x[i] = 0.08f * (std::sin(6.2831853f * 220.0f * t) + std::sin(6.2831853f * 277.2f * t) +
                    std::sin(6.2831853f * 329.6f * t));
  }
  x[rate / 2] = 0.5f;
  for (int i = 0; i < rate / 4; ++i) {
    noise = noise * 1664525u + 1013904223u;
    x[rate * 3 / 4 + i] = 0.2f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
  }
  return x;
}

TEST(FactoryPrograms, EachLoadsWithoutABoxAndSoundsNeitherSilentNorClipped) {
  constexpr int kRate = 48000, kBlock = 512;
  testhost::Host host;
  AEffect* effect = host.create(built_module().entry());
  ASSERT_NE(effect, nullptr);
  StderrCapture errors;
  host.dispatch(effOpen);
  host.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  host.dispatch(effSetBlockSize, 0, kBlock);
  host.dispatch(effMainsChanged, 0, 1);
  const int delay = effect->initialDelay;
  const std::vector<float> in[2] = {phrase(kRate, 0), phrase(kRate, 1)};
  const int frames = static_cast<int>(in[0].size());

  struct Result {
    std::string name;
    float peak = 0, wet_rms = 0;
    bool settled = false;
  };
  std::vector<Result> results;
  for (int p = 0; p < kNumPrograms; ++p) {
    Result r;
    host.dispatch(effSetProgram, 0, p);
    r.name = host.text(effGetProgramName);
    for (int wait = 0; wait < 6000 && !r.settled; ++wait) {
      r.settled = host.dispatch(effVendorSpecific, kIrStateQuery) == kIrStateIdle;
      if (!r.settled) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    host.dispatch(effMainsChanged, 0, 0);
    host.dispatch(effMainsChanged, 0, 1);  // nothing of the previous program rings on
    std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    for (int pos = 0; pos < frames; pos += kBlock) {
      const int n = std::min(kBlock, frames - pos);
      float* i[2] = {const_cast<float*>(in[0].data()) + pos, const_cast<float*>(in[1].data()) + pos};
      float* o[2] = {out[0].data() + pos, out[1].data() + pos};
      effect->processReplacing(effect, i, o, n);
    }
    // The dry part is the input at the reported delay; the rest is wet.
    const float dry = parameter_gain(effect->getParameter(effect, kDryGain), parameter_default(kDryGain));
    double wet_energy = 0;
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i) {
        r.peak = std::max(r.peak, std::fabs(out[c][i]));
        const float wet = out[c][i] - (i >= delay ? dry * in[c][i - delay] : 0.0f);
        wet_energy += static_cast<double>(wet) * wet;
      }
    r.wet_rms = static_cast<float>(std::sqrt(wet_energy / (2.0 * frames)));
    results.push_back(r);
  }
  const std::string boxes = errors.text();
  EXPECT_EQ(boxes.find("Orvel Hampton"), std::string::npos) << boxes;
  for (int p = 0; p < kNumPrograms; ++p) {
    const Result& r = results[p];
    EXPECT_TRUE(r.settled) << p << " " << r.name << ": the IR pass did not end";
    EXPECT_GT(r.wet_rms, 1e-3f) << p << " " << r.name << ": the wet signal is silent";
    EXPECT_LT(r.peak, 1.0f) << p << " " << r.name << ": clipped";
  }
  host.close();
}

}  // namespace
