/*
 * Plays the VST 2 host: loads a module, creates an effect through its entry point, sends it
 * opcodes and answers the ones it sends back. The effect's callback is a plain function with no
 * Host argument, so a process-wide registry maps effects to their Hosts, and g_creating stands in
 * until an effect is registered. Calls are logged before they are answered. One mutex guards the
 * registry and another, in each Host, its log.
 */
#include "tools/testhost/test_host.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace testhost {
namespace {

// Calls made before the effect has its record arrive with a null effect;
// they belong to the host that is creating one on this thread.
thread_local Host* g_creating = nullptr;

// To be held around any use of registry(). Both are function-local statics, built on first use, so
// they do not depend on the order in which files are initialised.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::map<AEffect*, Host*>& registry() {
  static std::map<AEffect*, Host*> r;
  return r;
}

std::string hex32(VstInt32 v) {
  char buf[16];
  // "0x", eight digits and the terminator take 11 of the 16 bytes. The cast shows a negative value
  // by its bits: -1 gives 0xffffffff.
  std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(v));
  return buf;
}

}  // namespace

std::unique_ptr<Module> Module::load(const std::string& path, std::string* error) {
  // RTLD_NOW makes an unresolved symbol fail here with a message, not later in the middle of a
  // call. RTLD_LOCAL keeps the module's symbols from serving libraries loaded afterwards.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error) *error = dlerror();
    return nullptr;
  }
  std::unique_ptr<Module> m(new Module);
  m->handle_ = handle;
  m->vst_plugin_main_ = reinterpret_cast<EntryProc>(dlsym(handle, "VSTPluginMain"));
  m->main_ = reinterpret_cast<EntryProc>(dlsym(handle, "main"));
  // Either name is enough, so callers must be ready for one of the two to be null.
  if (m->vst_plugin_main_ == nullptr && m->main_ == nullptr) {
    if (error) *error = "no entry point (VSTPluginMain or main) in " + path;
    return nullptr;
  }
  return m;
}

Host::Host(VstIntPtr version_answer) : version_answer_(version_answer) {}

Host::~Host() { close(); }

// A Host holds one effect at a time, so an earlier one is closed first. The effect may call back
// from inside its entry function, before its address is known here, hence g_creating. The old
// value is put back so that one creation can nest in another. A null entry gives a null effect.
AEffect* Host::create(EntryProc entry) {
  close();
  Host* previous = g_creating;
  g_creating = this;
  AEffect* e = entry != nullptr ? entry(&Host::callback) : nullptr;
  g_creating = previous;
  if (e != nullptr) {
    std::lock_guard<std::mutex> lock(registry_mutex());
    registry()[e] = this;
  }
  effect_ = e;
  return e;
}

void Host::close() {
  if (effect_ == nullptr) return;
  AEffect* e = effect_;
  // Cleared before effClose, so a second close, such as the destructor's, does nothing. The
  // registry entry stays until effClose has returned, so callbacks made while closing still reach
  // this Host. After that `e` serves only as a key and is not dereferenced.
  effect_ = nullptr;
  e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f);
  std::lock_guard<std::mutex> lock(registry_mutex());
  registry().erase(e);
}

VstIntPtr Host::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  // Without an effect the answer is 0, as after close().
  if (effect_ == nullptr) return 0;
  return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

std::string Host::text(VstInt32 opcode, VstInt32 index, std::size_t size, VstIntPtr value) {
  // Starts as zeros, so an opcode the effect ignores reads as an empty string. The extra byte ends
  // a text that fills all `size` bytes.
  std::vector<char> buf(size + 1, 0);
  dispatch(opcode, index, value, buf.data());
  buf[size] = 0;
  return std::string(buf.data());
}

std::vector<HostCall> Host::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void Host::clear_calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

VstIntPtr Host::callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  Host* host = nullptr;
  if (effect == nullptr) {
    host = g_creating;
  } else {
    std::lock_guard<std::mutex> lock(registry_mutex());
    auto it = registry().find(effect);
    // An effect that passes its own record while still inside its entry function is not registered
    // yet and falls back to g_creating. That pointer is per thread, so such a call from another
    // thread can find no Host and gets 0.
    host = it != registry().end() ? it->second : g_creating;
  }
  return host != nullptr ? host->answer(effect, opcode, index, value, ptr, opt) : 0;
}

