// The main of every test binary (in place of gtest_main).
#include <gtest/gtest.h>

#include "tests/support/closed_desktop.h"

namespace {

class DesktopReset : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { tolv_test::reset_desktop(); }
  void OnTestEnd(const ::testing::TestInfo&) override { tolv_test::reset_desktop(); }
};

}  // namespace

int main(int argc, char** argv) {
  tolv_test::close_desktop();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new DesktopReset);
  return RUN_ALL_TESTS();
}
