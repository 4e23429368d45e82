// Flexible-vertex-format layouts and vertex conversion.
#include "platform/d3dx9/mesh/fvf_layout.h"

#include "platform/d3dx9/d3d9_bridge.h"

#include <algorithm>
#include <cstring>

namespace rb::mesh {

// Turns a vertex format code into byte offsets and a stride, and copies one vertex between two
// such layouts. LayoutOf moves a running offset past each component present, in memory order;
// ConvertVertex then pairs components through those offsets. An unknown position format or more
// than 8 texture sets returns before stride and valid are assigned.
FvfLayout LayoutOf(DWORD fvf) {
    FvfLayout l;
    UINT offset = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case 0:
        break;
    case D3DFVF_XYZ:
        offset = 12;
        break;
    case D3DFVF_XYZRHW:
        offset = 16;
        break;
    case D3DFVF_XYZW:
        offset = 16;
        break;
    case D3DFVF_XYZB1:
        offset = 16;
        break;
    case D3DFVF_XYZB2:
        offset = 20;
        break;
    case D3DFVF_XYZB3:
        offset = 24;
        break;
    case D3DFVF_XYZB4:
        offset = 28;
        break;
    case D3DFVF_XYZB5:
        offset = 32;
        break;
    default:
        return l;
    }
    l.positionSize = offset;
    // The order of these calls fixes the offsets: after a 12-byte position, a normal starts at 12
    // and diffuse at 24.
    auto take = [&](DWORD bit, UINT size) {
        if (!(fvf & bit))
            return kNone;
        int at = (int)offset;
        offset += size;
        return at;
    };
    l.normal = take(D3DFVF_NORMAL, 12);
    l.pointSize = take(D3DFVF_PSIZE, 4);
    l.diffuse = take(D3DFVF_DIFFUSE, 4);
    l.specular = take(D3DFVF_SPECULAR, 4);
    l.texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (l.texCount > 8)
        return l;
    for (UINT i = 0; i < l.texCount; ++i) {
        static const UINT kFloats[4] = {2, 3, 4, 1}; // D3DFVF_TEXTUREFORMAT2, 3, 4, 1
        // Each set has two bits from bit 16 up: code 0 means 2 floats, 8 bytes; code 3 means 1
        // float, 4 bytes.
        l.texSize[i] = 4 * kFloats[(fvf >> (16 + 2 * i)) & 3];
        l.tex[i] = (int)offset;
        offset += l.texSize[i];
    }
    l.stride = offset;
    l.valid = offset > 0;
    return l;
}

void ConvertVertex(const FvfLayout& from, const void* src, const FvfLayout& to, void* dst) {
    const uint8_t* s = (const uint8_t*)src;
    uint8_t* d = (uint8_t*)dst;
    // Components the source lacks stay zero. The buffers must not overlap, because this clears dst
    // before src is read.
    std::memset(d, 0, to.stride);
    std::memcpy(d, s, std::min(from.positionSize, to.positionSize));
    auto part = [&](int fromAt, int toAt, UINT toSize, UINT fromSize) {
        if (fromAt != kNone && toAt != kNone)
            std::memcpy(d + toAt, s + fromAt, std::min(toSize, fromSize));
    };
    part(from.normal, to.normal, 12, 12);
    part(from.pointSize, to.pointSize, 4, 4);
    part(from.diffuse, to.diffuse, 4, 4);
    part(from.specular, to.specular, 4, 4);
    for (UINT i = 0; i < to.texCount && i < from.texCount; ++i)
        part(from.tex[i], to.tex[i], to.texSize[i], from.texSize[i]);
}

} // namespace rb::mesh
