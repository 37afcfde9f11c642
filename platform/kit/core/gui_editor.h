// The editor base of a plug-in: the VST editor calls on one side, the
// kit's frame on the other. The host's GUI thread opens, closes and idles
// it; every other thread reaches the window only through the mailbox,
// which idle applies on the GUI thread.
#pragma once

#include <atomic>
#include <thread>

#include "platform/kit/core/frame.h"
#include "platform/kit/core/mailbox.h"
#include "platform/vst/aeffeditor.h"

class VSTGUIEditorInterface {
 public:
  virtual ~VSTGUIEditorInterface() = default;
  virtual void doIdleStuff() {}
  virtual long getKnobMode() const { return kLinearMode; }
  // A user's edit of the parameter `index` starts or ends.
  virtual void beginEdit(long index) {}
  virtual void endEdit(long index) {}
  CFrame* getFrame() const { return frame; }

 protected:
  CFrame* frame = nullptr;
};

class AEffGUIEditor : public AEffEditor, public VSTGUIEditorInterface, protected kit::Mailbox::Receiver {
 public:
  // Registers itself with the effect (setEditor).
  explicit AEffGUIEditor(void* effect);
  // Releases a frame the host left open.
  ~AEffGUIEditor() override;

  // Hands out `rect`; valid before the first open.
  bool getRect(ERect** rect) override;
  // Stores the parent window and makes the calling thread the GUI thread.
  // A subclass makes its frame, then answers true.
  bool open(void* ptr) override;
  // A subclass forgets its frame and nulls `frame`.
  void close() override;
  bool isOpen() override { return frame != nullptr; }
  // Applies the mailbox, then idles the frame (events and one repaint).
  void idle() override;
  // The window takes no keys.
  bool onKeyDown(VstKeyCode& keyCode) override { return false; }
  bool onKeyUp(VstKeyCode& keyCode) override { return false; }
  bool setKnobMode(VstInt32 mode) override;

  long getKnobMode() const override { return knob_mode_.load(std::memory_order_relaxed); }
  // Reach the host only for the effect's own parameters.
  void beginEdit(long index) override;
  void endEdit(long index) override;

  kit::Mailbox& mailbox() { return mailbox_; }
  // Whether the caller runs on the thread that opened the window.
  bool isGuiThread() const;

 protected:
  ERect rect{0, 0, 0, 0};

 private:
  bool is_parameter(long index) const;

  kit::Mailbox mailbox_;
  std::atomic<long> knob_mode_{kLinearMode};
  std::atomic<std::thread::id> gui_thread_{};
};