VstIntPtr Host::answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  {
    // Held only for the log entry. The effect may call from several threads, and calls() may be
    // copying the list meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(HostCall{opcode, index, value, opt, effect != nullptr});
  }
  // The rate and block size answered here are constants and do not follow what was sent with
  // effSetSampleRate or effSetBlockSize. Opcodes not listed get 0.
  switch (opcode) {
    case audioMasterVersion:
      return version_answer_;
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
    case audioMasterIdle:
      return 1;
    case audioMasterGetSampleRate:
      return 44100;
    case audioMasterGetBlockSize:
      return 512;
    default:
      return 0;
  }
}

std::string describe(Host& host) {
  std::ostringstream out;
  AEffect* e = host.effect();
  if (e == nullptr) return "no effect\n";
  // Reads the ID as four characters, highest byte first: 0x41424344 gives "ABCD".
  char id[5] = {static_cast<char>((e->uniqueID >> 24) & 0xff), static_cast<char>((e->uniqueID >> 16) & 0xff),
                static_cast<char>((e->uniqueID >> 8) & 0xff), static_cast<char>(e->uniqueID & 0xff), 0};
  std::string flags;
  if (e->flags & effFlagsHasEditor) flags += " has-editor";
  if (e->flags & effFlagsCanReplacing) flags += " can-replacing";
  if (e->flags & effFlagsProgramChunks) flags += " program-chunks";
  if (e->flags & effFlagsNoSoundInStop) flags += " no-sound-in-stop";
  out << "Effect name:    " << host.text(effGetEffectName, 0, kVstMaxEffectNameLen) << "\n";
  out << "Vendor:         " << host.text(effGetVendorString, 0, kVstMaxVendorStrLen) << "\n";
  out << "Product:        " << host.text(effGetProductString, 0, kVstMaxProductStrLen) << "\n";
  out << "Vendor version: " << host.dispatch(effGetVendorVersion) << "\n";
  out << "VST version:    " << host.dispatch(effGetVstVersion) << "\n";
  out << "Unique ID:      " << hex32(e->uniqueID) << " ('" << id << "')\n";
  out << "Category:       " << host.dispatch(effGetPlugCategory) << "\n";
  out << "Inputs/outputs: " << e->numInputs << " / " << e->numOutputs << "\n";
  out << "Programs:       " << e->numPrograms << "\n";
  out << "Parameters:     " << e->numParams << "\n";
  out << "Flags:          " << hex32(e->flags) << flags << "\n";
  out << "Initial delay:  " << e->initialDelay << "\n";
  out << "Tail size:      " << host.dispatch(effGetTailSize) << "\n";
  void* data = nullptr;
  // Index 1 asks for the current program and 0 for the whole bank. Only the sizes are used, so
  // both calls may share `data`.
  VstIntPtr program_chunk = host.dispatch(effGetChunk, 1, 0, &data);
  VstIntPtr bank_chunk = host.dispatch(effGetChunk, 0, 0, &data);
  out << "Chunk sizes:    program " << program_chunk << ", bank " << bank_chunk << "\n";
  out << "\nParameters (index, name, value, display, label):\n";
  for (VstInt32 i = 0; i < e->numParams; ++i) {
    char line[160];
    std::string name = host.text(effGetParamName, i, kVstMaxParamStrLen);
    std::string display = host.text(effGetParamDisplay, i, kVstMaxParamStrLen);
    std::string label = host.text(effGetParamLabel, i, kVstMaxParamStrLen);
    // snprintf cuts an overlong line to the buffer.
    std::snprintf(line, sizeof line, "  %2d  %-8s  %9.6f  %8s %s\n", i, name.c_str(), e->getParameter(e, i),
                  display.c_str(), label.c_str());
    out << line;
  }
  out << "\nPrograms:\n";
  for (VstInt32 p = 0; p < e->numPrograms; ++p) {
    char line[80];
    // Asks for the name by index, which leaves the current program selected.
    std::string name = host.text(effGetProgramNameIndexed, p, kVstMaxProgNameLen);
    std::snprintf(line, sizeof line, "  %2d  %s\n", p, name.c_str());
    out << line;
  }
  return out.str();
}

}  // namespace testhost
