// Everything an editor uses of the widget kit.
#pragma once

#include "platform/kit/cairo/cairo_context.h"
#include "platform/kit/core/bitmap.h"
#include "platform/kit/core/control.h"
#include "platform/kit/core/draw_context.h"
#include "platform/kit/core/frame.h"
#include "platform/kit/core/gui_editor.h"
#include "platform/kit/core/mailbox.h"
#include "platform/kit/core/splash_screen.h"
#include "platform/kit/core/tab_view.h"
#include "platform/kit/core/text_views.h"
#include "platform/kit/core/types.h"
#include "platform/kit/core/view.h"
