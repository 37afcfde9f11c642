// tolv-testhost info MODULE: loads the module as a host does and prints
// what the host sees of its effect.
// tolv-testhost editor MODULE [options]: opens the effect's editor in an X
// window of its own (editor_window.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/testhost/editor_window.h"
#include "tools/testhost/test_host.h"

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "editor") == 0)
    return testhost::run_editor_command(std::vector<std::string>(argv + 2, argv + argc));
  if (argc != 3 || std::strcmp(argv[1], "info") != 0) {
    std::fprintf(stderr, "usage: %s info MODULE.so\n       %s %s", argv[0], argv[0], testhost::kEditorUsage);
    return 2;
  }
  std::string error;
  auto module = testhost::Module::load(argv[2], &error);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  testhost::Host host;
  if (host.create(module->entry() ? module->entry() : module->main_entry()) == nullptr) {
    std::fprintf(stderr, "the module created no effect\n");
    return 1;
  }
  host.dispatch(effOpen);
  std::fputs(testhost::describe(host).c_str(), stdout);
  host.close();
  return 0;
}
