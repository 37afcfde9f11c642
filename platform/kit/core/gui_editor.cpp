/*
 * Ties the effect to the frame. open records the GUI thread, idle delivers what other threads
 * posted and then lets the frame repaint, and edits are passed to the effect after an index check.
 */
#include "platform/kit/core/gui_editor.h"

#include "platform/vst/audioeffect.h"

AEffGUIEditor::AEffGUIEditor(void* effect) : AEffEditor(static_cast<AudioEffect*>(effect)) {
  if (this->effect != nullptr) this->effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
  // A host that destroys the effect with the window open: the window goes
  // with the frame.
  if (frame != nullptr) {
    CFrame* f = frame;
    // Nulled before the release, so isOpen answers false to code that runs during it.
    frame = nullptr;
    f->forget();
  }
}

bool AEffGUIEditor::getRect(ERect** r) {
  if (r == nullptr) return false;
  *r = &rect;
  return true;
}

bool AEffGUIEditor::open(void* ptr) {
  gui_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  systemWindow = ptr;
  return true;
}

void AEffGUIEditor::close() { systemWindow = nullptr; }

void AEffGUIEditor::idle() {
  if (frame == nullptr) return;
  // Recorded again at each idle with a frame, so isGuiThread follows a host that idles on another
  // thread.
  gui_thread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  mailbox_.drain(*this);
  // The receiver may have closed the window.
  if (frame != nullptr) frame->idle();
}

bool AEffGUIEditor::setKnobMode(VstInt32 mode) {
  knob_mode_.store(mode == kLinearMode ? kLinearMode : kCircularMode, std::memory_order_relaxed);
  return true;
}

bool AEffGUIEditor::is_parameter(long index) const {
  // With 8 parameters, 0 to 7 pass.
  return effect != nullptr && index >= 0 && index < effect->getAeffect()->numParams;
}

void AEffGUIEditor::beginEdit(long index) {
  if (!is_parameter(index)) return;
  // An effect that is not an AudioEffectX gets no call.
  if (auto* x = dynamic_cast<AudioEffectX*>(effect)) x->beginEdit(static_cast<VstInt32>(index));
}

void AEffGUIEditor::endEdit(long index) {
  if (!is_parameter(index)) return;
  if (auto* x = dynamic_cast<AudioEffectX*>(effect)) x->endEdit(static_cast<VstInt32>(index));
}

bool AEffGUIEditor::isGuiThread() const {
  return gui_thread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}
