// tolv-testhost info MODULE: loads the module as a host does and prints
// what the host sees of its effect.
// tolv-testhost render MODULE IN.wav OUT.wav [options]: runs a WAV file
// through the effect and prints the latency it reports.
// tolv-testhost editor MODULE [options]: opens the effect's editor in an X
// window of its own (editor_window.h).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/testhost/editor_window.h"
#include "tools/testhost/render.h"
#include "tools/testhost/test_host.h"

namespace {

void usage(const char* program) {
  std::fprintf(stderr, "usage: %s info MODULE.so\n       %s %s       %s %s", program, program, testhost::kRenderUsage,
               program, testhost::kEditorUsage);
}

int info(const char* path) {
  std::string error;
  auto module = testhost::Module::load(path, &error);
  if (!module) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, error.c_str());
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "info") == 0) return info(argv[2]);
  if (argc >= 2 && std::strcmp(argv[1], "editor") == 0)
    return testhost::run_editor_command(std::vector<std::string>(argv + 2, argv + argc));
  if (argc >= 2 && std::strcmp(argv[1], "render") == 0) {
    testhost::RenderCommand command;
    std::string error;
    if (!testhost::parse_render_command(std::vector<std::string>(argv + 2, argv + argc), command, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      usage(argv[0]);
      return 2;
    }
    return testhost::run_render_command(command);
  }
  usage(argv[0]);
  return 2;
}
