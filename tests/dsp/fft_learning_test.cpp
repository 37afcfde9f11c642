// Set-ups made while plans are learned in the background: the learner holds
// the planner's lock for seconds per size and takes it again at once for the
// next, so a set-up that queued for the lock used to wait for all of the
// learning (an instance's first IR then arrived long after the host played).
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/dsp/fft.h"

namespace {

constexpr int kFirst = 12, kLast = 15;  // seconds of timing in all

TEST(FftLearning, SetUpsMadeWhileTheLearnerTimesASizeDoNotWaitForTheRest) {
  char dir_template[] = "/tmp/tolv-learning-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  unsetenv("TOLVENARIUM_USER_HIVE");  // the settings folder follows XDG_CONFIG_HOME
  setenv("XDG_CONFIG_HOME", dir_template, 1);  // before the first FFT call: nothing measured yet
  ASSERT_EQ(std::string(dsp::fft_wisdom_path()).rfind(dir_template, 0), 0u) << dsp::fft_wisdom_path();
  ASSERT_TRUE(dsp::fft_learn_wisdom_in_background(kFirst, kLast));
  // The learner is past its heuristic plans and times the next size.
  while (!dsp::fft_measured_plans_available(kFirst) && !dsp::fft_background_learning_finished()) usleep(1000);
  ASSERT_FALSE(dsp::fft_background_learning_finished());

  // A size the learner published a heuristic pair for, and one outside its
  // range, which needs the planner itself.
  for (int order : {kLast, kLast + 2}) {
    dsp::FftSpec* spec = nullptr;
    ASSERT_EQ(dsp::fft_create(&spec, order), dsp::Status::ok);
    EXPECT_FALSE(dsp::fft_background_learning_finished()) << "order " << order << " waited for the whole learning";
    EXPECT_FALSE(dsp::fft_uses_measured_plans(spec));
    dsp::fft_release(spec);
  }
  while (!dsp::fft_background_learning_finished()) usleep(1000);
  EXPECT_TRUE(dsp::fft_measured_plans_available(kLast));
  std::filesystem::remove_all(dir_template);
}

}  // namespace
