// tolv-editor-render OUT_DIR [--machine-hive FILE]
// Opens an instance's window on a headless frame, lets the instance prepare
// its first program's IR as it does when a host starts it, and writes the
// "IR" tab (OUT_DIR/editor-ir.png) and the "EQ" tab (OUT_DIR/editor-eq.png). The
// instance reads its settings from the given machine hive (an install
// folder's TolvenariumKS.reg) and counts its run in a user hive of its own,
// which is removed again; boxes are written to stderr, never shown.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "editor/main_tabs.h"
#include "editor/plugin_editor.h"
#include "platform/kit/headless/headless_window.h"
#include "platform/os/message_box.h"
#include "plugin/host_queries.h"
#include "plugin/plugin_effect.h"

namespace {

VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) { return opcode == audioMasterVersion ? 2400 : 0; }

// The host's first sample-rate call loads the current program's IR; the
// window follows at its idles. False when no pass finished in time.
bool load_first_ir(CPluginEffect& effect, CPluginEditor& editor) {
  effect.setSampleRate(44100.0f);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (effect.dispatcher(effVendorSpecific, kIrStateQuery, 0, nullptr, 0.0f) == kIrStateBusy) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    editor.idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The end of the cycle (indicator, label, display) reaches the window
  // right after the last pass.
  for (int i = 0; i < 20; ++i) {
    editor.idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

int usage() {
  std::fprintf(stderr, "usage: tolv-editor-render OUT_DIR [--machine-hive FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::filesystem::path out = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--machine-hive" && i + 1 < argc)
      setenv("TOLVENARIUM_MACHINE_HIVE", argv[++i], 1);
    else
      return usage();
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  const std::string user_hive =
      (std::filesystem::temp_directory_path() / ("tolv-editor-render-" + std::to_string(getpid()) + ".reg")).string();
  setenv("TOLVENARIUM_USER_HIVE", user_hive.c_str(), 1);
  os::set_message_box_handler([](const os::MessageBoxCall& call) { return os::default_message_box_answer(call.style); });

  kit::use_headless_frames();
  install_editor_factory();
  int status = 0;
  {
    CPluginEffect effect(&host);
    auto* editor = dynamic_cast<CPluginEditor*>(effect.getEditor());
    if (editor == nullptr || !editor->open(nullptr)) {
      std::fprintf(stderr, "tolv-editor-render: the window could not be opened\n");
      status = 1;
    } else {
      if (!load_first_ir(effect, *editor)) std::fprintf(stderr, "tolv-editor-render: the IR was not ready in time\n");
      const char* names[2] = {"editor-ir.png", "editor-eq.png"};
      for (int tab = 0; tab < 2; ++tab) {
        editor->main_tab_view->selectTab(tab);
        editor->idle();
        kit::HeadlessWindow* window = kit::headless_window(editor->getFrame());
        window->render(true);
        const std::string path = (out / names[tab]).string();
        if (!window->write_png(path)) {
          std::fprintf(stderr, "tolv-editor-render: cannot write %s\n", path.c_str());
          status = 1;
        } else {
          std::printf("%s\n", path.c_str());
        }
      }
      editor->close();
    }
  }
  std::filesystem::remove(user_hive, ec);
  return status;
}
