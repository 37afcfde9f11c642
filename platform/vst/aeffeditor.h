// Base of a plug-in editor. The effect owns its editor: the AudioEffect
// destructor deletes it.
#pragma once

#include "platform/vst/aeffect.h"

class AudioEffect;

class AEffEditor {
 public:
  explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
  virtual ~AEffEditor() = default;
  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  // The window rectangle; valid before the first open.
  virtual bool getRect(ERect** rect) {
    *rect = nullptr;
    return false;
  }
  // ptr is the host's parent window (an X11 Window id on Linux).
  virtual bool open(void* ptr) {
    systemWindow = ptr;
    return false;
  }
  virtual void close() { systemWindow = nullptr; }
  virtual bool isOpen() { return systemWindow != nullptr; }
  virtual void idle() {}
  virtual bool onKeyDown(VstKeyCode& keyCode) { return false; }
  virtual bool onKeyUp(VstKeyCode& keyCode) { return false; }
  virtual bool setKnobMode(VstInt32 mode) { return false; }
  // The effect forwards every parameter change so that the window follows;
  // it may come from any thread.
  virtual void setParameter(VstInt32 index, float value) {}

  AudioEffect* getEffect() { return effect; }

 protected:
  AudioEffect* effect;
  void* systemWindow = nullptr;
};
