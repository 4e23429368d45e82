// The windowing API subset in one include: base types, strings, files and
// paths, time, the read-only registry, debugger output, and the windowing
// calls themselves.
//
// Inside, from the bottom up; each part calls those below it:
//   the application   internal/application, objects, key_state: the Qt
//                     application, its event pump and event filter,
//                     handles, the keyboard and pointer state
//   the queue         message_queue.cpp (internal/queue.h): messages by
//                     window handle; it asks the windows what it needs
//                     through MessageTargets, which window.cpp answers
//   windows           window.cpp, window_widgets.cpp
//                     (internal/window_impl.h): window objects and the Qt
//                     widgets that show them
//   on top            menus (which windows reach through WindowMenus),
//                     input, gdi, controls, dialogs, message boxes,
//                     display_services (presentation)
// The calls that still go up are few and named: the event filter hands its
// messages to the queue (Qt delivers events inside the pump), and a window
// asks controls, input and gdi for what its class needs (the last section
// of internal/window_impl.h).
#pragma once

#include "platform/win/win_types.h"

#include "platform/win/debug_output.h"
#include "platform/win/files.h"
#include "platform/win/registry.h"
#include "platform/win/strings.h"
#include "platform/win/time.h"

#include "platform/win/dialogs.h"
#include "platform/win/gdi.h"
#include "platform/win/input.h"
#include "platform/win/menus.h"
#include "platform/win/message_box.h"
#include "platform/win/message_queue.h"
#include "platform/win/window.h"
