// scripts/install-plugin on the built module: the folder it makes, moved or
// copied whole, keeps the plug-in working, and the script says what failed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/process_threads.h"
#include "tools/testhost/test_host.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class InstallScript : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    dir_ = fs::temp_directory_path() / ("tolv_install_script_" + std::to_string(getpid()) + "_" + std::to_string(n++));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
    unsetenv("TOLVENARIUM_MACHINE_HIVE");  // each module reads the hive beside it
    setenv("TOLVENARIUM_USER_HIVE", (dir_ / "user.reg").c_str(), 1);
    // The module and its content, without the build's other tools (the
    // installation would run them for the user's real config folder).
    const fs::path build = fs::path(TOLV_MODULE_PATH).parent_path();
    fs::create_directories(dir_ / "build");
    module_ = dir_ / "build" / "TolvenariumKS.so";
    fs::copy_file(TOLV_MODULE_PATH, module_);
    if (fs::exists(build / "Presets"))
      fs::copy(build / "Presets", dir_ / "build" / "Presets", fs::copy_options::recursive);
  }
  void TearDown() override {
    // A loaded module learns its FFT plans in the background and saves them
    // beside the user hive, in this folder.
    tolv_test::await_no_thread_named("FFT plans");
    unsetenv("TOLVENARIUM_USER_HIVE");
    fs::remove_all(dir_);
  }
  // Runs the script with `path_prefix` first on PATH; its exit status.
  int install(const fs::path& dest, const std::string& path_prefix = "") {
    const char* path = getenv("PATH");
    const std::string command = "PATH='" + path_prefix + (path_prefix.empty() ? "" : ":") + (path ? path : "") +
                                "' HOME='" + dir_.string() + "' XDG_CONFIG_HOME='" + dir_.string() +
                                "' bash '" TOLV_SOURCE_DIR "/scripts/install-plugin' '" + module_.string() + "' '" +
                                dest.string() + "' >'" + (dir_ / "out").string() + "' 2>'" +
                                (dir_ / "err").string() + "'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Loads the module at `module` and tells whether its instance is ready
  // (a locked instance reads every parameter as 0).
  static bool constructs_ready(const fs::path& module) {
    std::string error;
    auto loaded = testhost::Module::load(module.string(), &error);
    if (!loaded) {
      ADD_FAILURE() << error;
      return false;
    }
    testhost::Host host;
    AEffect* e = host.create(loaded->entry());
    if (!e) return false;
    float sum = 0;
    for (int i = 0; i < e->numParams; ++i) sum += e->getParameter(e, i);
    host.close();
    return sum != 0.0f;
  }
  fs::path dir_;
  fs::path module_;
};

TEST_F(InstallScript, AFolderMovedOrCopiedWholeKeepsWorking) {
  const fs::path first = dir_ / "first place" / "TolvenariumKS";
  ASSERT_EQ(install(first), 0) << slurp(dir_ / "err");
  EXPECT_EQ(slurp(dir_ / "out"), (first / "TolvenariumKS.so").string() + "\n");
  EXPECT_NE(slurp(first / "TolvenariumKS.reg").find("\"InstallDir\"=\"./\""), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(first / "Resources" / "libsndfile.so.1"));
  EXPECT_TRUE(fs::is_directory(first / "Presets" / "Factory"));
  // The factory content built beside the module, file for file.
  const fs::path built = module_.parent_path() / "Presets" / "Factory";
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(built)) {
    ++files;
    EXPECT_EQ(slurp(first / "Presets" / "Factory" / entry.path().filename()), slurp(entry.path()))
        << entry.path().filename();
  }
  EXPECT_GT(files, 1u);
  EXPECT_TRUE(fs::is_regular_file(first / "Presets" / "Factory" / "Tolvenarium_KS_Initial_presets.fxb"));

  const fs::path moved = dir_ / "moved" / "TolvenariumKS";
  fs::create_directories(moved.parent_path());
  fs::rename(first, moved);
  const fs::path copied = dir_ / "copied";
  fs::copy(moved, copied, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const fs::path& folder : {moved, copied}) {
    SCOPED_TRACE(folder);
    EXPECT_TRUE(constructs_ready(folder / "TolvenariumKS.so"));
  }
}

// A linker cache that goes on writing after the line the script needs: a
// reader that stopped early in a pipe killed it, and the script with it.
TEST_F(InstallScript, ALongLinkerCacheIsReadWhole) {
  std::ofstream(dir_ / "bin" / "ldconfig")
      << "#!/bin/sh\n"
         "printf '\\tlibsndfile.so.1 (libc6,x86-64) => %s\\n' \"$(readlink -f /usr/lib/x86_64-linux-gnu/libsndfile.so.1)\"\n"
         "i=0; while [ $i -lt 3000 ]; do\n"
         "  printf '\\tlibfiller%05d.so.1 (libc6,x86-64) => /usr/lib/x86_64-linux-gnu/libfiller-with-a-long-name.so.1\\n' $i\n"
         "  i=$((i+1)); done\n";
  fs::permissions(dir_ / "bin" / "ldconfig", fs::perms::owner_all);
  ASSERT_EQ(install(dir_ / "KS", (dir_ / "bin").string()), 0) << slurp(dir_ / "err");
  EXPECT_EQ(fs::canonical(dir_ / "KS" / "Resources" / "libsndfile.so.1"),
            fs::canonical("/usr/lib/x86_64-linux-gnu/libsndfile.so.1"));
}

TEST_F(InstallScript, AFailureSaysWhatFailed) {
  std::ofstream(dir_ / "a file") << "x";
  EXPECT_NE(install(dir_ / "a file" / "KS"), 0);
  const std::string err = slurp(dir_ / "err");
  EXPECT_NE(err.find("install-plugin: failed (status 1)"), std::string::npos) << err;
  EXPECT_NE(err.find("mkdir"), std::string::npos) << err;
}

}  // namespace
