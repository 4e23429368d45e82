// The windowing API subset in one include: base types, strings, files and
// paths, time, the read-only registry, debugger output, and the windowing
// calls themselves.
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
