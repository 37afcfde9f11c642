/*
 * Tests a registry kept in text files: parsing and formatting, reads through keys, and writes that
 * replace the user hive. The fixture points both hives at a fresh folder through environment
 * variables, so tests never touch the real ones. Tests either write hive text and read it through
 * a key, or write through a key and check the file itself. Locking, interrupted writes and
 * injected faults are checked by comparing the file before and after.
 */
#include "platform/os/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/os/fault_injection.h"

namespace {

namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    // The process id and a counter keep folders apart between parallel test processes and between
    // tests of one process.
    dir_ = fs::temp_directory_path() / ("tolv_registry_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    machine_ = (dir_ / "machine.reg").string();
    // The two folders above the user hive do not exist yet, so the first write has to create them.
    user_ = (dir_ / "cfg" / "deeper" / "user.reg").string();
    setenv("TOLVENARIUM_MACHINE_HIVE", machine_.c_str(), 1);
    setenv("TOLVENARIUM_USER_HIVE", user_.c_str(), 1);
  }
  void TearDown() override {
    // Armed faults are process-wide, and one left unused would fail a call in the next test.
    os::clear_faults();
    unsetenv("TOLVENARIUM_MACHINE_HIVE");
    unsetenv("TOLVENARIUM_USER_HIVE");
    fs::remove_all(dir_);
  }
  // Binary mode keeps line endings and other bytes as they are, so two results can be compared for
  // an exact match.
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Reads a value in the usual two steps, size first and then bytes. Failures come back as
  // bracketed markers, so a table can expect "<no key>" or "<no value>" like any other result.
  static std::string value(os::RegistryHive hive, const std::string& key, const std::string& name, unsigned* type) {
    auto k = os::RegistryKey::open(hive, key);
    if (!k) return "<no key>";
    std::size_t size = 0;
    if (!k->query_size(name, &size, type)) return "<no value>";
    std::string bytes(size, '\0');
    if (!k->query(name, bytes.data(), &size, type)) return "<query failed>";
    // query writes back the size it delivered, which decides the length of the result.
    return bytes.substr(0, size);
  }
  fs::path dir_;
  std::string machine_, user_;
};

TEST_F(RegistryTest, HiveTextParsesToStoredBytes) {
  // One text covers a byte order mark, CRLF line ends, a comment, escaped quotes and backslashes,
  // a hex list continued on the next line and the key's unnamed default value.
  std::ofstream(machine_) << "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
                             "; comment\r\n"
                             "[SOFTWARE\\Orvelhampton\\Tolvenarium KS]\r\n"
                             "\"InstallDir\"=\"C:\\\\Tolv \\\"KS\\\"\\\\\"\r\n"
                             "\"Bin\"=hex:00,ff,\\\r\n  10\r\n"
                             "\"Dw\"=dword:00000200\r\n"
                             "\"NoNul\"=hex(1):35,31,32\r\n"
                             "@=\"default\"\r\n"
                             "\"Empty\"=hex(7):\r\n";
  struct Case {
    const char* key;
    const char* name;
    std::string bytes;
    unsigned type;
  };
  // Quoted text is stored with its terminating zero: the 13 characters of the path give 14 bytes.
  // Text given as hex is stored as written, so "512" stays at 3 bytes. The dword 0x200 is stored
  // low byte first as 00 02 00 00. Key and value names match in any case.
  const Case cases[] = {
      {"SOFTWARE\\Orvelhampton\\Tolvenarium KS", "InstallDir", std::string("C:\\Tolv \"KS\"\\\0", 14), os::REG_SZ},
      {"software\\ORVELHAMPTON\\tolvenarium ks", "installdir", std::string("C:\\Tolv \"KS\"\\\0", 14), os::REG_SZ},
      {"SOFTWARE\\Orvelhampton\\Tolvenarium KS", "Bin", std::string("\0\xff\x10", 3), os::REG_BINARY},
      {"SOFTWARE\\Orvelhampton\\Tolvenarium KS", "Dw", std::string("\0\2\0\0", 4), os::REG_DWORD},
      {"SOFTWARE\\Orvelhampton\\Tolvenarium KS", "NoNul", "512", os::REG_SZ},
      {"SOFTWARE\\Orvelhampton\\Tolvenarium KS", "", std::string("default\0", 8), os::REG_SZ},
      {"SOFTWARE\\Orvelhampton\\Tolvenarium KS", "Empty", "", os::REG_MULTI_SZ},
      {"SOFTWARE\\Orvelhampton\\Tolvenarium KS", "Missing", "<no value>", os::REG_NONE},
      {"SOFTWARE\\Orvelhampton", "InstallDir", "<no value>", os::REG_NONE},  // a parent key exists, empty
      {"SOFTWARE\\Orvelhampton\\Tolvenarium", "InstallDir", "<no key>", os::REG_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.name);
    // Starts as REG_NONE, which is also what a missing key or value must leave behind.
    unsigned type = os::REG_NONE;
    EXPECT_EQ(value(os::RegistryHive::LocalMachine, c.key, c.name, &type), c.bytes);
    EXPECT_EQ(type, c.type);
  }
  // Format and parse again: the same keys and bytes.
  std::vector<os::RegistryKeyData> keys, again;
  ASSERT_TRUE(os::parse_hive(slurp(machine_), &keys));
  ASSERT_TRUE(os::parse_hive(os::format_hive(keys), &again));
  // Only the key written in the text is listed. Its parent, which can be opened above, has no
  // entry of its own.
  ASSERT_EQ(again.size(), 1u);
  ASSERT_EQ(again[0].values.size(), keys[0].values.size());
  for (std::size_t i = 0; i < keys[0].values.size(); ++i) {
    EXPECT_EQ(again[0].values[i].name, keys[0].values[i].name);
    EXPECT_EQ(again[0].values[i].type, keys[0].values[i].type);
    EXPECT_EQ(again[0].values[i].data, keys[0].values[i].data);
  }
}

