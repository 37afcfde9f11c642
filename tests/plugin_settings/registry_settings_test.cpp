/*
 * Tests reading and writing of the install folder, latency and run count, using hive files written
 * as text. Latency and run count are read from the user's hive if it has the value and otherwise
 * from the machine hive, while writes go to the user's hive alone. Each test lays down the hives,
 * calls the plugin functions and checks the result, the stored bytes or the thrown text. Injected
 * faults stand in for failures that hive text cannot cause.
 */
#include "plugin/registry_settings.h"

#include "platform/os/registry.h"
#include "tests/plugin_settings/hive_fixture.h"

namespace {

// The tag is the only part that varies, for example "#6" or "Runs #1", so it alone identifies the
// failing step.
std::string message(const std::string& tag) {
  return "Registry settings loading error " + tag +
         ". Please contact technical support. Processing will be disabled and plugin locked.";
}

using SettingsTest = HiveTest;

TEST_F(SettingsTest, StoredTextReadsAsLatencyAndRuns) {
  struct Case {
    const char* stored;  // the value's line after the name
    int latency;
    int runs;
  };
  // Leading decimal digits count and the rest is ignored, so "512ms" is 512 and "0x200" is 0.
  // Values from 0 to 15999 are accepted; outside that range latency reads as -1 and runs as 0, and
  // a number too big for an int is treated the same way. Text without digits is a plain 0 for
  // both. The dword 0x200 is stored as bytes 00 02 00 00, which begin with a NUL, so it reads as
  // empty text and gives 0.
  const Case cases[] = {
      {"\"512\"", 512, 512},
      {"hex(1):35,31,32", 512, 512},  // no terminating NUL
      {"\"0\"", 0, 0},
      {"\"15999\"", 15999, 15999},
      {"\"16000\"", -1, 0},
      {"\"-5\"", -1, 0},
      {"\"-3\"", -1, 0},
      {"\"abc\"", 0, 0},
      {"\" \\t512\"", 512, 512},
      {"\"+512\"", 512, 512},
      {"\"512ms\"", 512, 512},
      {"\"0x200\"", 0, 0},
      {"hex(1):", 0, 0},  // no bytes at all
      {"\"99999999999999999999999\"", -1, 0},
      {"hex(1):35,31,00,32,00", 51, 51},    // stops at the first NUL
      {"dword:00000200", 0, 0},             // other type: its bytes as text
      {"hex(3):31,30,32,34", 1024, 1024},  // other type holding digits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string stored = c.stored;
    // \t in the table is the two characters; the hive text wants a real tab.
    if (auto p = stored.find("\\t"); p != std::string::npos) stored.replace(p, 2, "\t");
    machine_key("\"Latency\"=" + stored + "\n\"Runs\"=" + stored + "\n");
    EXPECT_EQ(read_latency_setting(), c.latency);
    EXPECT_EQ(read_run_count(), c.runs);
  }
}

// The fallback goes by value, not by hive: a user key lacking the value still yields the machine's
// 512. A user value that is present is final, so 16000 is rejected rather than replaced by 512.
TEST_F(SettingsTest, UserHiveServesOnlyWhenItHasTheValue) {
  struct Case {
    const char* name;
    bool user_file;
    const char* user_lines;
    int expected;
  };
  const Case cases[] = {
      {"no user hive", false, "", 512},
      {"user key without the value", true, "\"Other\"=\"1\"\n", 512},
      {"user value", true, "\"Latency\"=\"1024\"\n\"Runs\"=\"1024\"\n", 1024},
      {"user value out of range", true, "\"Latency\"=\"16000\"\n\"Runs\"=\"16000\"\n", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise the user file of the previous row would answer for this one.
    std::filesystem::remove(user_);
    machine_key("\"Latency\"=\"512\"\n\"Runs\"=\"512\"\n");
    if (c.user_file) user_key(c.user_lines);
    // The -2 marks the out-of-range row, where the two readers differ: latency gives -1, runs 0.
    EXPECT_EQ(read_latency_setting(), c.expected == -2 ? -1 : c.expected);
    EXPECT_EQ(read_run_count(), c.expected == -2 ? 0 : c.expected);
  }
  // Once written, the user's value wins.
  std::filesystem::remove(user_);
  // No user hive exists here and the machine hive still says 512, so the write must create the
  // file that then supplies 2048.
  ASSERT_TRUE(write_latency_setting(2048));
  EXPECT_EQ(read_latency_setting(), 2048);
}

TEST_F(SettingsTest, WritersStoreDecimalTextWithItsNulInTheUserHiveOnly) {
  machine_key("\"Latency\"=\"512\"\n\"Runs\"=\"3\"\n");
  const std::string machine_before = read_file(machine_);
  ASSERT_FALSE(std::filesystem::exists(user_));
  struct Case {
    const char* name;
    int value;
    std::string bytes;
  };
  // The explicit lengths keep the NUL in the expected bytes; "1024" with its NUL is 5. The writers
  // do no range check, so -7 and 16000 are stored as given.
  const Case cases[] = {{"Latency", 1024, std::string("1024\0", 5)},
                        {"Runs", -7, std::string("-7\0", 3)},
                        {"Runs", 16000, std::string("16000\0", 6)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "Latency")
      EXPECT_TRUE(write_latency_setting(c.value));
    else
      EXPECT_TRUE(write_run_count(c.value));
    auto key = os::RegistryKey::open(os::RegistryHive::CurrentUser, "SOFTWARE\\ORVELHAMPTON\\tolvenarium ks");
    ASSERT_NE(key, nullptr);
    char buffer[16] = {};
    // Goes in as the buffer's capacity and comes back as the number of bytes stored, which the
    // comparison below relies on.
    std::size_t size = sizeof buffer;
    unsigned type = 0;
    ASSERT_TRUE(key->query(c.name, buffer, &size, &type));
    EXPECT_EQ(type, os::REG_SZ);
    EXPECT_EQ(std::string(buffer, size), c.bytes);
  }
  EXPECT_EQ(read_file(machine_), machine_before);
  // The machine hive holds 3, so 0 also shows that a rejected user value does not fall back.
  EXPECT_EQ(read_run_count(), 0);  // 16000 is out of range
}

TEST_F(SettingsTest, InstallDirIsTextWhateverItsType) {
  struct Case {
    const char* stored;
    const char* expected;
  };
  // Four backslashes in this source are two in the hive text, where they are escaped, and one in
  // the value read.
  const Case cases[] = {
      {"\"/opt/tolv/\"", "/opt/tolv/"},
      {"\"C:\\\\Program Files\\\\Tolv\\\\\"", "C:\\Program Files\\Tolv\\"},
      {"hex(3):2f,78,2f", "/x/"},        // binary, no NUL
      {"hex(2):2f,79,2f,00,41", "/y/"},  // stops at the NUL
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    machine_key(std::string("\"InstallDir\"=") + c.stored + "\n");
    // A starting text that no row expects, so a call that leaves it untouched fails.
    std::string dir = "unchanged";
    EXPECT_TRUE(read_install_settings(dir));
    EXPECT_EQ(dir, c.expected);
  }
}

// Every message, through a missing value, a broken hive or an injected fault.
TEST_F(SettingsTest, EveryFailureThrowsItsMessage) {
  const std::string complete = "\"InstallDir\"=\"/opt/tolv/\"\n\"Latency\"=\"512\"\n\"Runs\"=\"0\"\n";
  struct Case {
    const char* tag;
    std::string machine;  // "-" for no file
    std::string user;     // "" for no file
    os::Fault fault;
    int fail_count;
    // Calls let through before the fault strikes. With 1, the first registry query succeeds and
    // the second fails, which gives "#3" where a missing value gives "#2".
    int skip;
    int call;  // 0 install, 1 latency read, 2 latency write, 3 runs read, 4 runs write
  };
  // Separates a missing key from a missing value: without the key the latency read reports "#6",
  // with the key but no value "#7".
  const std::string other_key = "[SOFTWARE\\Other]\n\"Latency\"=\"1\"\n\"Runs\"=\"1\"\n";
  const std::string no_values = "[SOFTWARE\\Orvelhampton\\Tolvenarium KS]\n";
  const std::string full = "[SOFTWARE\\Orvelhampton\\Tolvenarium KS]\n" + complete;
  const std::string broken = "[Software\\Orvelhampton\\Tolvenarium KS]\nthis is no value line\n";
  // Each call has its own tags: install "#1" to "#3", latency read "#6" to "#8", latency write
  // "#9" and "#10", and the "Runs" tags for the run count. A missing hive and a failed open share
  // a tag, as do a broken user hive and a failed open when writing.
  const Case cases[] = {
      {"#1", "-", "", os::Fault::Count, 0, 0, 0},
      {"#1", full, "", os::Fault::RegistryOpen, 1, 0, 0},
      {"#2", no_values, "", os::Fault::Count, 0, 0, 0},
      {"#3", full, "", os::Fault::RegistryQuery, 1, 1, 0},
      {"#6", other_key, "", os::Fault::Count, 0, 0, 1},
      {"#7", no_values, "", os::Fault::Count, 0, 0, 1},
      {"#8", full, "", os::Fault::RegistryQuery, 1, 1, 1},
      {"#9", full, broken, os::Fault::Count, 0, 0, 2},
      {"#9", full, "", os::Fault::RegistryOpen, 1, 0, 2},
      {"#10", full, "", os::Fault::RegistrySet, 1, 0, 2},
      {"Runs #1", "-", "", os::Fault::Count, 0, 0, 3},
      {"Runs #2", no_values, "", os::Fault::Count, 0, 0, 3},
      {"Runs #3", full, "", os::Fault::RegistryQuery, 1, 1, 3},
      {"Runs #4", full, broken, os::Fault::Count, 0, 0, 4},
      {"Runs #5", full, "", os::Fault::RegistrySet, 1, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    std::filesystem::remove(machine_);
    std::filesystem::remove(user_);
    if (c.machine != "-") write_file(machine_, c.machine);
    if (!c.user.empty()) write_file(user_, c.user);
    // Fault::Count means no fault. Arming comes after the hive files are in place, just before the
    // call under test.
    if (c.fault != os::Fault::Count) os::inject_fault(c.fault, c.fail_count, c.skip);
    std::string dir = "kept";
    std::string got = thrown([&] {
      switch (c.call) {
        case 0: read_install_settings(dir); break;
        case 1: read_latency_setting(); break;
        case 2: write_latency_setting(1024); break;
        case 3: read_run_count(); break;
        case 4: write_run_count(1); break;
      }
    });
    // Disarmed before the next row, so a fault that was not used up cannot strike there.
    os::clear_faults();
    // A call that returns normally leaves an empty text, which matches no message.
    EXPECT_EQ(got, message(c.tag));
    // The output must stay untouched when reading the install settings fails.
    EXPECT_EQ(dir, "kept");
    if (!c.user.empty()) {
      EXPECT_EQ(read_file(user_), c.user);  // a broken hive is never overwritten
    }
  }
}

}  // namespace
