// The vertex layouts of the baker's quads, both six floats (24 bytes) drawn
// with DrawPrimitiveUP as two-triangle fans.
#pragma once

#include "platform/d3d9/d3d9.h"

// Screen quads: x, y, z, rhw, u, v.
struct RhwTexVertex {
    float x, y, z, rhw, u, v;
};
constexpr DWORD kRhwTexFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Clip-space quads: x, y, z, u, v and an unused sixth float that keeps the
// stride at 24 bytes.
struct ClipTexVertex {
    float x, y, z, u, v, unused;
};
constexpr DWORD kClipTexFvf = D3DFVF_XYZ | D3DFVF_TEX1;

static_assert(sizeof(RhwTexVertex) == 24 && sizeof(ClipTexVertex) == 24);
static_assert(kRhwTexFvf == 0x104 && kClipTexFvf == 0x102);

inline void DrawQuadFan(IDirect3DDevice9* device, const void* vertices) {
    device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, 24);
}
