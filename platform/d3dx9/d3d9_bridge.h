// The graphics-runtime types the utility library's headers need: the
// runtime's umbrella header (value types, enumerations, device interfaces).
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/win/win_types.h"
