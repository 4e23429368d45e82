// Direct3D value names: fixed texts for the values that the settings dialog
// lists and that the frame status line shows. Every text is a constant with
// static lifetime; callers must not free or change it.
#pragma once

#include "platform/d3d9/d3d9.h"

// "D3DDEVTYPE_HAL", "D3DDEVTYPE_REF", "D3DDEVTYPE_SW", else "Unknown devType".
const char* DeviceTypeName(D3DDEVTYPE deviceType);

// "D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_NONMASKABLE",
// "D3DMULTISAMPLE_<n>_SAMPLES" for 2 to 16, else "Unknown Multisample Type".
const char* MultisampleTypeName(D3DMULTISAMPLE_TYPE multisampleType);

// "SOFTWARE_VP", "MIXED_VP", "HARDWARE_VP", "PURE_HARDWARE_VP" for the
// values 0 to 3 of `VertexProcessingType`, else "Unknown VertexProcessingType".
const char* VertexProcessingTypeName(UINT vertexProcessingType);

// "D3DPRESENT_INTERVAL_DEFAULT", _ONE, _TWO, _THREE, _FOUR, _IMMEDIATE for
// the single interval values, else "Unknown PresentInterval".
const char* PresentIntervalName(UINT presentInterval);

// The name of the format in the D3DFORMAT enumeration ("D3DFMT_X8R8G8B8"),
// or without its "D3DFMT_" prefix when `withPrefix` is false ("X8R8G8B8").
// Formats outside the known 56 give "Unknown format" either way.
const char* FormatName(D3DFORMAT format, bool withPrefix);
