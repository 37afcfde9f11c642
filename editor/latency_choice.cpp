/*
 * Links the latency menu, the stored setting and the latency the running effect uses. The index
 * into latency_choices is the menu entry, so entries, stored sizes and menu values all convert
 * through that one table. A choice is written to the registry first and then compared with the
 * latency in force; a difference brings up a notice, and the running effect is not changed here.
 */
#include "editor/latency_choice.h"

#include <cstdio>

#include "editor/formatters.h"
#include "platform/os/message_box.h"
#include "plugin/plugin_effect.h"
#include "plugin/registry_settings.h"

// Entry 0 must stay the zero-latency one: the menu text, the fallback for unknown sizes and the
// notice all rely on it.
const int latency_choices[kLatencyChoiceCount] = {0, 512, 1024, 2048, 4096, 8192};

std::vector<std::string> latency_menu_entries() {
  std::vector<std::string> entries{"Zero delay     "};
  for (int i = 1; i < kLatencyChoiceCount; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%d samples     ", latency_choices[i]);
    entries.emplace_back(text);
  }
  return entries;
}

// A stored size that is not in the table, such as 3000, selects entry 0.
int latency_menu_entry_for(int stored_latency) {
  int entry = 0;
  for (int i = 1; i < kLatencyChoiceCount; ++i)
    if (stored_latency == latency_choices[i]) entry = i;
  return entry;
}

int latency_in_force(const CPluginEffect& effect) {
  return effect.get_zero_latency_mode() ? 0 : 2 * effect.get_half_latency();
}

std::string latency_notice_text(int latency, float sample_rate) {
  if (latency == 0) return "Zero latency mode will be set next time the plugin is loaded.";
  char text[256];
  // For 2048 samples at 44100 Hz the delay is 2048 * 1000 / 44100, shown as 46.44ms.
  std::snprintf(text, sizeof text,
                "A latency of %i samples (%.2fms delay at the current samping rate of %iHz) will be used the next "
                "time the plugin is started.",
                latency, static_cast<double>(static_cast<float>(latency) * 1000.0f / sample_rate),
                saturating_trunc(sample_rate));
  return text;
}

int latency_for_menu_value(float value) {
  // A value of 2.9 selects entry 2, 1024 samples. Values outside the table go to its nearest end,
  // and NaN to entry 0.
  int i = saturating_trunc(value);
  if (i < 0) i = 0;
  if (i >= kLatencyChoiceCount) i = kLatencyChoiceCount - 1;
  return latency_choices[i];
}

void store_latency_choice(CPluginEffect& effect, int latency) {
  // If this throws, no notice appears, so the notice never announces a setting that was not
  // stored.
  write_latency_setting(latency);
  if (latency != latency_in_force(effect))
    os::message_box(nullptr, latency_notice_text(latency, effect.getSampleRate()), kErrorBoxTitle,
                    os::MB_SETFOREGROUND | os::MB_ICONINFORMATION);
}
