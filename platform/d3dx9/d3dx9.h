// The utility library: one include for all of it.
//
// Implements: the includes of math, buffers, meshes, texture files and
// filling, the error trace, and effects.
#pragma once

#include "platform/d3dx9/d3d9_bridge.h"
#include "platform/d3dx9/d3dx9_buffer.h"
#include "platform/d3dx9/d3dx9_effect.h"
#include "platform/d3dx9/d3dx9_math.h"
#include "platform/d3dx9/d3dx9_mesh.h"
#include "platform/d3dx9/d3dx9_tex.h"
#include "platform/d3dx9/dxerr.h"
