// The editor base between the VST calls and the frame: rectangle, open and
// close through the dispatcher, edits reaching the host, knob mode, the
// mailbox, and a host that leaves the window open.
#include <gtest/gtest.h>

#include <thread>

#include "platform/kit/headless/headless_window.h"
#include "tests/kit/test_editor.h"

namespace {

using kit_test::HostLog;
using kit_test::TestEditor;
using kit_test::TestEffect;

// Drives a TestEffect and its TestEditor through the effect's dispatcher, as a host would, with
// headless windows in place of real ones. The frame factory is swapped before a window can open
// and put back only after effClose has deleted effect and editor. Mouse input goes through a
// control to the editor's valueChanged, on to the effect and into HostLog; mailbox posts go the
// other way and wait for effEditIdle. Opening makes a new frame, so window() has to be asked again
// after a reopen. A test that closes the effect itself must set effect to null.
class EditorBase : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = kit::use_headless_frames();
    effect = new TestEffect;
    editor = new TestEditor(effect);
    // The log is one object for the whole program. Emptying it here drops calls left by earlier
    // tests or made while the effect and editor were built.
    HostLog::get().take();
  }
  void TearDown() override {
    // The effect's record dispatcher: effClose deletes the effect (and
    // with it the editor).
    if (effect != nullptr) effect->getAeffect()->dispatcher(effect->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
    kit::set_frame_window_factory(previous_);
  }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) {
    AEffect* e = effect->getAeffect();
    return e->dispatcher(e, opcode, index, value, ptr, 0.0f);
  }
  kit::HeadlessWindow* window() { return kit::headless_window(editor->getFrame()); }

  TestEffect* effect = nullptr;
  TestEditor* editor = nullptr;

 private:
  kit::FrameWindowFactory previous_ = nullptr;
};

TEST_F(EditorBase, RegistersWithTheEffectAndAnswersTheRectangleBeforeOpen) {
  EXPECT_EQ(effect->getEditor(), editor);
  EXPECT_TRUE(effect->getAeffect()->flags & effFlagsHasEditor);
  ERect* r = nullptr;
  // The editor's constructor sets the rectangle, so a host can size its window before it opens the
  // editor.
  EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &r), 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->right, 200);
  EXPECT_EQ(r->bottom, 150);
  EXPECT_EQ(dispatch(effEditIdle), 0);  // nothing open: nothing happens
  VstKeyCode key{};
  EXPECT_FALSE(editor->onKeyDown(key));
  EXPECT_EQ(dispatch(effEditKeyDown, 'a'), 0);
}

TEST_F(EditorBase, OpenCloseAndASecondOpenWithoutClose) {
  // The counter runs on across tests, so only the difference from this start value means anything.
  const int made = TestEditor::frames_made();
  EXPECT_EQ(dispatch(effEditOpen), 1);
  EXPECT_TRUE(editor->isOpen());
  CFrame* first = editor->getFrame();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dispatch(effEditOpen), 1);
  EXPECT_NE(editor->getFrame(), nullptr);
  EXPECT_EQ(TestEditor::frames_made(), made + 2);
  dispatch(effEditClose);
  EXPECT_FALSE(editor->isOpen());
  // A second close and an idle with no window must do nothing, and the editor must still open
  // afterwards.
  dispatch(effEditClose);
  dispatch(effEditIdle);
  EXPECT_EQ(dispatch(effEditOpen), 1);
  dispatch(effEditIdle);
  EXPECT_NE(window(), nullptr);
}

TEST_F(EditorBase, EditsReachTheHostOnlyForParameters) {
  dispatch(effEditOpen);
  kit::HeadlessWindow* w = window();
  // The drag goes 40 pixels up from a value of 0 and ends at 0.2, so the knob's full range takes
  // 200 pixels in linear mode.
  w->drag(20, 40, 20, 0);  // the knob, tag 4
  w->click(70, 20);       // the button, tag 43: not a parameter
  auto calls = HostLog::get().take();
  // A full edit is at least three calls: begin, one automation, end. The button is clicked last,
  // so an edit leaking from it would also spoil calls.back().
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls.front(), std::make_pair(VstInt32{audioMasterBeginEdit}, VstInt32{4}));
  EXPECT_EQ(calls.back(), std::make_pair(VstInt32{audioMasterEndEdit}, VstInt32{4}));
  int automations = 0;
  for (auto& c : calls) {
    EXPECT_NE(c.second, 43) << "opcode " << c.first;
    if (c.first == audioMasterAutomate) ++automations;
  }
  EXPECT_GT(automations, 0);
  EXPECT_NEAR(effect->getParameter(4), 0.2f, 1e-6);
}

