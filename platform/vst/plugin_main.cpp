/*
 * Questions the host before running the factory, so a refused host costs no instance; the returned
 * record lives inside the effect, until effClose.
 */
#include "platform/vst/plugin_main.h"

namespace vst {

AEffect* plugin_main(audioMasterCallback audioMaster, EffectFactory factory) noexcept {
  try {
    if (audioMaster == nullptr || factory == nullptr) return nullptr;
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    AudioEffect* effect = factory(audioMaster);
    if (effect == nullptr) return nullptr;
    return effect->getAeffect();
  } catch (...) {
    return nullptr;
  }
}

}  // namespace vst
