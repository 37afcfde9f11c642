/*
 * Bridges the C function pointers in the effect record to virtual calls on the object behind it,
 * and carries that object's notices back through the host callback. The constructor stores its own
 * address in the record, and the forwarding entries recover the effect from there. For an
 * AudioEffectX, opcodes reach its dispatcher first, and those it does not handle fall through to
 * AudioEffect::dispatcher. effClose ends the object's life and, because the record is a member of
 * it, the record's too.
 */
#include "platform/vst/audioeffect.h"

namespace {

// The cast back from void* must name AudioEffect, the exact type the constructor stored, or the
// pointer could be off for a derived class.
AudioEffect* effect_of(AEffect* e) { return e != nullptr ? static_cast<AudioEffect*>(e->object) : nullptr; }

// The record's C entry points. Each one stops every exception here.
VstIntPtr dispatch_entry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  AudioEffect* self = effect_of(e);
  if (self == nullptr) return 0;
  VstIntPtr result = 0;
  try {
    result = self->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    result = 0;
  }
  // Deletion happens even when close() threw, and the host gets 1 either way. After it, e points
  // into freed memory, so nothing below may read the record.
  if (opcode == effClose) {
    try {
      delete self;
    } catch (...) {
    }
    return 1;
  }
  return result;
}

void set_parameter_entry(AEffect* e, VstInt32 index, float value) {
  try {
    if (AudioEffect* self = effect_of(e)) self->setParameter(index, value);
  } catch (...) {
  }
}

// A missing effect and a throwing getParameter both read as 0.
float get_parameter_entry(AEffect* e, VstInt32 index) {
  try {
    if (AudioEffect* self = effect_of(e)) return self->getParameter(index);
  } catch (...) {
  }
  return 0.0f;
}

// After an exception the outputs keep whatever was written before the throw.
void process_replacing_entry(AEffect* e, float** inputs, float** outputs, VstInt32 frames) {
  try {
    if (AudioEffect* self = effect_of(e)) self->processReplacing(inputs, outputs, frames);
  } catch (...) {
  }
}

// The old accumulating call: hosts of this interface use processReplacing
// (the flag says so); adding nothing leaves the host's buffers as they are.
void process_accumulating_entry(AEffect*, float**, float**, VstInt32) {}

}  // namespace

// cEffect starts zeroed, so what is not set here, such as flags and processDoubleReplacing, stays
// 0 or null until a setter or the derived class changes it.
AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams) {
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatch_entry;
  cEffect.process = process_accumulating_entry;
  cEffect.setParameter = set_parameter_entry;
  cEffect.getParameter = get_parameter_entry;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.ioRatio = 1.0f;
  cEffect.object = this;
  cEffect.uniqueID = 0x4e6f4e6d;  // placeholder until the plug-in sets its own
  cEffect.version = 1;
  cEffect.processReplacing = process_replacing_entry;
}

// The derived parts are already destroyed when this body runs, so an editor's destructor must not
// rely on them.
AudioEffect::~AudioEffect() {
  delete editor;
  editor = nullptr;
}

void AudioEffect::setEditor(AEffEditor* newEditor) {
  editor = newEditor;
  set_flag(effFlagsHasEditor, editor != nullptr);
}

// The value is stored before the host hears of it, so a host that reads the parameter back inside
// the callback gets the new one.
void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
  setParameter(index, value);
  if (audioMaster != nullptr) audioMaster(&cEffect, audioMasterAutomate, index, 0, nullptr, value);
}

VstInt32 AudioEffect::getMasterVersion() {
  if (audioMaster == nullptr) return 0;
  return static_cast<VstInt32>(audioMaster(&cEffect, audioMasterVersion, 0, 0, nullptr, 0.0f));
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      return 0;
    // The range is tested on the full 64-bit value before narrowing: with 4 programs, 0 to 3 pass,
    // while 4294967296 is refused instead of being cut to program 0.
    case effSetProgram:
      // Program numbers the record does not have are refused here already.
      if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (ptr != nullptr) setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr != nullptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr != nullptr) getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr != nullptr) getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr != nullptr) getParameterName(index, static_cast<char*>(ptr));
      return 0;
    // The rate travels in opt, whereas the block size below comes in value.
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<VstInt32>(value));
      return 0;
    case effMainsChanged:
      if (value != 0)
        resume();
      else
        suspend();
      return 0;
    // isOpen() is not asked, since a host may need the size before it creates the parent window.
    case effEditGetRect:
      if (editor != nullptr && ptr != nullptr) return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
      return 0;
    case effEditOpen:
      if (editor == nullptr) return 0;
      // A second open without a close: the first window goes first.
      if (editor->isOpen()) editor->close();
      return editor->open(ptr) ? 1 : 0;
    case effEditClose:
      if (editor != nullptr) editor->close();
      return 0;
    case effEditIdle:
      if (editor != nullptr) editor->idle();
      return 0;
    // ptr receives the address of the data and the return value is its byte count; a nonzero index
    // asks for one program.
    case effGetChunk:
      if (ptr == nullptr) return 0;
      return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
      if (ptr == nullptr) return 0;
      return setChunk(ptr, static_cast<VstInt32>(value), index != 0);
    default:
      return 0;
  }
}

// An override in a derived class should pass unknown opcodes on likewise, or open, close, program
// and editor calls are lost.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  switch (opcode) {
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
      // && binds tighter than ?:, so a null ptr yields 0 without the virtual call.
      return ptr != nullptr && string2parameter(index, static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProgramNameIndexed:
      // The category comes in value and the program number in index.
      return ptr != nullptr && getProgramNameIndexed(static_cast<VstInt32>(value), index, static_cast<char*>(ptr))
                 ? 1
                 : 0;
    case effGetPlugCategory:
      return getPlugCategory();
    case effSetBypass:
      return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
      return ptr != nullptr && getEffectName(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorString:
      return ptr != nullptr && getVendorString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetProductString:
      return ptr != nullptr && getProductString(static_cast<char*>(ptr)) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effCanDo:
      return ptr != nullptr ? canDo(static_cast<char*>(ptr)) : 0;
    case effGetTailSize:
      return getGetTailSize();
    case effGetVstVersion:
      return getVstVersion();
    case effEditKeyDown:
    case effEditKeyUp:
      if (editor != nullptr) {
        // The key code keeps the low byte of value, and opt loses its fraction: 2.0 becomes
        // modifier 2.
        VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
        bool used = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
        return used ? 1 : 0;
      }
      return 0;
    case effSetEditKnobMode:
      if (editor != nullptr) return editor->setKnobMode(static_cast<VstInt32>(value)) ? 1 : 0;
      return 0;
    case effStartProcess:
      return startProcess();
    case effStopProcess:
      return stopProcess();
    case effSetProcessPrecision:
      return setProcessPrecision(static_cast<VstInt32>(value)) ? 1 : 0;
    case effVendorSpecific:
      return vendorSpecific(index, value, ptr, opt);
    default:
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

// False means either that there is no host callback or that the host answered 0.
bool AudioEffectX::beginEdit(VstInt32 index) {
  return audioMaster != nullptr && audioMaster(&cEffect, audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::endEdit(VstInt32 index) {
  return audioMaster != nullptr && audioMaster(&cEffect, audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0;
}

// The host is handed the record itself, so new channel counts or delay must be set before this
// call.
bool AudioEffectX::ioChanged() {
  return audioMaster != nullptr && audioMaster(&cEffect, audioMasterIOChanged, 0, 0, nullptr, 0.0f) != 0;
}
