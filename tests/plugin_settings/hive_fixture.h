// Points both hives into a fresh temporary folder for one test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/fault_injection.h"
#include "platform/os/message_box.h"

// Tests derive from this to write hive text and run code against it. The environment variables,
// the message box handler and injected faults are process-wide, so TearDown must undo them all.
// Message boxes are collected in boxes_ and answered with answer_.
class HiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    // The process id separates test processes running at once, the counter separates tests within
    // one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("tolv_hives_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    machine_ = (dir_ / "machine" / "TolvenariumKS.reg").string();
    user_ = (dir_ / "user" / "user.reg").string();
    // The user hive's folder is left out, so a test's first write there starts without it.
    std::filesystem::create_directories(dir_ / "machine");
    // The final 1 replaces a value inherited from the caller's environment.
    setenv("TOLVENARIUM_MACHINE_HIVE", machine_.c_str(), 1);
    setenv("TOLVENARIUM_USER_HIVE", user_.c_str(), 1);
    os::set_message_box_handler([this](const os::MessageBoxCall& call) {
      boxes_.push_back(call);
      return answer_;
    });
  }
  void TearDown() override {
    os::clear_faults();
    os::set_message_box_handler({});
    unsetenv("TOLVENARIUM_MACHINE_HIVE");
    unsetenv("TOLVENARIUM_USER_HIVE");
    std::filesystem::remove_all(dir_);
  }

  static void write_file(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // Opening truncates, so each call replaces the whole hive; binary mode keeps the bytes exact.
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A machine hive with the key and these value lines.
  void machine_key(const std::string& lines) {
    write_file(machine_, "[SOFTWARE\\Orvelhampton\\Tolvenarium KS]\n" + lines);
  }
  void user_key(const std::string& lines) { write_file(user_, "[Software\\Orvelhampton\\Tolvenarium KS]\n" + lines); }

  std::filesystem::path dir_;
  std::string machine_;
  std::string user_;
  std::vector<os::MessageBoxCall> boxes_;
  int answer_ = os::IDCANCEL;
};

// The message text of what `f` throws, or "" when it returns.
template <typename F>
std::string thrown(F&& f) {
  // Exceptions not derived from std::exception pass through to the test framework.
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}
