// tolv-testhost info MODULE: loads the module as a host does and prints
// what the host sees of its effect.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/testhost/test_host.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "info") != 0) {
    std::fprintf(stderr, "usage: %s info MODULE.so\n", argv[0]);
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
