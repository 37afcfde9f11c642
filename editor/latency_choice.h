// The latency menu: its entries, the latency in force and what a choice
// does (it is stored for the next instance; the running one keeps its own).
#pragma once

#include <string>
#include <vector>

class CPluginEffect;

constexpr int kLatencyChoiceCount = 6;
// In samples, in menu order; 0 is zero-latency mode.
extern const int latency_choices[kLatencyChoiceCount];

// "Zero delay     ", "512 samples     ", ... (each ends in five blanks).
std::vector<std::string> latency_menu_entries();
// The entry that shows a stored setting: its size's entry, else "Zero delay".
int latency_menu_entry_for(int stored_latency);

// 0 in zero-latency mode, else twice the half latency.
int latency_in_force(const CPluginEffect& effect);

// The notice shown for a choice that differs from the latency in force.
std::string latency_notice_text(int latency, float sample_rate);

// The latency that menu value `value` stands for (its entry, truncated).
int latency_for_menu_value(float value);

// Stores `latency` with write_latency_setting (which throws on registry
// errors), then shows the notice unless it is the latency in force.
void store_latency_choice(CPluginEffect& effect, int latency);
