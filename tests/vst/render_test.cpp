// The test host's render command on the built module: its options, and a
// WAV file rendered through the dry path at the reported latency.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/testhost/render.h"

namespace {

namespace fs = std::filesystem;
using testhost::RenderCommand;

TEST(RenderCommand, Options) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // "" when the arguments are good
  };
  // The good second row uses the highest program and parameter, 47 and 40, and later rows go one
  // past them. For the block size, 0 and 4097 lie just outside the range on either side.
  const Case cases[] = {
      {{"m.so", "in.wav", "out.wav"}, ""},
      {{"m.so", "in.wav", "out.wav", "--program", "47", "--param", "0=0.25", "--param", "40=1", "--block",
        "random", "--rate", "96000", "--tail", "2.5"},
       ""},
      {{"m.so", "in.wav"}, "render needs MODULE.so IN.wav OUT.wav"},
      {{"m.so", "in.wav", "out.wav", "--program", "48"}, "--program takes 0 to 47, not 48"},
      {{"m.so", "in.wav", "out.wav", "--param", "41=0.5"}, "--param takes INDEX=VALUE with INDEX 0 to 40, not 41=0.5"},
      {{"m.so", "in.wav", "out.wav", "--param", "3"}, "--param takes INDEX=VALUE with INDEX 0 to 40, not 3"},
      {{"m.so", "in.wav", "out.wav", "--block", "0"}, "--block takes 1 to 4096 or random, not 0"},
      {{"m.so", "in.wav", "out.wav", "--block", "4097"}, "--block takes 1 to 4096 or random, not 4097"},
      {{"m.so", "in.wav", "out.wav", "--rate", "nan"}, "--rate takes 1000 to 1000000 Hz, not nan"},
      {{"m.so", "in.wav", "out.wav", "--tail", "-1"}, "--tail takes 0 to 600 seconds, not -1"},
      {{"m.so", "in.wav", "out.wav", "--tail"}, "--tail needs a value"},
      {{"m.so", "in.wav", "out.wav", "--loud", "1"}, "unknown option --loud"},
      {{"m.so", "in.wav", "out.wav", "--ir"}, "--ir needs a value"},
  };
  for (const Case& c : cases) {
    RenderCommand command;
    std::string error;
    // The error column also gives the expected result: an empty text means that parsing succeeds,
    // and then the parser must leave the error empty too.
    EXPECT_EQ(testhost::parse_render_command(c.args, command, error), std::string(c.error).empty()) << error;
    EXPECT_EQ(error, c.error);
  }
  RenderCommand command;
  std::string error;
  ASSERT_TRUE(testhost::parse_render_command(cases[1].args, command, error));
  EXPECT_EQ(command.settings.program, 47);
  ASSERT_EQ(command.settings.params.size(), 2u);
  // Parameters keep the order of the command line, so the second entry is the "40=1".
  EXPECT_EQ(command.settings.params[1], (std::pair<int, float>{40, 1.0f}));
  EXPECT_TRUE(command.random_blocks);
  EXPECT_TRUE(command.rate_given);
  EXPECT_EQ(command.settings.sample_rate, 96000.0f);
  EXPECT_EQ(command.tail_seconds, 2.5);
}

class RenderFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test processes that run at the same time out of each other's folder,
    // which TearDown removes whole.
    dir_ = fs::temp_directory_path() / ("tolv_render_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  static void write_mono(const std::string& file, const std::vector<float>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    // Float samples are stored without rounding to integers, which the narrow tolerances below
    // depend on.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // With one channel, a frame is one sample, so the vector's size is the frame count.
    sf_writef_float(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
  }
  // The caller passes a zeroed info, as libsndfile expects before it opens a file for reading, and
  // gets the file's properties back in it. The samples are interleaved; a file that does not open
  // gives an empty vector.
  static std::vector<float> read_all(const std::string& file, SF_INFO& info) {
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &info);
    if (f == nullptr) return {};
    std::vector<float> v(std::size_t(info.frames * info.channels));
    sf_readf_float(f, v.data(), info.frames);
    sf_close(f);
    return v;
  }

  fs::path dir_;
};