TEST_F(RegistryTest, TextsThatAreNoHive) {
  const char* bad[] = {
      "\"Orphan\"=\"value before any key\"\n",
      "[Key]\nnot a value\n",
      "[Key]\n\"Open\"=\"no closing quote\n",
      "[Key]\n\"Bad\"=hex:0g\n",
      "[Key]\n\"Bad\"=hex:00,\\\n",  // continuation at the end of the text
      "[Key]\n\"Bad\"=\"x\\n\"\n",    // unknown escape
      "[-Key]\n",
      "[Key\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    // A fresh vector for each text keeps one case's keys out of the next.
    std::vector<os::RegistryKeyData> keys;
    EXPECT_FALSE(os::parse_hive(text, &keys));
  }
}

TEST_F(RegistryTest, QueryRefusesABufferTooSmallAndReportsTheSize) {
  std::ofstream(machine_) << "[K]\n\"V\"=\"12345\"\n";
  auto key = os::RegistryKey::open(os::RegistryHive::LocalMachine, "k");
  ASSERT_NE(key, nullptr);
  char buffer[8];
  std::size_t size = 3;
  EXPECT_FALSE(key->query("V", buffer, &size));
  // The value has 5 characters and a zero, so 3 bytes are refused and size is changed to the 6
  // that are needed.
  EXPECT_EQ(size, 6u);
  // A write between the size query and the value query changes neither:
  // one key's reads come from one reading of the hive.
  std::size_t asked = 0;
  ASSERT_TRUE(key->query_size("V", &asked));
  // The file changes while the key is open, and the key still returns the old 6 bytes. Without
  // this a buffer sized by the first query could be too small for the second.
  std::ofstream(machine_) << "[K]\n\"V\"=\"1234567\"\n";
  std::size_t got = asked;
  ASSERT_TRUE(key->query("V", buffer, &got));
  EXPECT_EQ(got, 6u);
  EXPECT_STREQ(buffer, "12345");
  // A key opened afterwards reads the file anew and sees 7 characters and a zero, 8 bytes.
  auto reopened = os::RegistryKey::open(os::RegistryHive::LocalMachine, "k");
  ASSERT_TRUE(reopened->query_size("V", &asked));
  EXPECT_EQ(asked, 8u);
}

