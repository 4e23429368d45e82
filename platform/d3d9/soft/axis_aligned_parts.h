// What the axis-aligned path's parts share (axis_aligned_path.cpp: the
// draw; axis_aligned_rows.cpp: filtered texel rows; axis_aligned_spans.cpp:
// the shading of row spans).
#pragma once

#include "platform/d3d9/soft/axis_aligned_path.h"
#include "platform/d3d9/soft/lanes8.h"

#include <cstdint>

namespace rb::d3d9::soft::axis_aligned {

// The draw's state as the path reads it.
struct Shading {
    // Sampling of stage 0.
    const TextureView::Level* level = nullptr;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    bool linear = false;
    DWORD addressU = D3DTADDRESS_CLAMP, addressV = D3DTADDRESS_CLAMP;
    uint32_t texCoord = kVaryingTexCoord0;
    // Texture stage.
    bool modulate = false; // texture times diffuse, else the texture alone
    bool alphaNeeded = false;
    // Output merger.
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    int32_t alphaRef = 0;
    bool depthTest = false, depthWrite = false;
    DWORD depthFunc = D3DCMP_LESSEQUAL;
    bool blend = false;
    bool targetAlpha = false;
    uint32_t keep = 0;  // bytes of the stored texel the write mask keeps
    uint32_t force = 0; // bits always set (the unused byte of X8R8G8B8)
    SurfaceView target, depth;
    // The stamp the draw's rows are marked with afterwards, and whether the
    // group being shaded is the draw's only one (its rows are then told by
    // that stamp on later draws).
    uint64_t writeStamp = 0;
    bool soleGroup = false;
};

// A triangle of the path: its set-up and the planes the shading reads.
struct PathTriangle {
    TriangleSetup setup;
    float w;             // 1/(1/w): constant over the triangle
    AttributePlane u, v; // texture coordinates (times 1/w)
    AttributePlane depth;
    float diffuse[4]; // clamped diffuse colour, constant over the triangle
    // Row spans: the bounds that vertical edges set on the columns and
    // horizontal ones on the rows, once, and the sloped edges that need
    // work per row.
    int64_t spanLeft, spanRight, rowFirst, rowLast;
    uint32_t rowEdgeCount;
    struct RowEdge {
        const TriangleEdge* edge;
        // The bound floor(k / divisor) of row `row`, as
        // quotient and remainder, stepped exactly from row to row by the
        // quotient and remainder of k's growth per row (dx * kSubPixel).
        int64_t row, quotient, remainder, stepQuotient, stepRemainder, divisor;
    } rowEdges[3];
};

// The horizontal footprint of each column of a group: the texel column(s)
// it reads and the linear weight, from the coordinate the rasteriser
// interpolates for that column.
struct Columns {
    int64_t x0 = 0;      // first column
    uint32_t n = 0;      // columns
    uint32_t stride = 0; // floats per plane: n rounded up, plus one vector
    int32_t* a = nullptr;
    int32_t* b = nullptr;
    float* weight = nullptr;
    // Per block of eight columns, where its texels lie in a texel row: a
    // window of one or two vectors of texels starting at `window`, which
    // relA and relB index (`windowSize` 8 or 16), or 0: anywhere.
    int32_t* window = nullptr;
    int32_t* windowSize = nullptr;
    int32_t* relA = nullptr;
    int32_t* relB = nullptr;
    float* dx = nullptr; // column centre minus the plane origin, as the rasteriser has it
};

// Filtered source rows: for a texel row, each column's horizontally
// filtered colour (or its point-sampled texel), four channel planes.
class FilteredRows {
public:
    static constexpr int kSlots = 4;
    void Reset(float* memory, uint32_t stride) {
        memory_ = memory;
        stride_ = stride;
        for (int s = 0; s < kSlots; ++s) {
            row_[s] = -1;
            used_[s] = 0;
        }
        clock_ = 0;
    }
    static size_t FloatsFor(uint32_t stride) { return static_cast<size_t>(kSlots) * 4 * stride; }

