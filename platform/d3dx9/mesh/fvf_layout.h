// Where each part of a vertex lies in a flexible-vertex-format vertex.
//
// Implements: the sizes and byte offsets of position (XYZ, XYZRHW, XYZW,
// XYZB1..5), normal, point size, diffuse, specular and up to eight texture
// coordinate sets of 1 to 4 floats.
// Leaves out: nothing of the FVF codes; vertex declarations are not FVFs.
#pragma once

#include "platform/win/win_types.h"

namespace rb::mesh {

constexpr int kNone = -1;

struct FvfLayout {
    bool valid = false;
    UINT stride = 0;
    UINT positionSize = 0; // bytes of position data (incl. blend weights)
    int normal = kNone;    // byte offsets, kNone when absent
    int pointSize = kNone;
    int diffuse = kNone;
    int specular = kNone;
    UINT texCount = 0;
    int tex[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
    UINT texSize[8] = {}; // bytes per set
};

// The layout of `fvf`; `valid` is false for codes that describe no vertex.
FvfLayout LayoutOf(DWORD fvf);

// Copies the parts `from` and `to` share from one vertex to the other and
// sets the parts only `to` has to zero.
void ConvertVertex(const FvfLayout& from, const void* src, const FvfLayout& to, void* dst);

} // namespace rb::mesh