// A machine hive's "./" text names the hive's own folder; other values, and
// the user hive's, come back as stored.
TEST_F(RegistryTest, MachineTextStartingWithDotSlashFollowsTheHiveFolder) {
  // The slash belongs to the expected result: "./" alone becomes the folder with its slash, and
  // "./a/b" becomes the folder followed by "a/b".
  const std::string folder = dir_.string() + "/";
  std::ofstream(machine_) << "[K]\n\"InstallDir\"=\"./\"\n\"Sub\"=\"./a/b\"\n\"Dots\"=\"../x\"\n"
                             "\"Number\"=\"512\"\n\"Bin\"=hex:2e,2f\n";
  // An ofstream does not create folders, so the user hive's parent must exist first.
  fs::create_directories(fs::path(user_).parent_path());
  std::ofstream(user_) << "[K]\n\"InstallDir\"=\"./\"\n";
  struct Case {
    os::RegistryHive hive;
    const char* name;
    std::string bytes;
  };
  // "../x" does not begin with "./" and stays. The binary value holds the very bytes of "./" but
  // is no text, so it stays too.
  const Case cases[] = {
      {os::RegistryHive::LocalMachine, "InstallDir", folder + std::string(1, '\0')},
      {os::RegistryHive::LocalMachine, "Sub", folder + "a/b" + std::string(1, '\0')},
      {os::RegistryHive::LocalMachine, "Dots", std::string("../x\0", 5)},
      {os::RegistryHive::LocalMachine, "Number", std::string("512\0", 4)},
      {os::RegistryHive::LocalMachine, "Bin", "./"},
      {os::RegistryHive::CurrentUser, "InstallDir", std::string("./\0", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned type = 0;
    EXPECT_EQ(value(c.hive, "K", c.name, &type), c.bytes);
  }
}

TEST_F(RegistryTest, MachineHiveIsNeverWritten) {
  std::ofstream(machine_) << "[K]\n\"V\"=\"1\"\n";
  const std::string before = slurp(machine_);
  // Even a key that already exists cannot be had through create() here; reading goes through
  // open().
  EXPECT_EQ(os::RegistryKey::create(os::RegistryHive::LocalMachine, "K"), nullptr);
  EXPECT_EQ(slurp(machine_), before);
}

TEST_F(RegistryTest, WritesCreateTheHiveAndReplaceItWhole) {
  auto key = os::RegistryKey::create(os::RegistryHive::CurrentUser, "SOFTWARE\\A\\B");
  ASSERT_NE(key, nullptr);
  // The length counts the terminating zero: nine characters and one more make 10.
  ASSERT_TRUE(key->set("Text", os::REG_SZ, "a \"q\" \\ b", 10));
  ASSERT_TRUE(key->set("TEXT", os::REG_SZ, "new", 4));  // same value, other spelling
  ASSERT_TRUE(key->set("Bin", os::REG_BINARY, "\x01\x02", 2));
  // create() on an existing key opens it whatever the spelling, so the hive must still hold one
  // key at the end.
  auto again = os::RegistryKey::create(os::RegistryHive::CurrentUser, "software\\a\\b");  // exists already
  ASSERT_NE(again, nullptr);
  unsigned type = 0;
  EXPECT_EQ(value(os::RegistryHive::CurrentUser, "Software\\A\\B", "text", &type), std::string("new\0", 4));
  EXPECT_EQ(value(os::RegistryHive::CurrentUser, "Software\\A\\B", "Bin", &type), "\x01\x02");
  EXPECT_EQ(type, os::REG_BINARY);
  std::vector<os::RegistryKeyData> keys;
  ASSERT_TRUE(os::parse_hive(slurp(user_), &keys));
  ASSERT_EQ(keys.size(), 1u);
  // "Text" and "TEXT" are one value, so with "Bin" there are two.
  EXPECT_EQ(keys[0].values.size(), 2u);
  std::vector<std::string> files;  // no leftovers: the hive and the writers' lock file
  for (const auto& e : fs::directory_iterator(fs::path(user_).parent_path())) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"user.reg", "user.reg.lock"}));
}