    // Channel c of texel row `r` across the group's columns.
    const float* const* Row(const Shading& sh, const Columns& cols, int32_t r) {
        ++clock_;
        int slot = 0;
        for (int s = 0; s < kSlots; ++s) {
            if (row_[s] == r) {
                used_[s] = clock_;
                return planes_[s];
            }
            if (used_[s] < used_[slot])
                slot = s;
        }
        row_[slot] = r;
        used_[slot] = clock_;
        float* base = memory_ + static_cast<size_t>(slot) * 4 * stride_;
        for (int c = 0; c < 4; ++c)
            planes_[slot][c] = base + static_cast<size_t>(c) * stride_;
        Fill(sh, cols, r, planes_[slot]);
        return planes_[slot];
    }

private:
    // Fills the planes of texel row `r`: the general fetch, or the
    // eight-lane forms of the common formats.
    static void Fill(const Shading& sh, const Columns& cols, int32_t r, float* const* out);
    RB_LANES8 static void FillBgra(const Shading& sh, const Columns& cols, int32_t r,
                                   float* const* out);
    RB_LANES8 static void FillNibbles(const Shading& sh, const Columns& cols, int32_t r,
                                      float* const* out);

    float* memory_ = nullptr;
    uint32_t stride_ = 0;
    int32_t row_[kSlots];
    uint64_t used_[kSlots];
    uint64_t clock_ = 0;
    float* planes_[kSlots][4];
};

// What one output row reads: the filtered source rows and their weight.
struct RowInputs {
    const float* const* top = nullptr;    // texel row of the footprint's top
    const float* const* bottom = nullptr; // its bottom row (linear only)
    float fy = 0.0f;
};

// How a span tests depth: not at all, the general comparison of eight
// 32-bit lanes, a depth constant along the row tested less-or-equal in
// eight 16-bit lanes, or a test that every stored value passes (always, or
// less-or-equal with depth 0), which only writes.
enum DepthMode { kNoDepth, kDepthGeneral, kDepthFlatLessEqual, kDepthPasses };

// What a span writes: any state the path takes (flags read at run time),
// "plain" colour (no alpha read or tested, every channel written, no
// target alpha), or plain colour with its alpha written to the target.
enum Form { kAnyForm, kPlainForm, kPlainAlphaForm };

// What the pixels of one span share.
struct SpanConstants {
    const float* const* top; // four channel planes of the filtered rows
    const float* const* bottom;
    const float* dx;
    F8 fy;
    F8 diffuse[4];
    Comparison alphaFunc, depthFunc;
    I8 alphaRef;
    F8 za, zb, zRow;
    bool zFlat;
    I8 zFlatValue;
    U8 keep, force;
    bool alpha, alphaTest, depthWrite, targetAlpha, keepAny;
    bool depthLessEqual; // the common depth function, tested in one step
    bool depthTest, depthAlways;
    bool depthReady; // the row's depth terms hold for the next rows too
    __m128i z16;     // the row's depth constant in eight 16-bit lanes (flat rows)
    int depthMode;   // how the row tests depth (axis_aligned_spans.cpp)
    int64_t rowEnd;  // pixels of a row that target and depth buffer both hold
};

// Eight pixels at columns j..j+7 of the group; `texel` and `depth` point at
// eight stored pixels; `live` says which of them the span covers.

// The shading of row spans (axis_aligned_spans.cpp): the constants of a
// triangle, then of each row, then the kernel chosen for the draw's state.
RB_LANES8 void PrepareTriangle(const Shading& sh, const PathTriangle& tri, const Columns& cols,
                               SpanConstants& k);
RB_LANES8 void PrepareRow(const PathTriangle& tri, const RowInputs& row, int64_t py,
                          SpanConstants& k);
// Shades pixels [xl, xr] of the row at `targetRow` (and `depthRow`);
// column x0 is the group's first.
using SpanKernel = void (*)(const SpanConstants&, int64_t x0, uint8_t* targetRow,
                            uint16_t* depthRow, int64_t xl, int64_t xr);
SpanKernel KernelFor(const Shading& sh);
// Shades the pixels of [xl, xr] that `blocks` marks, a byte per eight:
// bit b of blocks[i] is pixel xl + 8 i + b.
using MaskedKernel = void (*)(const SpanConstants&, int64_t x0, uint8_t* targetRow,
                              uint16_t* depthRow, int64_t xl, int64_t xr, const uint8_t* blocks);
struct SpanKernels {
    SpanKernel span;
    MaskedKernel masked;
};
SpanKernels KernelsFor(const Shading& sh);
// The form of the draw's spans (Form).
int SpanForm(const Shading& sh);

} // namespace rb::d3d9::soft::axis_aligned
