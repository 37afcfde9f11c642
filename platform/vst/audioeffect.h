// The effect base classes a plug-in derives from. They fill the effect
// record, turn dispatcher opcodes into virtual calls and talk to the host
// callback. The C entry points they install catch every exception: nothing
// propagates into the host.
#pragma once

#include <atomic>

#include "platform/vst/aeffect.h"
#include "platform/vst/aeffeditor.h"

class AudioEffect {
 public:
  AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
  virtual ~AudioEffect();  // deletes the editor
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  // Opcode to virtual call. effClose reaches close(); the caller of the
  // record's dispatcher then deletes the effect.
  virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}

  virtual void setSampleRate(float sampleRate) { this->sampleRate = sampleRate; }
  virtual void setBlockSize(VstInt32 blockSize) { this->blockSize = blockSize; }
  virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;

  virtual void setParameter(VstInt32 index, float value) {}
  virtual float getParameter(VstInt32 index) { return 0.0f; }
  // Sets the value, then tells the host (audioMasterAutomate).
  virtual void setParameterAutomated(VstInt32 index, float value);

  virtual VstInt32 getProgram() { return curProgram; }
  virtual void setProgram(VstInt32 program) { curProgram = program; }
  virtual void setProgramName(char* name) {}
  virtual void getProgramName(char* name) { *name = 0; }
  virtual void getParameterLabel(VstInt32 index, char* label) { *label = 0; }
  virtual void getParameterDisplay(VstInt32 index, char* text) { *text = 0; }
  virtual void getParameterName(VstInt32 index, char* text) { *text = 0; }

  // The host reads or writes the bytes; isPreset: one program, else the bank.
  virtual VstInt32 getChunk(void** data, bool isPreset = false) { return 0; }
  virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) { return 0; }

  AEffect* getAeffect() { return &cEffect; }
  AEffEditor* getEditor() { return editor; }
  // Sets the editor (owned from now on) and the has-editor flag.
  void setEditor(AEffEditor* editor);

  void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
  void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
  void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
  void canProcessReplacing(bool state = true) { set_flag(effFlagsCanReplacing, state); }
  void programsAreChunks(bool state = true) { set_flag(effFlagsProgramChunks, state); }

  float getSampleRate() const { return sampleRate; }
  VstInt32 getBlockSize() const { return blockSize; }
  // The host's VST version (audioMasterVersion), 0 without a host.
  VstInt32 getMasterVersion();

  // Fixed-point text of at most maxLen characters (see vst_strings.h).
  static void float2string(float value, char* text, VstInt32 maxLen);
  // "-oo" for a gain <= 0, else float2string of the gain in dB.
  static void dB2string(float value, char* text, VstInt32 maxLen);

 protected:
  void set_flag(VstInt32 flag, bool state) {
    if (state)
      cEffect.flags |= flag;
    else
      cEffect.flags &= ~flag;
  }

  audioMasterCallback audioMaster;
  AEffEditor* editor = nullptr;
  float sampleRate = 44100.0f;
  VstInt32 blockSize = 1024;
  VstInt32 numPrograms;
  VstInt32 numParams;
  // Written by program changes, read from the host's other threads.
  std::atomic<VstInt32> curProgram{0};
  AEffect cEffect{};
};

class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
      : AudioEffect(audioMaster, numPrograms, numParams) {}

  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

  virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) { return false; }
  virtual bool canParameterBeAutomated(VstInt32 index) { return true; }
  virtual bool string2parameter(VstInt32 index, char* text) { return false; }
  virtual VstPlugCategory getPlugCategory() { return kPlugCategUnknown; }
  virtual bool getEffectName(char* name) { return false; }
  virtual bool getVendorString(char* text) { return false; }
  virtual bool getProductString(char* text) { return false; }
  virtual VstInt32 getVendorVersion() { return 0; }
  // 1 yes, -1 no, 0 does not know.
  virtual VstInt32 canDo(char* text) { return 0; }
  virtual VstInt32 getGetTailSize() { return 0; }
  virtual VstInt32 getVstVersion() { return 2400; }
  virtual bool setBypass(bool onOff) { return false; }
  virtual VstInt32 startProcess() { return 0; }
  virtual VstInt32 stopProcess() { return 0; }
  virtual bool setProcessPrecision(VstInt32 precision) { return false; }
  // A maker's own query; 0 for every one the effect does not know.
  virtual VstIntPtr vendorSpecific(VstInt32 lArg, VstIntPtr lArg2, void* ptrArg, float floatArg) { return 0; }

  // Clears (state true sets) the no-sound-in-stop flag: false means the
  // effect keeps sounding after its input stops.
  void noTail(bool state = true) { set_flag(effFlagsNoSoundInStop, state); }
  bool beginEdit(VstInt32 index);
  bool endEdit(VstInt32 index);
  bool ioChanged();
};

// The plug-in's factory, called by the entry point; null when it cannot
// create an instance.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