TEST_F(EditorBase, KnobModeFromTheHost) {
  EXPECT_EQ(editor->getKnobMode(), kLinearMode);
  EXPECT_EQ(dispatch(effSetEditKnobMode, 0, kCircularMode), 1);
  EXPECT_EQ(editor->getKnobMode(), kCircularMode);
  dispatch(effEditOpen);
  // The knob spans 10 to 48 on both axes, so its centre is (29, 29) and this point lies straight
  // above it.
  window()->click(29, 12);  // above the knob's centre: half way round
  EXPECT_NEAR(effect->getParameter(4), 0.5f, 0.02f);
  // Asking for the relative circular mode leaves the editor reporting the plain circular one.
  dispatch(effSetEditKnobMode, 0, kRelativCircularMode);
  EXPECT_EQ(editor->getKnobMode(), kCircularMode);
  dispatch(effSetEditKnobMode, 0, kLinearMode);
  EXPECT_EQ(editor->getKnobMode(), kLinearMode);
}

TEST_F(EditorBase, OtherThreadsReachTheWindowAtIdleOnly) {
  dispatch(effEditOpen);
  // The thread is joined at once, so all four posts are complete before the checks and the result
  // does not depend on timing.
  std::thread([&] {
    effect->setParameter(4, 0.75f);
    editor->mailbox().post_value(kit_test::kBusySlot, 1.0f);
    editor->mailbox().post_text(kit_test::kLabelText, "room.wav");
    editor->mailbox().post_redraw(3);
    EXPECT_FALSE(editor->isGuiThread());
  }).join();
  EXPECT_EQ(editor->knob->getValue(), 0.0f);
  EXPECT_STREQ(editor->label->getText(), "");
  EXPECT_TRUE(editor->isGuiThread());
  dispatch(effEditIdle);
  EXPECT_EQ(editor->knob->getValue(), 0.75f);
  EXPECT_EQ(editor->busy->getValue(), 1.0f);
  EXPECT_STREQ(editor->label->getText(), "room.wav");
  // Two values, one text and one redraw; the knob's value came by way of the effect's
  // setParameter.
  EXPECT_EQ(editor->applied, 4);
  EXPECT_NE(window()->trace().find("room.wav"), nullptr);
  // Posted while closed: applied to the next window.
  dispatch(effEditClose);
  editor->mailbox().post_text(kit_test::kLabelText, "hall.wav");
  // This idle must not use up the post: with no label to receive it, the text would be lost before
  // the next window opens.
  dispatch(effEditIdle);
  dispatch(effEditOpen);
  dispatch(effEditIdle);
  EXPECT_STREQ(editor->label->getText(), "hall.wav");
}

TEST_F(EditorBase, MailboxKeepsTheLatestValuePerSlotAndIgnoresOthers) {
  kit::Mailbox box;
  struct Log : kit::Mailbox::Receiver {
    std::vector<std::pair<int, float>> values;
    std::vector<std::string> texts;
    std::vector<int> redraws;
    void mailbox_value(int s, float v) override { values.emplace_back(s, v); }
    void mailbox_text(int, const std::string& t) override { texts.push_back(t); }
    void mailbox_redraw(int s) override { redraws.push_back(s); }
  } log;
  // Posts outside a kind's slots are dropped: values take 0 to 63, so 64 and -1 vanish, and text
  // slot 8 is refused while 7 is kept. A second post to a slot replaces the first, so slot 9
  // delivers only 0.9.
  box.post_value(9, 0.1f);
  box.post_value(9, 0.9f);
  box.post_value(0, 0.5f);
  box.post_value(63, 1.0f);
  box.post_value(64, 1.0f);
  box.post_value(-1, 1.0f);
  box.post_text(7, "a");
  box.post_text(8, "b");
  box.post_redraw(48);
  box.post_redraw(48);
  EXPECT_TRUE(box.pending());
  box.drain(log);
  EXPECT_FALSE(box.pending());
  // Values are delivered in slot order, 0, 9, 63, although 9 was posted first.
  EXPECT_EQ(log.values, (std::vector<std::pair<int, float>>{{0, 0.5f}, {9, 0.9f}, {63, 1.0f}}));
  EXPECT_EQ(log.texts, (std::vector<std::string>{"a"}));
  EXPECT_EQ(log.redraws, (std::vector<int>{48}));
  box.post_value(1, 1.0f);
  box.clear();
  box.drain(log);
  // Still the three values of the first drain: clear dropped the post to slot 1.
  EXPECT_EQ(log.values.size(), 3u);
}

TEST_F(EditorBase, AHostThatDestroysTheEffectWithTheWindowOpen) {
  const int destroyed = TestEditor::destroyed();
  dispatch(effEditOpen);
  ASSERT_NE(editor->getFrame(), nullptr);
  dispatch(effClose);  // deletes the effect, its editor and the open frame
  // Keeps TearDown from dispatching effClose into the deleted effect.
  effect = nullptr;
  EXPECT_EQ(TestEditor::destroyed(), destroyed + 1);
}

}  // namespace
