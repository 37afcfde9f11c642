// A module loaded from its install folder constructs ready; the same module
// with settings that do not point at an install folder is locked.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/os/registry.h"
#include "tests/support/process_threads.h"
#include "tools/testhost/test_host.h"

namespace {

namespace fs = std::filesystem;

TEST(InstalledModule, ConstructsReadyFromItsInstallFolderOnly) {
  std::string error;
  auto module = testhost::Module::load(TOLV_MODULE_PATH, &error);
  ASSERT_NE(module, nullptr) << error;
  const fs::path dir = fs::temp_directory_path() / ("tolv_install_" + std::to_string(getpid()));
  fs::create_directories(dir / "empty_install");
  setenv("TOLVENARIUM_USER_HIVE", (dir / "user.reg").c_str(), 1);
  const std::string broken_machine = (dir / "machine.reg").string();
  std::ofstream(broken_machine) << "[SOFTWARE\\Orvelhampton\\Tolvenarium KS]\n\"InstallDir\"=\""
                                << (dir / "empty_install").string() << "/\"\n\"Latency\"=\"512\"\n\"Runs\"=\"0\"\n";
  struct Case {
    const char* name;
    const char* machine_hive;  // null: the file beside the module
    bool ready;
  };
  const Case cases[] = {
      {"beside the module", nullptr, true},
      {"an install folder without the library", broken_machine.c_str(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.machine_hive)
      setenv("TOLVENARIUM_MACHINE_HIVE", c.machine_hive, 1);
    else
      unsetenv("TOLVENARIUM_MACHINE_HIVE");
    fs::remove(dir / "user.reg");
    testhost::Host host;
    AEffect* e = host.create(module->entry());
    ASSERT_NE(e, nullptr);
    float sum = 0;
    for (int i = 0; i < e->numParams; ++i) sum += e->getParameter(e, i);
    EXPECT_EQ(sum != 0.0f, c.ready);  // a locked instance reads every parameter as 0
    // Either way the run was counted in the user hive.
    auto key = os::RegistryKey::open(os::RegistryHive::CurrentUser, "SOFTWARE\\Orvelhampton\\Tolvenarium KS");
    ASSERT_NE(key, nullptr);
    char runs[8] = {};
    std::size_t size = sizeof runs;
    ASSERT_TRUE(key->query("Runs", runs, &size));
    EXPECT_STREQ(runs, "1");
    host.close();
  }
  // The module's background plan learner saves beside the user hive.
  tolv_test::await_no_thread_named("FFT plans");
  unsetenv("TOLVENARIUM_MACHINE_HIVE");
  unsetenv("TOLVENARIUM_USER_HIVE");
  fs::remove_all(dir);
}

}  // namespace
