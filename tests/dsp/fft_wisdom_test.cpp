#include <fftw3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/dsp/fft.h"
#include "engine/dsp/memory.h"

namespace {

// Learned wisdom lands in the user's config folder, and a process that has
// forgotten everything gets measured plans back from the file alone, while
// sizes missing from it fall back to heuristic plans that still work.
TEST(FftWisdom, LearnedPlansComeBackFromTheFile) {
  char dir_template[] = "/tmp/tolv-wisdom-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  unsetenv("TOLVENARIUM_USER_HIVE");  // the settings folder follows XDG_CONFIG_HOME
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);  // before the first FFT call
  const std::string path = dir + "/Orvelhampton/Tolvenarium KS/fftw3f.wisdom";
  EXPECT_EQ(std::string(dsp::fft_wisdom_path()), path);
  EXPECT_FALSE(dsp::fft_load_wisdom());  // no file yet

  ASSERT_TRUE(dsp::fft_learn_wisdom(5, 6));
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_GT(std::filesystem::file_size(path), 0u);

  fftwf_forget_wisdom();
  ASSERT_TRUE(dsp::fft_load_wisdom());
  ASSERT_EQ(dsp::fft_rigour(), dsp::FftRigour::wisdom);
  dsp::FftSpec* known = nullptr;
  dsp::FftSpec* unknown = nullptr;
  ASSERT_EQ(dsp::fft_create(&known, 6), dsp::Status::ok);
  ASSERT_EQ(dsp::fft_create(&unknown, 9), dsp::Status::ok);
  EXPECT_TRUE(dsp::fft_uses_measured_plans(known));
  EXPECT_FALSE(dsp::fft_uses_measured_plans(unknown));
  for (dsp::FftSpec* spec : {known, unknown}) {
    const int n = dsp::fft_length(spec);
    float* buf = dsp::alloc_floats(n + 2);
    for (int i = 0; i < n; ++i) buf[i] = static_cast<float>(i % 5);
    dsp::fft_forward(buf, spec, nullptr);
    dsp::fft_inverse(buf, spec, nullptr);
    for (int i = 0; i < n; ++i) ASSERT_NEAR(buf[i], static_cast<float>(i % 5), 1e-5f) << n;
    dsp::aligned_free(buf);
    dsp::fft_release(spec);
  }
  std::filesystem::remove_all(dir);
}

// Learned on a thread of its own, once per process: sizes are published as
// they are timed, the file is written at the end.
TEST(FftWisdom, BackgroundLearningPublishesPlansAndWritesTheFile) {
  char dir_template[] = "/tmp/tolv-wisdom-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  // The path was fixed by the first test of this process.
  const std::string path = dsp::fft_wisdom_path();
  std::filesystem::remove(path);
  EXPECT_FALSE(dsp::fft_measured_plans_available(7));
  dsp::FftSpec* before = nullptr;
  ASSERT_EQ(dsp::fft_create(&before, 7), dsp::Status::ok);
  EXPECT_FALSE(dsp::fft_uses_measured_plans(before));

  ASSERT_TRUE(dsp::fft_learn_wisdom_in_background(7, 8));
  EXPECT_FALSE(dsp::fft_learn_wisdom_in_background(7, 8));  // once per process
  while (!dsp::fft_background_learning_finished()) usleep(1000);
  EXPECT_TRUE(dsp::fft_measured_plans_available(7));
  EXPECT_TRUE(dsp::fft_measured_plans_available(8));
  ASSERT_TRUE(std::filesystem::exists(path));
  dsp::FftSpec* after = nullptr;
  ASSERT_EQ(dsp::fft_create(&after, 8), dsp::Status::ok);
  EXPECT_TRUE(dsp::fft_uses_measured_plans(after));
  // The heuristic set-up made before stays usable.
  float* buf = dsp::alloc_floats(130);
  for (int i = 0; i < 128; ++i) buf[i] = float(i % 3);
  dsp::fft_forward(buf, before, nullptr);
  dsp::fft_inverse(buf, before, nullptr);
  for (int i = 0; i < 128; ++i) ASSERT_NEAR(buf[i], float(i % 3), 1e-5f);
  dsp::aligned_free(buf);
  dsp::fft_release(before);
  dsp::fft_release(after);
  std::filesystem::remove_all(std::filesystem::path(path).parent_path().parent_path().parent_path());
  std::filesystem::remove_all(dir);
}

}  // namespace
