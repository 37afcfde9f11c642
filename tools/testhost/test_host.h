// A small VST 2.4 host: loads a module with dlopen, creates an effect with
// its own host callback and records what the effect tells it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst/aeffect.h"

namespace testhost {

using EntryProc = AEffect* (*)(audioMasterCallback);

// A loaded module; it stays loaded for the life of the process, as hosts
// that keep plug-in code mapped do.
class Module {
 public:
  // Null with `error` set when the file or its entry point is missing.
  static std::unique_ptr<Module> load(const std::string& path, std::string* error);
  EntryProc entry() const { return vst_plugin_main_; }
  EntryProc main_entry() const { return main_; }

 private:
  void* handle_ = nullptr;
  EntryProc vst_plugin_main_ = nullptr;
  EntryProc main_ = nullptr;
};

struct HostCall {
  VstInt32 opcode;
  VstInt32 index;
  VstIntPtr value;
  float opt;
  bool had_effect;  // false for calls made before the record existed
};

class Host {
 public:
  // `version_answer` is what audioMasterVersion gets.
  explicit Host(VstIntPtr version_answer = 2400);
  ~Host();  // closes the effect
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Calls the entry point with this host's callback; the record or null.
  AEffect* create(EntryProc entry);
  AEffect* effect() const { return effect_; }
  // effClose (the effect deletes itself); nothing when there is none.
  void close();

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f);
  // A string opcode into a zeroed buffer of `size` bytes.
  std::string text(VstInt32 opcode, VstInt32 index = 0, std::size_t size = 256, VstIntPtr value = 0);

  std::vector<HostCall> calls() const;
  void clear_calls();

  // The callback every effect of this host gets.
  static VstIntPtr callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                            float opt);

 private:
  VstIntPtr answer(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

  VstIntPtr version_answer_;
  AEffect* effect_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<HostCall> calls_;
};

// What `info` prints: properties, every parameter with name, label and
// display, the program names and the chunk sizes.
std::string describe(Host& host);

}  // namespace testhost