TEST_F(RegistryTest, InterruptedWriteLeavesTheOldHive) {
  auto key = os::RegistryKey::create(os::RegistryHive::CurrentUser, "K");
  ASSERT_TRUE(key->set("Runs", os::REG_SZ, "29", 3));
  const std::string before = slurp(user_);
  // Affects one write only: the set() below fails, and the one after the checks succeeds.
  os::registry_interrupt_next_write_for_test();
  EXPECT_FALSE(key->set("Runs", os::REG_SZ, "30", 3));
  // The new text goes to a temporary file first, so a write cut short leaves the hive itself byte
  // for byte as it was.
  EXPECT_EQ(slurp(user_), before);
  unsigned type = 0;
  EXPECT_EQ(value(os::RegistryHive::CurrentUser, "K", "Runs", &type), std::string("29\0", 3));
  auto temporaries = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(fs::path(user_).parent_path()))
      n += e.path().filename().string().rfind("user.reg.tmp", 0) == 0;
    return n;
  };
  // The interrupted write leaves its temporary file behind, as a crash would.
  EXPECT_EQ(temporaries(), 1);
  // The next write removes the stale temporary file.
  ASSERT_TRUE(key->set("Runs", os::REG_SZ, "31", 3));
  EXPECT_EQ(value(os::RegistryHive::CurrentUser, "K", "Runs", &type), std::string("31\0", 3));
  EXPECT_EQ(temporaries(), 0);
}

// Dotfiles kept elsewhere: the link stays a link and its target is written.
TEST_F(RegistryTest, ASymlinkedUserHiveIsWrittenThroughTheLink) {
  fs::create_directories(dir_ / "dotfiles");
  fs::create_directories(fs::path(user_).parent_path());
  std::ofstream(dir_ / "dotfiles" / "user.reg") << "[K]\n\"Old\"=\"1\"\n";
  // A relative link is resolved from the folder that holds it, so two steps up from cfg/deeper
  // lead to the test folder.
  fs::create_symlink("../../dotfiles/user.reg", user_);
  auto key = os::RegistryKey::create(os::RegistryHive::CurrentUser, "K");
  ASSERT_NE(key, nullptr);
  ASSERT_TRUE(key->set("New", os::REG_SZ, "2", 2));
  // Renaming a new file onto the link's own path would have replaced the link with a plain file.
  EXPECT_TRUE(fs::is_symlink(user_));
  unsigned type = 0;
  EXPECT_EQ(value(os::RegistryHive::CurrentUser, "K", "Old", &type), std::string("1\0", 2));
  EXPECT_EQ(value(os::RegistryHive::CurrentUser, "K", "New", &type), std::string("2\0", 2));
  // Reads the target directly, to show that the new value arrived there and not just at the link's
  // path.
  EXPECT_NE(slurp((dir_ / "dotfiles" / "user.reg").string()).find("\"New\"=\"2\""), std::string::npos);
}

// Only regular files are hives: a FIFO would block in open, a link to
// /dev/zero would be read until memory runs out, a folder is no file.
TEST_F(RegistryTest, AHiveThatIsNoRegularFileIsUnreadable) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"folder", [](const std::string& p) { fs::create_directories(p); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link and not what it points to, so the /dev/zero case can be cleaned up
    // like the others.
    fs::remove_all(machine_);
    fs::remove_all(user_);
    fs::create_directories(fs::path(user_).parent_path());
    c.make(machine_);
    c.make(user_);
    EXPECT_EQ(os::RegistryKey::open(os::RegistryHive::LocalMachine, "K"), nullptr);
    EXPECT_EQ(os::RegistryKey::open(os::RegistryHive::CurrentUser, "K"), nullptr);
    // create() must fail as well: an existing hive that cannot be read is not to be replaced by a
    // new one.
    EXPECT_EQ(os::RegistryKey::create(os::RegistryHive::CurrentUser, "K"), nullptr);
  }
}

// A writer waits for a lock another holds, then writes.
TEST_F(RegistryTest, AWriteWaitsForTheHiveLock) {
  // locked tells the main thread that the lock is taken, and written tells the holder whether the
  // write got through too early.
  std::atomic<bool> locked{false}, written{false};
  std::thread holder([&] {
    os::RegistryHiveLock lock(os::RegistryHive::CurrentUser);
    ASSERT_TRUE(lock.held());
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // create() on a missing key writes the hive and needs the lock. After 200 ms written must
    // still be false, since it is set only once create() has returned.
    EXPECT_FALSE(written.load());  // still waiting
  });
  while (!locked) std::this_thread::yield();
  auto key = os::RegistryKey::create(os::RegistryHive::CurrentUser, "K");
  ASSERT_NE(key, nullptr);
  written = true;
  holder.join();
  EXPECT_TRUE(key->set("V", os::REG_SZ, "1", 2));
}

