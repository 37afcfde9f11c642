// Frames in the host's window: a child window of the X11 Window that
// effEditOpen passes, on a Display connection of the kit's own. Events are
// drained without blocking and the damage repainted once per idle from a
// back buffer, all on the host's GUI thread.
#pragma once

#include "platform/kit/core/frame.h"

namespace kit {

// New frames get an X11 child window of the parent they are given (a
// frame with a null parent, or one the display refuses, gets none).
// Returns the factory installed before.
FrameWindowFactory use_x11_frames();

}  // namespace kit
