// Glue behind the exported entry point.
#pragma once

#include "platform/vst/audioeffect.h"

namespace vst {

using EffectFactory = AudioEffect* (*)(audioMasterCallback audioMaster);

// Asks the host for its VST version (all other arguments 0); a host that
// answers 0 gets no instance. Otherwise the factory's instance's record, or
// null when the factory gives none. Never throws.
AEffect* plugin_main(audioMasterCallback audioMaster, EffectFactory factory) noexcept;

}  // namespace vst
