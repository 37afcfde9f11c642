// An instance with a recording editor and band log, for driving the
// effect's operations directly.
#pragma once

#include <memory>
#include <vector>

#include "plugin/plugin_effect.h"

namespace testing_support {

struct EditorCall {
  VstInt32 index;
  float value;
  bool ir_change_requested;  // as it stood when the editor was told
};

class RecordingEditor : public AEffEditor {
 public:
  RecordingEditor(CPluginEffect* effect, std::vector<EditorCall>& log) : AEffEditor(effect), effect_(effect), log_(log) {}
  void setParameter(VstInt32 index, float value) override {
    log_.push_back({index, value, effect_->ir_change_requested.load()});
  }

 private:
  CPluginEffect* effect_;
  std::vector<EditorCall>& log_;
};

class TestEffect : public CPluginEffect {
 public:
  // The tests watch the request flags themselves: unless asked to keep it,
  // "IR Thread 1" is stopped so that no pass consumes them.
  explicit TestEffect(bool keep_ir_thread = false) : CPluginEffect(nullptr) {
    setEditor(new RecordingEditor(this, editor_calls));
    if (!keep_ir_thread) stop_ir_thread();
  }
  void configure_eq_band(int band) override {
    configured_bands.push_back(band);
    CPluginEffect::configure_eq_band(band);
  }
  VstInt32 current() const { return curProgram; }
  void clear_logs() {
    editor_calls.clear();
    configured_bands.clear();
    ir_change_requested = false;
    reload_ir_requested = false;
  }

  std::vector<EditorCall> editor_calls;
  std::vector<int> configured_bands;
};

}  // namespace testing_support
