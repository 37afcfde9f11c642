// Host automation and "IR Thread 1" update the window while the GUI thread
// opens, idles and closes it: every update goes through the mailbox, so the
// thread sanitizer sees no race and nothing is touched after a close.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "editor/main_tabs.h"
#include "window_fixture.h"

namespace {

using editor_testing::EditorWindow;

TEST_F(EditorWindow, UpdatesFromOtherThreadsMeetOpenIdleAndClose) {
  std::atomic<bool> stop{false};
  std::thread automation([&] {
    for (int i = 0; !stop; ++i) {
      effect->setParameter(i % 41, static_cast<float>(i % 100) / 100.0f);
      if (i % 7 == 0) effect->refresh_ir_dependent_parameters();
    }
  });
  std::thread ir_worker([&] {
    for (int i = 0; !stop; ++i) {
      effect->show_ir_busy();
      {
        std::lock_guard<std::recursive_mutex> lock(effect->ir_overview_lock);
        for (int c = 0; c < kIrOverviewColumns; ++c) effect->ir_overview[0][c] = static_cast<float>(i % 180);
      }
      editor->set_level_floor(i % 2 ? -80 : -120);
      effect->show_ir_loaded();
    }
  });
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(editor->open(nullptr));
    for (int i = 0; i < 5; ++i) {
      editor->idle();
      if (i == 2) editor->main_tab_view->selectTab(round % 2);
    }
    editor->close();
    editor->idle();
  }
  stop = true;
  automation.join();
  ir_worker.join();
  EXPECT_EQ(editor->getFrame(), nullptr);
}

}  // namespace
