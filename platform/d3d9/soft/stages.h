// Data passed between the software pipeline's stages.
#pragma once

#include "platform/d3d9/soft/pipeline.h"
#include "platform/shader/interpreter.h"

#include <cstdint>

namespace rb::d3d9::soft {

// A vertex after the vertex stage: clip-space position (or, for
// pre-transformed vertices, screen x, y, z and 1/w) and its attributes.
struct ClipVertex {
    float pos[4];
    float v[kVaryingCount][4];
};

// A vertex ready for rasterisation: screen position, depth, 1/w, and its
// attributes already multiplied by 1/w for perspective-correct interpolation.
struct ScreenVertex {
    float x, y, z, invW;
    float v[kVaryingCount][4];
};

// Up to kQuadsPerBatch 2x2 quads of one draw, lanes laid out as the
// interpreter expects: lanes 4k..4k+3 are quad k's top-left, top-right,
// bottom-left and bottom-right pixels.
struct QuadBatch {
    uint32_t quadCount = 0;
    int32_t x[kQuadsPerBatch];        // left column of each quad
    int32_t y[kQuadsPerBatch];        // top row of each quad
    uint8_t coverage[kQuadsPerBatch]; // bit i: lane i of the quad is inside
    bool frontFace[kQuadsPerBatch];   // the quad's triangle faces the viewer
    float depth[kLanesPerBatch];
    float v[kVaryingCount][4][kLanesPerBatch];
};

// What the pixel stage hands the output merger.
struct PixelResult {
    float color[kMaxRenderTargets][4][kLanesPerBatch];
    float depth[kLanesPerBatch];
    bool depthWritten = false;
    uint8_t live[kLanesPerBatch]; // covered and not discarded
};

// Which varyings a draw needs interpolated (bit per varying).
using VaryingMask = uint32_t;

// --- vertex_stage.cpp ---
size_t DeclTypeSizeOf(uint8_t type);
// Runs the vertex stage for `count` vertices given by their indices into
// the vertex streams. Returns whether the results are pre-transformed screen
// positions (fixed function with D3DFVF_XYZRHW) rather than clip positions.
// With `pointSizes`, also writes each vertex's point size: its point-size element or
// output, else D3DRS_POINTSIZE.
bool ProcessVertices(const DrawCall& call, const int64_t* vertexIndices, uint32_t count,
                     ClipVertex* out, shader::Interpreter& interpreter,
                     float* pointSizes = nullptr);

// --- clipper.cpp ---
// Clips a triangle to 0 <= z <= w, w > 0 and the guard band. Writes the
// resulting convex polygon (0 or 3..kMaxClippedVertices vertices).
inline constexpr uint32_t kMaxClippedVertices = 12;
uint32_t ClipTriangle(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                      VaryingMask varyings, ClipVertex* out);
// Clips a line to the same volume as ClipTriangle: false when nothing of it is left, else
// its two ends in `out`.
bool ClipLine(const ClipVertex& a, const ClipVertex& b, VaryingMask varyings, ClipVertex out[2]);
// Whether a point lies inside the view volume (0 <= z <= w, |x|, |y| <= w): points
// outside it are not drawn, whatever their size.
bool PointVisible(const ClipVertex& p);
// ClipTriangle as it is defined: every plane in turn, each vertex's distance
// found at every plane. The same polygon; for comparing with the faster
// form and for draws with the fast paths off.
uint32_t ClipTrianglePlaneByPlane(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c,
                                  VaryingMask varyings, ClipVertex* out);
// ClipTriangle for positions alone (a, b, c and each of out four floats):
// the positions ClipTriangle gives, bit for bit, for draws that read
// nothing else of the clipped vertices.
uint32_t ClipTrianglePositions(const float* a, const float* b, const float* c, float (*out)[4]);
bool NeedsClipping(const ClipVertex& a, const ClipVertex& b, const ClipVertex& c);
// Per vertex, three sets of the clipper's planes (bit `plane` of each field):
// those the vertex is not inside (d >= 0 fails), those it is not surely
// inside (its distance is not finite or is negative) and those it lies
// surely outside (finite and negative). A triangle needs clipping exactly
// when its vertices' first sets meet a plane. ClipTriangle gives nothing
// for it when, at the first plane of their second sets, all three lie surely
// outside or one has a distance that is not finite (the matrix of a texel
// that no surface covers makes every vertex so). Computed once per vertex,
// these decide most triangles without running the clipper.
inline constexpr uint32_t kClipNotInside = 0, kClipNotSurelyInside = 8, kClipSurelyOutside = 16;
uint32_t ClipCodes(const ClipVertex& v);
// ClipCodes of v[0..count) into codes[0..count), several vertices at a time.
void ClipCodesOf(const ClipVertex* v, size_t count, uint32_t* codes);
// From three vertices' ClipCodes: 0 when the triangle needs no clipping, 1
// when clipping removes it all, 2 when ClipTriangle must decide.
inline int ClipDecision(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t any = a | b | c;
    if (!(any & 0xFFu << kClipNotInside))
        return 0;
    const uint32_t first = (any >> kClipNotSurelyInside) & 0xFFu;
    const uint32_t plane = first & (0u - first); // lowest set bit (never 0 here)
    if ((a & b & c) >> kClipSurelyOutside & plane)
        return 1;
    // Not surely inside yet not surely outside: a distance that is not finite.
    const uint32_t notFinite = (a >> kClipNotSurelyInside & ~(a >> kClipSurelyOutside)) |
                               (b >> kClipNotSurelyInside & ~(b >> kClipSurelyOutside)) |
                               (c >> kClipNotSurelyInside & ~(c >> kClipSurelyOutside));
    return notFinite & plane ? 1 : 2;
}

// The viewport transform of a clip-space position: screen x and y, depth
// and 1/w, as every path of a draw computes them.
struct ViewportTransform {
    float x, y, halfW, halfH, minZ, depthScale;
};
inline void ToScreenPosition(const ViewportTransform& vp, const float pos[4], ScreenVertex& out) {
    const float invW = 1.0f / pos[3];
    // Viewport: clip x -1..1 to X..X+Width, y 1..-1 to Y..Y+Height.
    out.x = vp.x + (pos[0] * invW + 1.0f) * vp.halfW;
    out.y = vp.y + (1.0f - pos[1] * invW) * vp.halfH;
    out.z = vp.minZ + pos[2] * invW * vp.depthScale;
    out.invW = invW;
}

// The three vertex positions (in draw order) of triangle `i` of a list,
// strip or fan, keeping each triangle's winding as the application wrote it.
inline void TriangleCorners(D3DPRIMITIVETYPE type, uint32_t i, uint32_t out[3]) {
    switch (type) {
    case D3DPT_TRIANGLELIST:
        out[0] = 3 * i;
        out[1] = 3 * i + 1;
        out[2] = 3 * i + 2;
        return;
    case D3DPT_TRIANGLESTRIP:
        if (i & 1) {
            out[0] = i + 1;
            out[1] = i;
        } else {
            out[0] = i;
            out[1] = i + 1;
        }
        out[2] = i + 2;
        return;
    default: // fan
        out[0] = 0;
        out[1] = i + 1;
        out[2] = i + 2;
        return;
    }
}

// --- rasterizer.cpp ---
struct RasterSetup {
    RECT clip{}; // pixels that may be written: viewport, targets, scissor
    DWORD cullMode = D3DCULL_CCW;
    bool flatShading = false;
    VaryingMask varyings = 0;
    uint8_t channels[kVaryingCount] = {}; // per varying: bit c, channel c is read
    bool depth = true;                    // interpolated depth is read (depth test)
    // Rows split into bands of kBandRows: only quads of rows whose band
    // number modulo bandCount is `band` are produced.
    uint32_t bandCount = 1;
    uint32_t band = 0;
    // A row of quads ends at the first empty quad past which no pixel can
    // be covered, instead of at the bounding box (the same quads; off when
    // tests compare with the plain walk).
    bool endRowsEarly = false;
};
inline constexpr int64_t kBandRows = 16; // even: quads never straddle two bands
// One pixel in snapped (sub-pixel) units.
inline constexpr int64_t kSubPixel = int64_t{1} << kSubPixelBits;

// A triangle ready to be walked: snapped vertices, edge functions with the
// top-left rule, the pixels its bounding box holds within the clip
// rectangle, and what attribute planes are built from. Shared by the quad
// rasteriser and the axis-aligned path so that both cover and interpolate
// the same pixels bit for bit.
struct TriangleEdge {
    int64_t dx, dy; // b - a in sub-pixels
    int64_t xa, ya;
    int64_t bias; // 0 for top-left edges, -1 otherwise
    // The edge function at pixel centre (px, py); the pixel is inside when
    // At + bias >= 0 for all three edges.
    int64_t At(int64_t px, int64_t py) const {
        return dx * (py * kSubPixel - ya) - dy * (px * kSubPixel - xa);
    }
};
// value(x, y) = (a + b * (x - x0)) + c * (y - y0), evaluated in float.
struct AttributePlane {
    float a, b, c;
};
struct TriangleSetup {
    const ScreenVertex* v[3]; // in walking order (clockwise on screen)
    const ScreenVertex* provoking;
    bool clockwise;             // as drawn
    TriangleEdge edge[3];       // edge k lies opposite vertex k
    int64_t px0, py0, px1, py1; // covered pixels lie within, inclusive
    double fx0, fy0;            // vertex 0's snapped position in pixels
    double ex1, ey1, ex2, ey2, det;
    // The plane through the values at v[0], v[1], v[2].
    AttributePlane Plane(double a0, double a1, double a2) const {
        double d1 = a1 - a0, d2 = a2 - a0;
        return {static_cast<float>(a0), static_cast<float>((d1 * ey2 - d2 * ey1) / det),
                static_cast<float>((d2 * ex1 - d1 * ex2) / det)};
    }
};
// Snaps and orders the triangle. False when it is dropped (non-finite or
// unrepresentable positions), degenerate, culled, or covers no pixel of the
// clip rectangle's bounding box.
bool SetUpTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                   const RasterSetup& setup, TriangleSetup& out);
class QuadSink {
public:
    virtual ~QuadSink() = default;
    virtual void Shade(QuadBatch& batch) = 0;
};
// Adds the triangle's quads to `batch`, handing it to `sink` whenever it is
// full; the caller hands over the last, partly filled batch of a draw.
// Quads keep their order, so pixels are merged in primitive order.
void RasterizeTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                       const RasterSetup& setup, QuadBatch& batch, QuadSink& sink);
// --- point_line_raster.cpp ---
// Adds the quads of a point of `size` pixels (point sprites: with generated texture
// coordinates), or of a line by the diamond-exit rule (`lastPixel`: its end pixel too),
// to `batch` as RasterizeTriangle does.
void RasterizePoint(const ScreenVertex& p, float size, bool sprite, const RasterSetup& setup,
                    QuadBatch& batch, QuadSink& sink);