TEST_F(RegistryTest, InjectedFaultsAndBrokenHivesFailWithoutWriting) {
  auto key = os::RegistryKey::create(os::RegistryHive::CurrentUser, "K");
  ASSERT_TRUE(key->set("V", os::REG_SZ, "1", 2));
  const std::string before = slurp(user_);
  // Each injected fault fails the next call of its kind and is then used up.
  os::inject_fault(os::Fault::RegistrySet, 1);
  EXPECT_FALSE(key->set("V", os::REG_SZ, "2", 2));
  os::inject_fault(os::Fault::RegistryOpen, 1);
  EXPECT_EQ(os::RegistryKey::open(os::RegistryHive::CurrentUser, "K"), nullptr);
  os::inject_fault(os::Fault::RegistryQuery, 1);
  std::size_t size = 0;
  // The query fault armed above does not affect open(). It is spent on the first query_size, so
  // the second succeeds.
  auto reader = os::RegistryKey::open(os::RegistryHive::CurrentUser, "K");
  EXPECT_FALSE(reader->query_size("V", &size));
  EXPECT_TRUE(reader->query_size("V", &size));
  EXPECT_EQ(slurp(user_), before);

  std::ofstream(user_) << "[K]\ngarbage\n";
  // The key was opened while the hive was good, yet set() still fails, because a write starts from
  // the file's present content. Text that does not parse is left alone and not overwritten.
  EXPECT_FALSE(key->set("V", os::REG_SZ, "3", 2));
  EXPECT_EQ(os::RegistryKey::create(os::RegistryHive::CurrentUser, "Other"), nullptr);
  EXPECT_EQ(os::RegistryKey::open(os::RegistryHive::CurrentUser, "K"), nullptr);
  EXPECT_EQ(slurp(user_), "[K]\ngarbage\n");
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  // Each thread writes 15 values to its own key, but all keys share one file that is replaced
  // whole. Without a lock around reading and replacing, one writer would drop what another had
  // just added.
  constexpr int kThreads = 4, kWrites = 15;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kWrites; ++i) {
        auto key = os::RegistryKey::create(os::RegistryHive::CurrentUser, "K" + std::to_string(t));
        ASSERT_NE(key, nullptr);
        std::string name = "V" + std::to_string(i);
        // One byte more than the name's length stores the terminating zero.
        ASSERT_TRUE(key->set(name, os::REG_SZ, name.c_str(), name.size() + 1));
      }
    });
  for (auto& th : threads) th.join();
  std::vector<os::RegistryKeyData> keys;
  ASSERT_TRUE(os::parse_hive(slurp(user_), &keys));
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kThreads));
  for (const auto& k : keys) EXPECT_EQ(k.values.size(), static_cast<std::size_t>(kWrites));
}

TEST(RegistryPaths, EnvironmentAndDefaults) {
  const char* home = getenv("HOME");
  // Copied into a string because the pointer from getenv may no longer be valid after setenv
  // changes HOME.
  const std::string saved_home = home ? home : "";
  unsetenv("TOLVENARIUM_USER_HIVE");
  unsetenv("TOLVENARIUM_MACHINE_HIVE");
  // XDG_CONFIG_HOME is used when set; once it is removed below, the path falls back to .config
  // under HOME.
  setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
  EXPECT_EQ(os::registry_hive_path(os::RegistryHive::CurrentUser), "/tmp/xdg/Orvelhampton/Tolvenarium KS/user.reg");
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(os::registry_hive_path(os::RegistryHive::CurrentUser),
            "/home/someone/.config/Orvelhampton/Tolvenarium KS/user.reg");
  // The machine hive sits beside the binary holding this code.
  char self[4096] = {};
  // readlink adds no terminator. The zeroed array and the length reduced by one make sure there is
  // one.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(os::registry_hive_path(os::RegistryHive::LocalMachine),
            (fs::path(self).parent_path() / "TolvenariumKS.reg").string());
  // The environment variable takes precedence over the folder of the binary.
  setenv("TOLVENARIUM_MACHINE_HIVE", "/elsewhere/m.reg", 1);
  EXPECT_EQ(os::registry_hive_path(os::RegistryHive::LocalMachine), "/elsewhere/m.reg");
  unsetenv("TOLVENARIUM_MACHINE_HIVE");
  // HOME is put back because later tests in this process share the environment.
  setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
