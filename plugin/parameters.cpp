// Parameters: the table, set/get with the IR request logic, the texts.
#include "plugin/parameters.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "plugin/plugin_effect.h"
#include "plugin/value_helpers.h"

namespace {

// Answers the host's parameter calls and turns edits into work for the IR worker. A set stores the
// value in the current program under ir_settings_lock, redesigns the equaliser band it belongs to,
// asks for an IR pass if the prepared IR depends on it, and then tells the editor. The display
// texts combine the stored value with figures kept in atomics, such as the IR length. After those
// figures change, the refresh method sends the affected values to the editor again. The name and
// label tables share one index order, so an entry added to one must be added at the same place in
// the other.
constexpr const char* kNames[kNumParams] = {
    "DryGain",  "ReverbMix1", "IROnOff1", "IRNorm1",  "IRGain1",  "IRBal1",   "Length1",  "CropStrt1", "CropEnd1",
    "PreDelay1", "Attack1",   "Decay1",   "Sustain1", "Hold1",    "Release1", "Filters",  "Filter#1", "Mode #1",
    "Freq #1",  "Gain #1",    "Q #1",     "Filter#2", "Mode #2",  "Freq #2",  "Gain #2",  "Q #2",      "Filter#3",
    "Mode #3",  "Freq #3",    "Gain #3",  "Q #3",     "Filter#4", "Mode #4",  "Freq #4",  "Gain #4",   "Q #4",
    "Filter#5", "Mode #5",    "Freq #5",  "Gain #5",  "Q #5",
};

constexpr const char* kLabels[kNumParams] = {
    "dB",    "%",    "state", "dB", "dB",  "amt",   "%",    "ms", "ms", "ms",  "ms",    "ms",   "dB", "ms",
    "ms",    "state", "state", "type", "Hz", "dB", "amt",   "state", "type", "Hz", "dB", "amt", "state", "type",
    "Hz",    "dB",   "amt",   "state", "type", "Hz", "dB", "amt", "state", "type", "Hz", "dB", "amt",
};

bool in_table(VstInt32 index) { return index >= 0 && index < kNumParams; }

// At most 8 characters, zero-padded, and a zero at text[8]: 9 bytes.
void write_parameter_string(const char* s, char* text) {
  // strncpy pads short names with zeros but adds no terminator to a long one: "ReverbMix1" arrives
  // as "ReverbMi", and the next line ends it.
  std::strncpy(text, s, kVstMaxParamStrLen);
  text[kVstMaxParamStrLen] = 0;
}

void write_on_off(float v, char* text) { std::strcpy(text, v > 0.0f ? "On" : "Off"); }

}  // namespace

// Gives the whole name, unlike getParameterName, which cuts it for the host.
const char* parameter_name(int index) { return in_table(index) ? kNames[index] : nullptr; }
const char* parameter_label(int index) { return in_table(index) ? kLabels[index] : nullptr; }

void show_error_box(os::WindowHandle owner, const std::string& text) {
  os::message_box(owner, text, kErrorBoxTitle, os::MB_SETFOREGROUND | os::MB_ICONERROR);
}

void CPluginEffect::setParameter(VstInt32 index, float value) {
  try {
    // A locked instance ignores the set entirely: nothing is stored and the editor isn't told.
    if (!processing_enabled.load(std::memory_order_acquire)) return;
    bool request = false;
    {
      std::lock_guard<std::recursive_mutex> lock(ir_settings_lock);
      CPluginProgram* program = programs + curProgram;
      // Keeps the pointer in step with curProgram, because run_ir_change_pass takes its program
      // from here on the worker's thread.
      current_program.store(program, std::memory_order_release);
      if (in_table(index)) {
        // Only this value can differ from the record as it was: the lock
        // keeps every other writer out, so comparing its bytes is comparing
        // the whole record.
        float before = program->get_value(index);
        program->set_value(index, value);
        // A byte comparison also works for NaN, which never equals itself under ==; it treats 0.0
        // and -0.0 as different.
        bool changed = std::memcmp(&before, &value, sizeof value) != 0;
        // Gains, mix, on/off and balance fall outside this test, so changing them never costs an
        // IR pass.
        if (index == kIrNorm1 || (index >= kLength1 && index <= kFilters)) request = changed;
        // With "Filters" at 0 a band edit is stored and designed but starts no pass. Turning
        // "Filters" on is itself a change that requests one.
        if (index >= kFirstBandParam) request = changed && program->get_value(kFilters) > 0.0f;
      } else if (index == kIrFileChangedIndex) {
        request = true;
        reload_ir_requested.store(true, std::memory_order_release);
      }
    }
    // Five parameters per band: index 23, "Freq #2", gives (23 - 16) / 5 = 1, the second band.
    // This comes before the request so that the pass can copy the new design.
    if (index >= kFirstBandParam && index <= kLastParam) configure_eq_band((index - kFirstBandParam) / 5);
    // While in_set_program is set, single stores don't each start a pass.
    if (request && !in_set_program.load(std::memory_order_acquire)) request_ir_pass();
    if (editor != nullptr) editor->setParameter(index, value);
  } catch (const std::exception& e) {
    show_error_box(nullptr, std::string(e.what()) + ": Seen during setParameter");
  }
}

