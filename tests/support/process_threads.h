// Threads of this process found by name, for tests that must outwait a
// module's detached background work before they remove its folders.
#pragma once

#include <string>

namespace tolv_test {

// How many threads of this process carry `name` (as pthread_setname_np set it).
int threads_named(const std::string& name);
// Waits (without a verdict on time) until no thread carries `name`.
void await_no_thread_named(const std::string& name);

}  // namespace tolv_test
