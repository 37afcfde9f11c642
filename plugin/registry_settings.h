// The plug-in's three settings in the registry: "InstallDir" (machine hive
// only), "Latency" and "Runs" (user hive when it has the value, else the
// machine hive; written to the user hive). Failures throw
// std::runtime_error carrying the user-facing message.
#pragma once

#include <string>

// Fills `install_dir`; true, or throws (the string is then unchanged).
bool read_install_settings(std::string& install_dir);
// 0..15999, or -1 when the stored number is outside that range; throws.
int read_latency_setting();
// Stores `latency` as decimal text in the user hive; true, or throws.
bool write_latency_setting(int latency);
// 0..15999, or 0 when the stored number is outside that range; throws.
int read_run_count();
// Stores `count` as decimal text in the user hive; true, or throws.
bool write_run_count(int count);

// The reader's conversion: leading blanks, one sign, the digits up to the
// first other character, 0 without digits; saturates instead of overflowing.
long long settings_text_to_integer(const std::string& text);
