// What a host may ask the effect beyond VST's own calls (effVendorSpecific):
// where the IR passes stand, for hosts that wait for them before audio.
#pragma once

#include <cstdint>

constexpr std::int32_t kIrStateQuery = 0x544B6972;  // 'TKir', the index
enum IrState : std::intptr_t {
  kIrStateIdle = 1,     // every request served
  kIrStateBusy = 2,     // a request waits or a pass runs
  kIrStateStopped = 3,  // no IR work: a locked instance, or no worker (none made, or ended by a failure)
};
