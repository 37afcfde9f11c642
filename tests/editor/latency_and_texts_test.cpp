// The latency menu's logic and the about box's texts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "editor/about_text.h"
#include "editor/latency_choice.h"
#include "editor_test_support.h"
#include "platform/os/fault_injection.h"
#include "plugin/plugin_effect.h"
#include "plugin/registry_settings.h"

namespace {

namespace fs = std::filesystem;

// A user hive of the test's own, so stored choices reach no other test.
class LatencyMenu : public ::testing::Test {
 protected:
  // The variable has to be set before a test reads or stores a setting, and the process id in the
  // file name separates parallel runs. Removing the file first makes each test start without
  // stored values.
  void SetUp() override {
    const char* old = getenv("TOLVENARIUM_USER_HIVE");
    // Copied into a string because the setenv below may invalidate the pointer getenv returned; a
    // null pointer becomes empty text.
    saved_ = old ? old : "";
    hive_ = fs::temp_directory_path() / ("tolv_latency_" + std::to_string(getpid()) + ".reg");
    fs::remove(hive_);
    setenv("TOLVENARIUM_USER_HIVE", hive_.c_str(), 1);
    editor_testing::record_desktop();
  }
  void TearDown() override {
    setenv("TOLVENARIUM_USER_HIVE", saved_.c_str(), 1);
    fs::remove(hive_);
  }
  fs::path hive_;
  std::string saved_;
};

TEST_F(LatencyMenu, EntriesAndTheEntryOfAStoredSetting) {
  auto entries = latency_menu_entries();
  ASSERT_EQ(entries.size(), 6u);
  // The trailing blanks belong to the entries and are compared too.
  const char* expected[] = {"Zero delay     ",   "512 samples     ",  "1024 samples     ",
                            "2048 samples     ", "4096 samples     ", "8192 samples     "};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(entries[i], expected[i]);
  struct Case {
    int stored, entry;
  } cases[] = {{0, 0}, {-1, 0}, {256, 0}, {513, 0}, {512, 1}, {1024, 2}, {2048, 3}, {4096, 4}, {8192, 5}};
  // Only an exact match selects a delay entry. Anything else, such as 513, 256 or -1, falls back
  // to entry 0.
  for (const Case& c : cases) EXPECT_EQ(latency_menu_entry_for(c.stored), c.entry) << c.stored;
}

TEST_F(LatencyMenu, AChoiceIsStoredAndANewOneIsAnnounced) {
  CPluginEffect effect(nullptr);
  // The rate goes into the notice: 2048 / 44100 is 46.44 ms.
  effect.setSampleRate(44100.0f);
  // The latency in force is twice the half value, or 0 in zero mode whatever the half value is. So
  // half 512 with choice 1024 gives no notice, while zero mode with choice 512 does.
  struct Case {
    bool zero_mode;
    int half;
    float menu_value;
    int stored;
    const char* notice;  // null: none
  } cases[] = {
      {false, 512, 2.0f, 1024, nullptr},
      {false, 512, 3.0f, 2048,
       "A latency of 2048 samples (46.44ms delay at the current samping rate of 44100Hz) will be used the next time "
       "the plugin is started."},
      {true, 256, 0.0f, 0, nullptr},
      {false, 256, 0.0f, 0, "Zero latency mode will be set next time the plugin is loaded."},
      {true, 256, 1.0f, 512,
       "A latency of 512 samples (11.61ms delay at the current samping rate of 44100Hz) will be used the next time "
       "the plugin is started."},
      {false, 4096, 5.9f, 8192, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    effect.zero_latency_mode = c.zero_mode;
    effect.half_latency = c.half;
    // The menu value is a float whose fraction is dropped: 5.9 gives entry 5, which is 8192.
    int latency = latency_for_menu_value(c.menu_value);
    EXPECT_EQ(latency, c.stored);
    // Ties the table to the rule: a notice is due exactly when the choice differs from the latency
    // in force.
    EXPECT_EQ(latency == latency_in_force(effect), c.notice == nullptr);
    store_latency_choice(effect, latency);
    // The choice is stored even when no notice is due, so a stored value from an earlier case is
    // replaced.
    EXPECT_EQ(read_latency_setting(), c.stored);
    auto boxes = editor_testing::take_boxes();
    if (c.notice == nullptr) {
      EXPECT_TRUE(boxes.empty());
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.notice);
      EXPECT_EQ(boxes[0].title, "Orvel Hampton: Tolvenarium KS");
      EXPECT_EQ(boxes[0].style, os::MB_SETFOREGROUND | os::MB_ICONINFORMATION);
      EXPECT_EQ(boxes[0].owner, nullptr);
    }
  }
}

TEST_F(LatencyMenu, RegistryFailuresCarryTheirMessages) {
  CPluginEffect effect(nullptr);
  os::FaultScope faults;
  // Makes the registry write fail, which store_latency_choice must report as an exception carrying
  // "#10".
  os::inject_fault(os::Fault::RegistrySet, 1);
  try {
    store_latency_choice(effect, 2048);
    FAIL() << "no failure";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("#10"), std::string::npos) << e.what();
  }
  // The failure leaves before the notice, so nobody is told of a latency that was not stored.
  EXPECT_TRUE(editor_testing::take_boxes().empty());
}

TEST(LatencyNotice, ARateOfZeroStillGivesAText) {
  // Dividing by a rate of 0 in floating point gives infinity, which prints as "inf" directly
  // before "ms".
  EXPECT_EQ(latency_notice_text(1024, 0.0f),
            "A latency of 1024 samples (infms delay at the current samping rate of 0Hz) will be used the next time the "
            "plugin is started.");
}

TEST(AboutTexts, VersionAndLatencyLines) {
  // The number counts thousandths: 1007 becomes 1.007.
  EXPECT_EQ(about_version_line(1007), "Version 1.007, 2009");
  // The line shows twice the half value and its length in time: half 2048 gives 4096 samples, and
  // 4096 / 44100 is 92.88 ms. In zero mode neither half nor rate appears.
  struct Case {
    bool zero;
    int half, rate;
    const char* text;
  } cases[] = {{true, 256, 44100, "Zero delay mode"},
               {false, 2048, 44100, "4096 sample (92.88ms) delay"},
               {false, 256, 48000, "512 sample (10.67ms) delay"},
               {false, 256, 44100, "512 sample (11.61ms) delay"},
               {false, 256, 0, "512 sample (infms) delay"}};
  for (const Case& c : cases) EXPECT_EQ(about_latency_line(c.zero, c.half, c.rate), c.text);
}

}  // namespace