void RasterizeLine(const ScreenVertex& a, const ScreenVertex& b, bool lastPixel,
                   const RasterSetup& setup, QuadBatch& batch, QuadSink& sink);
class CoverageMask;
// A screen vertex snapped to the sub-pixel grid as the rasteriser snaps it,
// and which of the clip rectangle's outermost pixel centres it lies past.
struct SnappedVertex {
    int64_t x, y;
    uint32_t outcode;
};
inline constexpr uint32_t kSnapLeft = 1, kSnapRight = 2, kSnapAbove = 4, kSnapBelow = 8;
inline constexpr uint32_t kSnapDropped = 16; // not finite or not representable
SnappedVertex SnapVertex(const ScreenVertex& v, const RECT& clip);
// False when the outcodes alone show that the triangle covers nothing: a
// corner dropped, or all three past the same outermost pixel centre.
inline bool OutcodesMayCover(const SnappedVertex& a, const SnappedVertex& b,
                             const SnappedVertex& c) {
    return !((a.outcode | b.outcode | c.outcode) & kSnapDropped) &&
           !(a.outcode & b.outcode & c.outcode);
}
// SnapVertex of v[0..count), leaving out[i] as it was where codes (when
// given) has a bit of `skip` set for vertex i.
void SnapVertices(const ScreenVertex* v, size_t count, const uint32_t* codes, uint32_t skip,
                  const RECT& clip, SnappedVertex* out);
