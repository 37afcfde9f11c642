// An IR file chosen for the effect as its editor chooses one, and waiting
// until the effect has prepared it.
#pragma once

#include <string>

#include "tools/testhost/test_host.h"

namespace testhost {

// Writes `path` into the current program (a program chunk read, changed
// and given back) and sends the hidden index 43. False with `error` when
// the path does not fit the program's field or the effect refuses it.
bool choose_ir_file(Host& host, const std::string& path, std::string& error);

// Polls the effect until every IR request is served. Anything but `done`
// comes with `error` saying why.
enum class IrWait { done, timed_out, no_ir_work, not_answered };
IrWait wait_for_ir_passes(Host& host, double timeout_seconds, std::string& error);

}  // namespace testhost
