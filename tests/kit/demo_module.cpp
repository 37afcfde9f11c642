// The demo module: a pass-through effect whose editor shows every control
// kind, in X11 windows.
#include "platform/kit/x11/x11_window.h"
#include "platform/vst/plugin_main.h"
#include "tests/kit/demo_editor.h"

namespace {
AudioEffect* create(audioMasterCallback host) {
  kit::use_x11_frames();
  return new kit_demo::DemoEffect(host);
}
}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host) {
  return vst::plugin_main(host, create);
}