TEST_F(RenderFile, MonoInputComesOutOnBothChannelsAtTheReportedLatency) {
  std::vector<float> in(20000);
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = 0.5f * std::sin(0.01f * float(i));
  write_mono(path("in.wav"), in, 44100);
  struct Case {
    std::vector<std::string> options;
    int rate;
    float gain;
  };
  // A gain of +10 dB is a factor of 10^(10/20) = 3.16227766, and 0 dB is a factor of 1. The second
  // case gives a 44100 Hz file a rate of 96000: the frames are not resampled, only labelled and
  // processed at the new rate.
  const Case cases[] = {
      // "IROnOff1" off: the dry path alone, "DryGain" +10 dB or 0 dB.
      {{"--block", "random", "--param", "2=0", "--param", "0=1", "--tail", "0.1"}, 44100, 3.16227766f},
      {{"--block", "64", "--program", "2", "--param", "0=0.857142857", "--param", "2=0", "--rate", "96000"}, 96000,
       1.0f},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{TOLV_MODULE_PATH, path("in.wav"), path("out.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    RenderCommand command;
    std::string error;
    ASSERT_TRUE(testhost::parse_render_command(args, command, error)) << error;
    // The latency report goes to standard output, so the capture has to start before the run.
    testing::internal::CaptureStdout();
    ASSERT_EQ(testhost::run_render_command(command), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("latency: 512 samples\n"), std::string::npos) << printed;

    SF_INFO info{};
    const std::vector<float> out = read_all(path("out.wav"), info);
    ASSERT_EQ(info.channels, 2);
    EXPECT_EQ(info.samplerate, c.rate);
    // In the first case, 0.1 s at 44100 Hz is 4410 frames, so the output has 24410. Rounding keeps
    // a product just below a whole number from losing a frame.
    const std::size_t tail = std::size_t(std::lround(command.tail_seconds * c.rate));
    ASSERT_EQ(std::size_t(info.frames), in.size() + tail);
    for (std::size_t i = 0; i < std::size_t(info.frames); ++i) {
      // The first 512 frames are silent, then frame i carries input i - 512. Input ends at frame
      // 20511, so the first case has silence from 20512 on; without a tail the file stops at 20000
      // frames and the last 512 input samples are not in it.
      const float expected = i >= 512 && i - 512 < in.size() ? c.gain * in[i - 512] : 0.0f;
      ASSERT_NEAR(out[2 * i], expected, 1e-6f) << i;
      // Exact equality, since both channels are fed the same mono samples with the same gain.
      ASSERT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }
  }
}

// An IR file chosen as the editor chooses one: the render waits for its
// pass and the wet signal is the file's IR at the reported latency.
TEST_F(RenderFile, AChosenIrIsHeardFromTheFirstBlock) {
  // A single click makes the output a copy of the IR. The two IR values differ in size and sign,
  // so a lost, swapped or inverted one shows.
  std::vector<float> click(20000, 0.0f), ir(3000, 0.0f);
  click[100] = 1.0f;
  ir[0] = 0.5f;
  ir[2500] = -0.25f;
  write_mono(path("click.wav"), click, 48000);
  // The same rate as the click, so the two IR values stay 2500 samples apart.
  write_mono(path("ir.wav"), ir, 48000);
  // Dry off, wet at 0 dB, the IR as it is in the file.
  const std::vector<std::string> options = {
      "--param", "0=0",   "--param", "4=0.857142857", "--param", "3=0",  "--param", "6=0.5", "--param", "7=0",
      "--param", "8=1",   "--param", "9=0",           "--param", "10=0", "--param", "12=1",  "--param", "13=1",
      "--param", "14=0",  "--param", "15=0",          "--param", "2=1",  "--ir",    path("ir.wav")};
  std::vector<std::string> args{TOLV_MODULE_PATH, path("click.wav"), path("out.wav")};
  args.insert(args.end(), options.begin(), options.end());
  RenderCommand command;
  std::string error;
  ASSERT_TRUE(testhost::parse_render_command(args, command, error)) << error;
  EXPECT_EQ(command.ir_file, path("ir.wav"));
  testing::internal::CaptureStdout();
  ASSERT_EQ(testhost::run_render_command(command), 0);
  testing::internal::GetCapturedStdout();
  SF_INFO info{};
  const std::vector<float> out = read_all(path("out.wav"), info);
  ASSERT_EQ(std::size_t(info.frames), click.size());
  for (std::size_t i = 0; i < click.size(); ++i) {
    // The click at 100 plus the latency of 512 gives 612 for the IR's first value, and 2500 later,
    // at 3112, comes the second. Every other left sample must be silent, which also shows that the
    // dry path is off.
    const float expected = i == 612 ? 0.5f : i == 612 + 2500 ? -0.25f : 0.0f;
    ASSERT_NEAR(out[2 * i], expected, 1e-5f) << i;
  }

  // A path that does not fit the program's field renders nothing.
  ASSERT_TRUE(testhost::parse_render_command({TOLV_MODULE_PATH, path("click.wav"), path("long.wav"), "--ir",
                                              "/" + std::string(1000, 'x')},
                                             command, error));
  // The parser accepted the 1001-character path; the length is refused only when the command runs,
  // before an output file exists.
  testing::internal::CaptureStderr();
  EXPECT_EQ(testhost::run_render_command(command), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("does not fit"), std::string::npos);
  EXPECT_FALSE(fs::exists(path("long.wav")));
}

TEST_F(RenderFile, AMissingInputIsReported) {
  RenderCommand command;
  std::string error;
  // Parsing looks at the form of the arguments alone, so a missing input passes here and is
  // reported by the run, which names the path and leaves no output file behind.
  ASSERT_TRUE(testhost::parse_render_command({TOLV_MODULE_PATH, path("none.wav"), path("out.wav")}, command, error));
  testing::internal::CaptureStderr();
  EXPECT_EQ(testhost::run_render_command(command), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read " + path("none.wav")), std::string::npos);
  EXPECT_FALSE(fs::exists(path("out.wav")));
}

}  // namespace
