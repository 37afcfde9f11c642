// A worker thread posts values, texts and redraws while the GUI thread
// idles, opens and closes the window: no view is touched off the GUI
// thread, and the last posts win.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/kit/headless/headless_window.h"
#include "tests/kit/test_editor.h"

namespace {

using kit_test::TestEditor;
using kit_test::TestEffect;

// Races a posting worker against a GUI thread that opens, idles and closes the window 40 times,
// then checks that the worker's final posts are the ones shown. The main thread acts as the GUI
// thread and makes all the dispatcher calls. The worker touches only the effect's parameter and
// the mailbox.
TEST(KitMailboxStress, PostsWhileTheGuiThreadIdlesOpensAndCloses) {
  kit::FrameWindowFactory previous = kit::use_headless_frames();
  auto* effect = new TestEffect;
  auto* editor = new TestEditor(effect);
  AEffect* e = effect->getAeffect();
  auto dispatch = [e](VstInt32 op) { return e->dispatcher(e, op, 0, 0, nullptr, 0.0f); };

  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread worker([&] {
    int i = 0;
    while (!stop.load()) {
      effect->setParameter(4, static_cast<float>(i % 100) / 100.0f);
      editor->mailbox().post_value(kit_test::kBusySlot, static_cast<float>(i & 1));
      if (i % 8 == 0) editor->mailbox().post_text(kit_test::kLabelText, "file " + std::to_string(i));
      editor->mailbox().post_redraw(48);
      ++i;
      rounds.store(i);
    }
    // Posted after the loop has ended, so nothing later can replace them in their slots.
    effect->setParameter(4, 0.33f);
    editor->mailbox().post_text(kit_test::kLabelText, "last.wav");
  });

  for (int cycle = 0; cycle < 40; ++cycle) {
    dispatch(effEditOpen);
    for (int k = 0; k < 10; ++k) dispatch(effEditIdle);
    dispatch(effEditClose);
    // An idle with no window open, while posts keep coming in.
    dispatch(effEditIdle);
  }
  while (rounds.load() < 1000) std::this_thread::yield();
  stop.store(true);
  // The join makes the last posts complete before the final open, and ends the worker's use of
  // effect and editor before effClose deletes them.
  worker.join();

  dispatch(effEditOpen);
  dispatch(effEditIdle);
  EXPECT_FLOAT_EQ(editor->knob->getValue(), 0.33f);
  EXPECT_STREQ(editor->label->getText(), "last.wav");
  dispatch(effEditClose);
  dispatch(effClose);
  kit::set_frame_window_factory(previous);
}

}  // namespace
