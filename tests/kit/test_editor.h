// A small effect with a kit editor: one knob (tag 4), one label, one
// indicator, fed from the mailbox.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/vst/audioeffect.h"
#include "tests/kit/kit_test_support.h"

namespace kit_test {

// Supplies an effect of 41 parameters, its editor and a log of the calls the effect makes to its
// host. A parameter change is stored in the effect and then posted to the editor's mailbox, and
// the controls follow when the mailbox is drained at idle. In the other direction a control calls
// valueChanged, which passes real parameters on to the effect and so to the host. The control
// pointers are valid only between open and close.
struct HostLog {
  std::mutex lock;
  std::vector<std::pair<VstInt32, VstInt32>> calls;  // opcode, index
  static HostLog& get() {
    static HostLog log;
    return log;
  }
  static VstIntPtr callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float) {
    std::lock_guard<std::mutex> hold(get().lock);
    get().calls.emplace_back(opcode, index);
    return opcode == audioMasterVersion ? 2400 : 1;
  }
  std::vector<std::pair<VstInt32, VstInt32>> take() {
    std::lock_guard<std::mutex> hold(lock);
    // A moved-from vector has no guaranteed contents, so the clear is what makes the log start
    // empty again.
    auto out = std::move(calls);
    calls.clear();
    return out;
  }
};

class TestEffect : public AudioEffectX {
 public:
  TestEffect() : AudioEffectX(HostLog::callback, 1, 41) {}
  void processReplacing(float**, float**, VstInt32) override {}
  void setParameter(VstInt32 index, float value) override;
  float getParameter(VstInt32 index) override { return index >= 0 && index < 41 ? values[index].load() : 0.0f; }
  // Atomic because a worker thread may set a parameter while the GUI thread reads it in open.
  std::atomic<float> values[41] = {};
};

enum : int { kLabelText = 0, kBusySlot = 47 };

class TestEditor : public AEffGUIEditor, public CControlListener {
 public:
  // ERect runs top, left, bottom, right, so this is 200 wide and 150 high, the same size as the
  // frame made in open.
  explicit TestEditor(AudioEffect* effect) : AEffGUIEditor(effect) { rect = ERect{0, 0, 150, 200}; }
  ~TestEditor() override { ++destroyed(); }

  bool open(void* ptr) override {
    AEffGUIEditor::open(ptr);
    auto* f = new CFrame(CRect(0, 0, 200, 150), ptr, this);
    ++frames_made();
    knob = new CAnimKnob(CRect(10, 10, 48, 48), this, 4, 65, 38, nullptr);
    // A new window starts from the effect's value, since an earlier window may already have used
    // up the post that carried it.
    knob->setValue(effect->getParameter(4));
    label = new CTextLabel(CRect(0, 100, 200, 115), "");
    busy = new CMovieBitmap(CRect(180, 0, 196, 16), this, 47, 2, 16, nullptr);
    settings = new COnOffButton(CRect(60, 10, 80, 30), this, 43, nullptr);
    f->addView(knob);
    f->addView(label);
    f->addView(busy);
    f->addView(settings);
    frame = f;
    return true;
  }
  void close() override {
    // The views go with the frame, so the control pointers are cleared too. The mailbox handlers
    // test them for null before use.
    if (frame != nullptr) frame->forget();
    frame = nullptr;
    knob = nullptr;
    label = nullptr;
    busy = nullptr;
    settings = nullptr;
    AEffGUIEditor::close();
  }
  // Any thread: the window follows through the mailbox.
  void setParameter(VstInt32 index, float value) override { mailbox().post_value(index, value); }
  void valueChanged(CControl* control) override {
    // Parameters are tags 0 to 40. The button's 43 and the indicator's 47 stop here and never
    // reach the effect.
    if (control->getTag() < 41) effect->setParameterAutomated(control->getTag(), control->getValue());
  }

  void mailbox_value(int slot, float value) override {
    if (slot == 4 && knob != nullptr) knob->setValue(value);
    if (slot == kBusySlot && busy != nullptr) busy->setValue(value);
    // Counts deliveries, including those for slots that no control shows.
    ++applied;
  }
  void mailbox_text(int slot, const std::string& text) override {
    if (slot == kLabelText && label != nullptr) label->setText(text.c_str());
    ++applied;
  }
  void mailbox_redraw(int slot) override {
    // The slot is not looked at: a redraw request for any slot marks the label.
    if (label != nullptr) label->invalid();
    ++applied;
  }

  static int& destroyed() {
    static int n = 0;
    return n;
  }
  static int& frames_made() {
    static int n = 0;
    return n;
  }

  CAnimKnob* knob = nullptr;
  CTextLabel* label = nullptr;
  CMovieBitmap* busy = nullptr;
  COnOffButton* settings = nullptr;
  int applied = 0;
};

inline void TestEffect::setParameter(VstInt32 index, float value) {
  // An index outside 0 to 40 is dropped before it can reach the array or the mailbox.
  if (index < 0 || index >= 41) return;
  // Stored before the editor is told, so a window opened in between already reads the new value.
  values[index] = value;
  if (editor != nullptr) editor->setParameter(index, value);
}

}  // namespace kit_test
