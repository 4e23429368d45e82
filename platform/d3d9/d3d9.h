// The graphics runtime: one include for every type, constant and interface.
//
// Implements: Direct3DCreate9 (a runtime object whose one device type is the
// software device, D3DDEVTYPE_REF) and a test hook that replaces it.
// Leaves out: the extended runtime and its devices.
#pragma once

#include "platform/d3d9/d3d9_caps.h"
#include "platform/d3d9/d3d9_interfaces.h"
#include "platform/d3d9/d3d9_states.h"
#include "platform/d3d9/d3d9_types.h"

// Creates the runtime object; null unless SDKVersion is D3D_SDK_VERSION.
IDirect3D9* Direct3DCreate9(UINT SDKVersion);

// Test hook: while a factory is set, Direct3DCreate9 returns what it returns
// (for scripted fake runtimes). Null restores the real runtime.
void RbSetDirect3DCreate9Override(IDirect3D9* (*factory)(UINT sdkVersion));
