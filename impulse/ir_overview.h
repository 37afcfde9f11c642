// The level overview of a prepared IR that the editor draws.
#pragma once

namespace impulse {

// Bottom of the overview's level scale for an IR's bit depth, in dB: the
// deeper the file, the lower the floor.
int overview_floor_db(int bit_depth);

}  // namespace impulse
