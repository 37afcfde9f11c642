// tolv-testhost editor MODULE [--screenshot FILE.png] [--seconds N]
// [--cycles N]: opens the effect's editor in an X window of its own and
// drives effEditIdle at about 30 Hz for N seconds, as a host's GUI thread
// does; with --cycles it closes and opens the editor again N times. It
// prints the window id, each open and close, and the edits and automation
// the effect reports, one line each.
#pragma once

#include <string>
#include <vector>

namespace testhost {

inline constexpr const char* kEditorUsage =
    "editor MODULE.so [--screenshot FILE.png] [--seconds N] [--cycles N]\n";

// Exit status: 0, 1 when the module, its editor or the display fail, 2 for
// bad arguments.
int run_editor_command(const std::vector<std::string>& args);

}  // namespace testhost
