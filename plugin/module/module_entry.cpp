// The module's two entry points. Some hosts look up "main" (the old name),
// others VSTPluginMain; both are the same function. "main" is bound with an
// assembler label so that no C++ function is called main.
#include "editor/plugin_editor.h"
#include "platform/kit/x11/x11_window.h"
#include "platform/vst/plugin_main.h"

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
  // Editor windows are X11 children of the host's window.
  kit::use_x11_frames();
  install_editor_factory();  // every instance of the module has its window
  return vst::plugin_main(audioMaster, &createEffectInstance);
}

extern "C" __attribute__((visibility("default"))) AEffect* vst_plugin_main_alias(audioMasterCallback audioMaster)
    __asm__("main");

AEffect* vst_plugin_main_alias(audioMasterCallback audioMaster) { return VSTPluginMain(audioMaster); }