float CPluginEffect::getParameter(VstInt32 index) {
  CPluginProgram* program = programs + curProgram;
  current_program.store(program, std::memory_order_release);
  if (!processing_enabled.load(std::memory_order_acquire)) return 0.0f;
  // An unknown index reads as 0, the same answer a locked instance gives.
  if (!in_table(index)) return 0.0f;
  return program->get_value(index);
}

void CPluginEffect::getParameterName(VstInt32 index, char* text) {
  if (in_table(index)) write_parameter_string(kNames[index], text);
}

void CPluginEffect::getParameterLabel(VstInt32 index, char* label) {
  if (in_table(index)) write_parameter_string(kLabels[index], label);
}

void CPluginEffect::getParameterDisplay(VstInt32 index, char* text) {
  // For an unknown index the host's buffer is left untouched.
  if (!in_table(index)) return;
  CPluginProgram* program = programs + curProgram;
  current_program.store(program, std::memory_order_release);
  const float v = program->get_value(index);
  // Both lengths start at 0, so crop and envelope times read as zero until a length is stored.
  const float ir_ms = static_cast<float>(ir_length_ms.load(std::memory_order_relaxed));
  const float uncropped_ms = static_cast<float>(ir_uncropped_length_ms.load(std::memory_order_relaxed));
  switch (index) {
    case kDryGain:
    case kIrGain1:
      dB2string(parameter_gain(v, parameter_default(index)), text, kVstMaxParamStrLen);
      break;
    case kReverbMix1:
    case kIrBal1:
      // Truncated, not rounded: 0.999 shows as 99.
      float2string(std::trunc(100.0f * v), text, kVstMaxParamStrLen);
      break;
    case kIrOnOff1:
    case kFilters:
      write_on_off(v, text);
      break;
    case kIrNorm1:
      // When on, the text shows the stored normalisation gain, not the parameter's own value.
      if (v > 0.0f)
        dB2string(ir_normalisation_gain.load(std::memory_order_relaxed), text, kVstMaxParamStrLen);
      else
        std::strcpy(text, "Off");
      break;
    case kLength1:
      // The stored 0 to 1 means 50 to 150 percent, so 0.5 shows as 100.
      float2string(std::trunc(100.0f * (v + 0.5f)), text, kVstMaxParamStrLen);
      break;
    case kCropStart1:
    case kCropEnd1:
      // The squared scale gives finer control near zero: 0.5 of a 2000 ms IR is 500 ms. Crop uses
      // the uncropped length, the envelope times below use ir_length_ms.
      float2string(v * v * uncropped_ms, text, kVstMaxParamStrLen);
      break;
    case kPreDelay1:
      float2string(std::trunc(500.0f * v), text, kVstMaxParamStrLen);
      break;
    case kAttack1:
    case kDecay1:
    case kHold1:
    case kRelease1:
      float2string(v * v * ir_ms, text, kVstMaxParamStrLen);
      break;
    case kSustain1:
      dB2string(v, text, kVstMaxParamStrLen);
      break;
    // Indices 0 to 15 all have a case above, so only band parameters get here.
    default:
      eq_parameter_display(index, text);  // bands: from the band's left unit
      break;
  }
}

// Re-sends the IR-dependent readouts to the editor without storing the
// values again: a store from "IR Thread 1" could overwrite a value the host
// set meanwhile.
void CPluginEffect::refresh_ir_dependent_parameters() {
  if (!processing_enabled.load(std::memory_order_acquire)) return;
  static constexpr int kOrder[] = {kCropEnd1, kCropStart1, kPreDelay1, kAttack1, kDecay1,
                                   kSustain1, kHold1,      kRelease1,  kIrNorm1};
  CPluginProgram* program = programs + curProgram;
  for (int index : kOrder) {
    if (editor != nullptr) editor->setParameter(index, program->get_value(index));
  }
}

void CPluginEffect::request_ir_pass() {
  // The flag is set before the wake-up so that a woken worker finds it. Requests made before the
  // worker takes the flag merge into one pass.
  ir_change_requested.store(true, std::memory_order_release);
  trigger_ir_thread_if_present();
}

void CPluginEffect::trigger_ir_thread_if_present() {
  // Until instantiation created "IR Thread 1" the request waits in
  // ir_change_requested.
  if (ir_thread != nullptr) ir_thread->trigger_ir_thread();
}