// Marks in `mask` (reset to setup.clip) the pixels RasterizeTriangle would
// hand on as covered for the triangle of these vertices (snapped against
// setup.clip), row by row instead of quad by quad. For draws whose pixels
// need no interpolated value; the set-up's bands are ignored.
void CoverTriangle(const SnappedVertex& a, const SnappedVertex& b, const SnappedVertex& c,
                   const RasterSetup& setup, CoverageMask& mask);

// --- pixel_stage.cpp ---
class PixelStage {
public:
    PixelStage(const DrawCall& call, shader::Interpreter& interpreter);
    // Fills `result` for the batch's lanes.
    void Run(const QuadBatch& batch, PixelResult& result);
    VaryingMask NeededVaryings() const { return needed_; }
    // How the fixed-function stages combine: one of the common single-stage
    // set-ups, or the general argument machinery.
    enum class Combiner { General, CopyTexture, ModulateDiffuse };
    Combiner CombinerKind() const { return combiner_; }
    // Bit c: channel c of varying i is read.
    uint8_t NeededChannels(uint32_t i) const { return channels_[i]; }

private:
    void RunFixedFunction(const QuadBatch& batch, PixelResult& result);
    void RunProgram(const QuadBatch& batch, PixelResult& result);

    const DrawCall& call_;
    shader::Interpreter& interpreter_;
    VaryingMask needed_ = 0;
    uint8_t channels_[kVaryingCount] = {};
    uint32_t activeStages_ = 0;
    bool alphaUnused_ = false; // the copied texture alpha reaches no target
    Combiner combiner_ = Combiner::General;
};

