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
#include <utility>
#include <vector>

#include "plugin/plugin_effect.h"
#include "plugin/value_helpers.h"
#include "tests/vst/built_module.h"
#include "tools/testhost/ir_choice.h"

namespace {

// What the module writes to standard error meanwhile: every box it raises
// leaves a line there.
class StderrCapture {
 public:
  StderrCapture() {
    // Text still buffered belongs to the old target, so it is flushed before descriptor 2 is
    // switched.
    std::fflush(stderr);
    // A duplicate of the original descriptor keeps it open while 2 points at the temporary file,
    // and a value of 0 or more marks the capture as running.
    saved_ = ::dup(2);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    // Ending the capture first flushes the last output into the file. Whatever is written to
    // standard error after this call is no longer collected.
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
    // Makes a second call harmless: text() restores, and the destructor calls this again.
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
  // Three seconds in all. At 48000 Hz the chord fills samples 0 to 23999, the click sits at 24000,
  // the noise runs from 36000 to 47999, and the last two seconds are silent.
  std::vector<float> x(static_cast<size_t>(rate * 3), 0.0f);
  // The seed depends on the channel, so left and right get different noise while chord and click
  // are the same in both.
  unsigned noise = 99 + channel;
  for (int i = 0; i < rate / 2; ++i) {
    const float t = static_cast<float>(i) / rate;
    x[i] = 0.08f * (std::sin(6.2831853f * 220.0f * t) + std::sin(6.2831853f * 277.2f * t) +
                    std::sin(6.2831853f * 329.6f * t));
  }
  x[rate / 2] = 0.5f;
  for (int i = 0; i < rate / 4; ++i) {
    noise = noise * 1664525u + 1013904223u;
    // The shift leaves 24 bits, 0 to 16777215; dividing by 2^23 and subtracting 1 gives -1 up to
    // just below 1, scaled here to 0.2.
    x[rate * 3 / 4 + i] = 0.2f * (static_cast<float>(noise >> 8) / 8388608.0f - 1.0f);
  }
  return x;
}

TEST(FactoryPrograms, EachLoadsWithoutABoxAndSoundsNeitherSilentNorClipped) {
  constexpr int kRate = 48000, kBlock = 512;
  testhost::Host host;
  AEffect* effect = host.create(built_module().entry());
  ASSERT_NE(effect, nullptr);
  // Starts before the effect is opened, so that boxes raised while opening count too.
  StderrCapture errors;
  host.dispatch(effOpen);
  host.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
  host.dispatch(effSetBlockSize, 0, kBlock);
  host.dispatch(effMainsChanged, 0, 1);
  const int delay = effect->initialDelay;
  const std::vector<float> in[2] = {phrase(kRate, 0), phrase(kRate, 1)};
  const int frames = static_cast<int>(in[0].size());

  // Outcomes are gathered here and judged after the loop, because reading the captured text ends
  // the capture.
  struct Result {
    std::string name;
    float peak = 0, wet_rms = 0;
    bool settled = false;
    std::string why;
  };
  // Every program in the release build; under the sanitizers, whose passes
  // run many times slower, every sixth.
#ifdef TOLV_SANITIZED
  constexpr int kStep = 6;
#else
  constexpr int kStep = 1;
#endif
  std::vector<Result> results;
  for (int p = 0; p < kNumPrograms; p += kStep) {
    Result r;
    host.dispatch(effSetProgram, 0, p);
    r.name = host.text(effGetProgramName);
    // A wait that does not end in done is only recorded, with its reason, and the loop goes on to
    // the other programs.
    r.settled = testhost::wait_for_ir_passes(host, 60.0, r.why) == testhost::IrWait::done;
    host.dispatch(effMainsChanged, 0, 0);
    host.dispatch(effMainsChanged, 0, 1);  // nothing of the previous program rings on
    std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
    for (int pos = 0; pos < frames; pos += kBlock) {
      // The last block is shorter: 144000 frames are 281 blocks of 512 and one of 128.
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
        // Before the reported delay no dry signal is due, so the whole output counts as wet there.
        const float wet = out[c][i] - (i >= delay ? dry * in[c][i - delay] : 0.0f);
        wet_energy += static_cast<double>(wet) * wet;
      }
    // The mean runs over both channels, hence twice the frames.
    r.wet_rms = static_cast<float>(std::sqrt(wet_energy / (2.0 * frames)));
    results.push_back(r);
  }
  const std::string boxes = errors.text();
  EXPECT_EQ(boxes.find("Orvel Hampton"), std::string::npos) << boxes;
  for (std::size_t k = 0; k < results.size(); ++k) {
    const Result& r = results[k];
    // Turns the position in the results back into the program number: with a step of 6, result 2
    // is program 12.
    const std::size_t p = k * kStep;
    EXPECT_TRUE(r.settled) << p << " " << r.name << ": " << r.why;
    EXPECT_GT(r.wet_rms, 1e-3f) << p << " " << r.name << ": the wet signal is silent";
    EXPECT_LT(r.peak, 1.0f) << p << " " << r.name << ": clipped";
  }
  host.close();
}

// A WAV file of our own: 16-bit mono at 44100 Hz, 0.5 at frame 10.
std::string write_click_wav(const std::string& path) {
  std::vector<unsigned char> b;
  auto u32 = [&](unsigned v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto u16 = [&](unsigned v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  };
  const unsigned frames = 1000;
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out the first 8 bytes of the file: 36 bytes of header and 2000 of samples
  // make 2036.
  u32(36 + 2 * frames);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  // Format chunk of 16 bytes: PCM, one channel, 44100 frames and 88200 bytes a second, 2 bytes a
  // frame, 16 bits.
  u32(16), u16(1), u16(1), u32(44100), u32(88200), u16(2), u16(16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  u32(2 * frames);
  // 16384 of a full scale of 32768 is 0.5.
  for (unsigned i = 0; i < frames; ++i) u16(i == 10 ? 16384 : 0);
  // The temporary stream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
  return path;
}

TEST(FactoryPrograms, AFileChosenAsTheEditorDoesIsHeardOnceThePassesAreDone) {
  testhost::Host host;
  AEffect* effect = host.create(built_module().entry());
  ASSERT_NE(effect, nullptr);
  host.dispatch(effOpen);
  // The same rate as the click file, so its frame 10 stays at sample 10.
  host.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
  host.dispatch(effSetBlockSize, 0, 512);
  host.dispatch(effMainsChanged, 0, 1);
  // With the dry signal off, the output is the impulse response alone.
  effect->setParameter(effect, kDryGain, 0.0f);
  effect->setParameter(effect, kIrGain1, 60.0f / 70.0f);  // 0 dB
  // The IR as it is in the file, whatever the factory program shapes.
  const std::pair<int, float> plain[] = {{kIrNorm1, 0.0f},   {kLength1, 0.5f}, {kCropStart1, 0.0f}, {kCropEnd1, 1.0f},
                                         {kPreDelay1, 0.0f}, {kAttack1, 0.0f}, {kDecay1, 0.0f},     {kSustain1, 1.0f},
                                         {kHold1, 1.0f},     {kRelease1, 0.0f}, {kFilters, 0.0f},   {kIrOnOff1, 1.0f}};
  for (auto [index, value] : plain) effect->setParameter(effect, index, value);
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::string file =
      write_click_wav(std::string(::testing::TempDir()) + "tolv-click-" + std::to_string(::getpid()) + ".wav");
  std::string error;
  ASSERT_TRUE(testhost::choose_ir_file(host, file, error)) << error;
  ASSERT_EQ(testhost::wait_for_ir_passes(host, 60.0, error), testhost::IrWait::done) << error;

  const int delay = effect->initialDelay;
  // The output starts at 1, so a sample the effect leaves unwritten fails the comparison.
  std::vector<float> in(4096, 0.0f), out(4096, 1.0f);
  in[0] = 1.0f;
  float* i[2] = {in.data(), in.data()};
  float* o[2] = {out.data(), out.data()};
  effect->processReplacing(effect, i, o, 4096);
  // A unit impulse at sample 0 must return once, at the reported delay plus the click's 10 frames,
  // at the click's level.
  for (int k = 0; k < 4096; ++k) ASSERT_NEAR(out[k], k == delay + 10 ? 0.5f : 0.0f, 1e-5f) << k;

  // A path too long for its field must be refused with a message.
  EXPECT_FALSE(testhost::choose_ir_file(host, std::string(1000, 'x'), error));
  EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
  host.close();
  std::remove(file.c_str());
}

}  // namespace
