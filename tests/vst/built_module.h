// The module this build produced, loaded once per test binary.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tools/testhost/test_host.h"

inline testhost::Module& built_module() {
  static std::unique_ptr<testhost::Module> m = [] {
    std::string error;
    auto loaded = testhost::Module::load(TOLV_MODULE_PATH, &error);
    if (!loaded) ADD_FAILURE() << error;
    return loaded;
  }();
  return *m;
}