// --- output_merger.cpp ---
class OutputMerger {
public:
    explicit OutputMerger(const DrawCall& call);
    void Merge(const QuadBatch& batch, PixelResult& result);
    // For a draw whose pixel stage gives every pixel the same result (lane 0
    // of `result`, taken as live): packs that colour once and returns true
    // when the state lets MergeConstant store it for every covered pixel
    // (the direct merger without blending, depth or stencil test).
    bool PrepareConstant(const PixelResult& result);
    // Merge for the colour PrepareConstant packed: the batch's coverage alone
    // decides which pixels are written.
    void MergeConstant(const QuadBatch& batch);
    // Merge for the colour PrepareConstant packed, of every pixel `mask`
    // holds; leaves the mask empty. The same bytes as MergeConstant of any
    // batches that cover those pixels.
    void MergeConstant(CoverageMask& mask);

private:
    void MergeDirect(const QuadBatch& batch, PixelResult& result);

    const DrawCall& call_;
    bool direct_ = false;
    // PrepareConstant's colour: the targets written, what each keeps of the
    // stored texel, and the packed value; nothing drawn when the alpha
    // test rejects it.
    struct ConstantTarget {
        uint8_t* bits;
        uint32_t pitch, width, height;
        uint32_t keep, value;
    } constant_[kMaxRenderTargets];
    uint32_t constantCount_ = 0;
    bool constantDrawn_ = false;
};

} // namespace rb::d3d9::soft
