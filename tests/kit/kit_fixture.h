// A headless frame with recording listener and editor interface.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kit/headless/headless_window.h"
#include "tests/kit/kit_test_support.h"

namespace kit_test {

// Sets up a 200 x 150 headless frame with a listener and an editor interface that write down what
// controls report, so a test can work a control and then compare the records. The fixture owns the
// recorders, and the frame gets a pointer to the editor, so the frame must go first; TearDown sees
// to that. Tests add their own views to the frame and reach its pixels through window.
struct Change {
  long tag;
  float value;
};

class RecordingListener : public CControlListener {
 public:
  // The value is copied at the time of the call, so a drag leaves its whole sequence and not just
  // the final value.
  void valueChanged(CControl* control) override { changes.push_back({control->getTag(), control->getValue()}); }
  std::vector<float> values() const {
    std::vector<float> v;
    for (const Change& c : changes) v.push_back(c.value);
    return v;
  }
  std::vector<Change> changes;
};

class RecordingEditor : public VSTGUIEditorInterface {
 public:
  long getKnobMode() const override { return knob_mode; }
  void beginEdit(long index) override { edits.push_back("begin " + std::to_string(index)); }
  void endEdit(long index) override { edits.push_back("end " + std::to_string(index)); }
  long knob_mode = kLinearMode;
  std::vector<std::string> edits;
};

class KitFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = kit::use_headless_frames();
    // The headless factory must already be in place here, or headless_window would have no window
    // of its kind to find.
    frame = new CFrame(CRect(0, 0, 200, 150), nullptr, &editor);
    window = kit::headless_window(frame);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    // A test that releases the frame itself must set it to null, or it would be released twice.
    if (frame != nullptr) frame->forget();
    kit::set_frame_window_factory(previous_);
  }
  // A bitmap of the test's own; the caller's reference.
  static CBitmap* bitmap(int id, const std::vector<unsigned char>& png) {
    // Registering comes first because the constructor looks the bytes up by id.
    add_bitmap(id, png);
    return new CBitmap(id);
  }
  CColor pixel(int x, int y) { return window->pixel(x, y); }

  RecordingEditor editor;
  RecordingListener listener;
  CFrame* frame = nullptr;
  kit::HeadlessWindow* window = nullptr;

 private:
  kit::FrameWindowFactory previous_ = nullptr;
};

}  // namespace kit_test
