#include "impulse/ir_overview.h"

namespace impulse {

int overview_floor_db(int bit_depth) {
  switch (bit_depth) {
    case 32: return -120;
    case 24: return -100;
    case 20: return -90;
    default: return -80;
  }
}

}  // namespace impulse
