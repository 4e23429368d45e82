// Draw calls: argument checks, then the draw described for the software
// pipeline (vertex elements, indices, targets, textures, programs).

#include "platform/d3d9/device.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/shaders.h"
#include "platform/d3d9/soft/pipeline.h"
#include "platform/d3d9/soft/stages.h"
#include "platform/d3d9/surface_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace rb::d3d9 {

namespace {

bool KnownPrimitiveType(D3DPRIMITIVETYPE type) {
    return type >= D3DPT_POINTLIST && type <= D3DPT_TRIANGLEFAN;
}

uint32_t VerticesFor(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
    case D3DPT_POINTLIST:
        return primitives;
    case D3DPT_LINELIST:
        return primitives * 2;
    case D3DPT_LINESTRIP:
        return primitives + 1;
    case D3DPT_TRIANGLELIST:
        return primitives * 3;
    default:
        return primitives + 2;
    }
}

// Surfaces of at least this many texels take a draw's tight bounds when
// their record knows something.
constexpr uint64_t kTightBoundsTexels = 128 * 128;

// Draws of at most this many triangles always take their tight bounds.
constexpr uint32_t kTightBoundsPrimitives = 64;

bool WantsTightBounds(const Surface* s) {
    return ContentTrackingEnabled() && s->Content().KnowsAnything() &&
           static_cast<uint64_t>(s->Width()) * s->Height() >= kTightBoundsTexels;
}

// Levels past levelCount are never read, so they are left as they are.
void DescribeTexture(const Texture* t, soft::TextureView& view) {
    view.format = D3DFMT_UNKNOWN;
    view.levelCount = 0;
    view.firstLevel = 0;
    if (!t)
        return;
    view.format = t->Format();
    view.levelCount = std::min<uint32_t>(t->LevelCount(), soft::kMaxMipLevels);
    view.firstLevel = t->FirstLevel();
    for (uint32_t i = 0; i < view.levelCount; ++i) {
        Surface* level = t->Level(i);
        // A level the application holds locked may change under its stamps.
        view.levels[i] = {level->Bits(), level->Pitch(), level->Width(), level->Height(),
                          level->IsLocked() ? nullptr : level->RowStamps()};
    }
}

// ---------------------------------------------------------------------------
// Draws over pending fills
// ---------------------------------------------------------------------------
//
// A clear is left pending in its surface's storage (surface_fill.h). A draw
// that surely writes every pixel of a rectangle of its target, whatever the
// target held there, makes the pending texels it covers moot: they are
// dropped instead of written, and the rest stays pending (such a draw
// writes nothing outside its rectangle). Every other draw writes what is
// pending on the surfaces it may read or write first.

// The clip rectangle the pipeline draws within: the viewport within every
// bound colour target, narrowed by the scissor rectangle when the test is on.
RECT DrawClip(const PipelineState& st, Surface* const* targets) {
    const D3DVIEWPORT9& vp = st.viewport;
    RECT clip = {static_cast<LONG>(vp.X), static_cast<LONG>(vp.Y),
                 static_cast<LONG>(vp.X + vp.Width), static_cast<LONG>(vp.Y + vp.Height)};
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
        if (!targets[i] || !targets[i]->HasStorage())
            continue;
        clip.right = std::min<LONG>(clip.right, static_cast<LONG>(targets[i]->Width()));
        clip.bottom = std::min<LONG>(clip.bottom, static_cast<LONG>(targets[i]->Height()));
    }
    if (st.renderStates[D3DRS_SCISSORTESTENABLE]) {
        clip.left = std::max(clip.left, st.scissor.left);
        clip.top = std::max(clip.top, st.scissor.top);
        clip.right = std::min(clip.right, st.scissor.right);
        clip.bottom = std::min(clip.bottom, st.scissor.bottom);
    }
    return clip;
}

// Snapped positions this far from the origin keep the winding's products
// well inside 64 bits.
constexpr float kMaxRectangleCoordinate = 1048576.0f;

// Whether a draw is two triangles that tile an axis-aligned rectangle of
// pre-transformed positions, neither culled, and if so the pixels it covers
// (`pixels`, perhaps empty): within the clip rectangle, pixel (x, y) is
// covered when its centre lies on the rectangle's left or top edge or
// inside it (the top-left rule gives each pixel of the shared diagonal to
// exactly one of the two). Positions are snapped as the rasteriser snaps
// them. `zeroDepth`: every corner's z is 0.
bool RectangleCover(const soft::DrawCall& call, const RECT& clip, DWORD cullMode, RECT& pixels,
                    bool& zeroDepth) {
    const bool none = false;
    pixels = RECT{};
    zeroDepth = false;
    if (call.vertexProgram || call.indexSize != 0 || call.primitiveCount != 2)
        return none;
    uint32_t count;
    switch (call.primitiveType) {
    case D3DPT_TRIANGLEFAN:
    case D3DPT_TRIANGLESTRIP:
        count = 4;
        break;
    case D3DPT_TRIANGLELIST:
        count = 6;
        break;
    default:
        return none;
    }
    // The fixed-function stages take the first element of this usage.
    const soft::VertexElementView* position = nullptr;
    for (uint32_t i = 0; i < call.elementCount && !position; ++i)
        if (call.elements[i].usage == D3DDECLUSAGE_POSITIONT && call.elements[i].usageIndex == 0)
            position = &call.elements[i];
    if (!position || position->type != D3DDECLTYPE_FLOAT4 || !position->data)
        return none;
    soft::SnappedVertex snapped[6];
    bool zero = true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t start =
            (static_cast<uint64_t>(call.firstVertex) + i) * position->stride + position->offset;
        if (start + 16 > position->size)
            return none;
        float p[4];
        std::memcpy(p, position->data + start, sizeof(p));
        // The pipeline draws no triangle with a corner whose 1/w is not
        // positive and finite.
        if (!(p[3] > 0.0f) || !std::isfinite(p[3]) ||
            !(std::fabs(p[0]) < kMaxRectangleCoordinate) ||
            !(std::fabs(p[1]) < kMaxRectangleCoordinate))
            return none;
        soft::ScreenVertex v{};
        v.x = p[0];
        v.y = p[1];
        v.z = p[2];
        v.invW = p[3];
        snapped[i] = soft::SnapVertex(v, clip);
        if (snapped[i].outcode & soft::kSnapDropped)
            return none;
        zero = zero && p[2] == 0.0f;
    }
    int64_t x0 = snapped[0].x, x1 = x0, y0 = snapped[0].y, y1 = y0;
    for (uint32_t i = 1; i < count; ++i) {
        x0 = std::min(x0, snapped[i].x);
        x1 = std::max(x1, snapped[i].x);
        y0 = std::min(y0, snapped[i].y);
        y1 = std::max(y1, snapped[i].y);
    }
    if (x0 == x1 || y0 == y1)
        return none;
    // Each triangle: three corners of the rectangle in the pipeline's
    // order, not culled; the corner each leaves out (bit x1 | y1 << 1).
    uint32_t missing[2];
    for (uint32_t t = 0; t < 2; ++t) {
        uint32_t c[3];
        if (call.primitiveType == D3DPT_TRIANGLELIST) {
            c[0] = 3 * t, c[1] = 3 * t + 1, c[2] = 3 * t + 2;
        } else if (call.primitiveType == D3DPT_TRIANGLESTRIP) {
            c[0] = t ? 2 : 0, c[1] = 1, c[2] = t + 2;
        } else {
            c[0] = 0, c[1] = t + 1, c[2] = t + 2;
        }
        uint32_t corners = 0;
        for (uint32_t k : c) {
            const soft::SnappedVertex& v = snapped[k];
            if ((v.x != x0 && v.x != x1) || (v.y != y0 && v.y != y1))
                return none;
            corners |= 1u << ((v.x == x1 ? 1 : 0) | (v.y == y1 ? 2 : 0));
        }
        const soft::SnappedVertex &a = snapped[c[0]], &b = snapped[c[1]], &d = snapped[c[2]];
        const int64_t area = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
        if (area == 0)
            return none; // two corners the same
        const bool clockwise = area > 0;
        if ((cullMode == D3DCULL_CCW && !clockwise) || (cullMode == D3DCULL_CW && clockwise))
            return none;
        missing[t] = ~corners & 0xFu;
    }
    // The corners left out lie opposite each other: the two share a diagonal.
    if (!((missing[0] == 1 && missing[1] == 8) || (missing[0] == 8 && missing[1] == 1) ||
          (missing[0] == 2 && missing[1] == 4) || (missing[0] == 4 && missing[1] == 2)))
        return none;
    auto ceilPixel = [](int64_t v) { return (v + soft::kSubPixel - 1) >> kSubPixelBits; };
    RECT r;
    r.left = static_cast<LONG>(std::max<int64_t>(ceilPixel(x0), clip.left));
    r.top = static_cast<LONG>(std::max<int64_t>(ceilPixel(y0), clip.top));
    r.right = static_cast<LONG>(std::min<int64_t>(ceilPixel(x1), clip.right));
    r.bottom = static_cast<LONG>(std::min<int64_t>(ceilPixel(y1), clip.bottom));
    if (r.left < r.right && r.top < r.bottom)
        pixels = r;
    zeroDepth = zero;
    return true;
}

// Depth formats whose depth fills the whole texel: a depth write leaves
// nothing of what the texel held.
bool DepthFillsTexel(D3DFORMAT format) {
    return format == D3DFMT_D16 || format == D3DFMT_D16_LOCKABLE || format == D3DFMT_D32 ||
           format == D3DFMT_D32F_LOCKABLE;
}

// Drops what `drawn` covers of a surface's pending fill; when drops have
// split it into too many rectangles, the rest is written.
void DropPending(Surface* s, const RECT& drawn) {
    s->Pending().Drop(drawn);
    if (s->Pending().Full())
        s->MakeReal();
}

// The draw's target views. What is pending on them is written first, but
// for what the draw surely overwrites (dropped) and a depth buffer the draw
// neither reads nor writes, or reads only by a test every pixel passes
// (kept pending). Textures are described before: a target that is also
// sampled has been written then. Returns whether the draw is a rectangle
// (RectangleCover), with the pixels it may write in `drawn`.
bool ViewTargets(soft::DrawCall& call, const PipelineState& st, Surface* const* targets,
                 Surface* depth, RECT& drawn) {
    const DWORD* rs = st.renderStates;
    Surface* target = targets[0];
    const bool stencil =
        depth && rs[D3DRS_STENCILENABLE] && GetFormatInfo(depth->Format()).stencilBits > 0;
    const bool depthTest = depth && rs[D3DRS_ZENABLE] != D3DZB_FALSE;
    const bool depthWrite = depthTest && rs[D3DRS_ZWRITEENABLE];
    bool zeroDepth = false;
    const bool rectangle =
        RectangleCover(call, DrawClip(st, targets), rs[D3DRS_CULLMODE], drawn, zeroDepth);
    if (rectangle && depthTest) {
        // Pixels outside a smaller depth buffer are not drawn.
        drawn.right = std::min<LONG>(drawn.right, static_cast<LONG>(depth->Width()));
        drawn.bottom = std::min<LONG>(drawn.bottom, static_cast<LONG>(depth->Height()));
        if (drawn.left >= drawn.right || drawn.top >= drawn.bottom)
            drawn = RECT{};
    }
    // Every pixel drawn is written: nothing discards it, and a depth test
    // (if any) passes whatever is stored; the quantised depth 0 is less than
    // or equal to anything.
    const bool passes = !depthTest || rs[D3DRS_ZFUNC] == D3DCMP_ALWAYS ||
                        (zeroDepth && rs[D3DRS_ZFUNC] == D3DCMP_LESSEQUAL);
    const bool overwrites = rectangle && drawn.left < drawn.right && !call.pixelProgram &&
                            !stencil && !rs[D3DRS_ALPHATESTENABLE] && passes;
    if (target && overwrites && !rs[D3DRS_ALPHABLENDENABLE] &&
        (rs[D3DRS_COLORWRITEENABLE] & 0xF) == 0xF) {
        DropPending(target, drawn);
        call.colorTargets[0] = StoredViewOf(target);
    } else {
        call.colorTargets[0] = ViewOf(target);
    }
    for (uint32_t i = 1; i < kMaxRenderTargets; ++i)
        call.colorTargets[i] = ViewOf(targets[i]);
    if (!depth || stencil) {
        call.depthTarget = ViewOf(depth);
    } else if (!depthTest || (!depthWrite && (rs[D3DRS_ZFUNC] == D3DCMP_ALWAYS || overwrites))) {
        call.depthTarget = StoredViewOf(depth);
    } else if (depthWrite && overwrites && DepthFillsTexel(depth->Format())) {
        DropPending(depth, drawn);
        call.depthTarget = StoredViewOf(depth);
    } else {
        call.depthTarget = ViewOf(depth);
    }
    return rectangle;
}

} // namespace

HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* upVertices,
                     UINT upStride, const void* indices, D3DFORMAT indexFormat, INT baseVertex,
                     UINT startIndex, UINT startVertex) {
    (void)startIndex;
    const PipelineState& st = state_;
    // Vertex elements: the declaration, or the ones the vertex format
    // describes (laid out without allocating).
    FvfLayout fvfLayout;
    const D3DVERTEXELEMENT9* elements = nullptr;
    size_t elementCount = 0;
    if (st.declaration) {
        elements = st.declaration->Elements().data();
        elementCount = st.declaration->Elements().size();
    } else if (st.fvf != 0) {
        if (!LayoutFromFVF(st.fvf, &fvfLayout))
            return D3DERR_INVALIDCALL;
        elements = fvfLayout.elements;
        elementCount = fvfLayout.count;
    } else {
        return D3DERR_INVALIDCALL;
    }
    // One description per thread, reused: clearing its texture views for every draw
    // would cost more than some small draws. Every field the pipeline reads is set
    // below (element and level entries past their counts are not read).
    static thread_local soft::DrawCall call;
    call.primitiveType = type;
    call.primitiveCount = primitiveCount;
    call.indices = nullptr;
    call.indexSize = 0;
    call.indexCount = 0;
    call.state = &st;
    call.boundsWanted = false;
    call.vertexProgram = nullptr;
    call.pixelProgram = nullptr;
    call.firstVertex = startVertex;
    call.baseVertex = baseVertex;
    call.elementCount = 0;
    for (size_t i = 0; i < elementCount; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        if (call.elementCount >= MAXD3DDECLLENGTH)
            break;
        soft::VertexElementView& v = call.elements[call.elementCount++];
        v = soft::VertexElementView{};
        v.offset = e.Offset;
        v.type = e.Type;
        v.usage = e.Usage;
        v.usageIndex = e.UsageIndex;
        if (upVertices) {
            if (e.Stream != 0)
                return D3DERR_INVALIDCALL;
            continue; // data filled in below
        }
        const StreamSource& s = st.streams[e.Stream];
        if (!s.buffer)
            return D3DERR_INVALIDCALL;
        const BufferStorage& storage = s.buffer->Storage();
        v.stride = s.stride;
        if (s.offset < storage.Length()) {
            v.data = storage.Data() + s.offset;
            v.size = storage.Length() - s.offset;
        }
    }
    if (upVertices) {
        size_t size = static_cast<size_t>(upStride) * startVertex; // vertex count, see callers
        for (uint32_t i = 0; i < call.elementCount; ++i) {
            call.elements[i].data = static_cast<const uint8_t*>(upVertices);
            call.elements[i].size = size;
            call.elements[i].stride = upStride;
        }
        call.firstVertex = 0;
    }
    if (indices) {
        call.indices = static_cast<const uint8_t*>(indices);
        call.indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
        call.indexCount = VerticesFor(type, primitiveCount);
    }
    if (st.vertexShader)
        call.vertexProgram = &st.vertexShader->Program();
    if (st.pixelShader)
        call.pixelProgram = &st.pixelShader->Program();
    for (uint32_t i = 0; i < kSamplerSlots; ++i)
        DescribeTexture(st.textures[i], call.textures[i]);
    RECT drawn;
    const bool rectangle = ViewTargets(call, st, renderTargets_, depthStencil_, drawn);
    // What the draw may write is marked on its targets' records; a target
    // whose record knows rows of a big surface gains from the draw's tight
    // bounds (the next clear then skips the rest of those rows). A
    // rectangle's pixels are known exactly.
    const bool depthWrites =
        depthStencil_ &&
        ((st.renderStates[D3DRS_ZENABLE] != D3DZB_FALSE && st.renderStates[D3DRS_ZWRITEENABLE]) ||
         st.renderStates[D3DRS_STENCILENABLE]);
    Surface* written[kMaxRenderTargets + 1];
    uint32_t writtenCount = 0;
    for (Surface* rt : renderTargets_)
        if (rt)
            written[writtenCount++] = rt;
    if (depthWrites)
        written[writtenCount++] = depthStencil_;
    for (uint32_t i = 0; i < writtenCount && !rectangle; ++i)
        call.boundsWanted = call.boundsWanted || WantsTightBounds(written[i]);
    // The rows stamped below are those of the bounds: a draw of a few
    // triangles (a quad) costs nothing to bound, and leaves the stamps of
    // the rows it misses as they are.
    call.boundsWanted = call.boundsWanted || call.primitiveCount <= kTightBoundsPrimitives;
    call.writeStamp = NewWriteStamp();
    const RECT bounds = pipeline_->Draw(call);
    for (uint32_t i = 0; i < writtenCount; ++i)
        written[i]->MarkWritten(rectangle ? drawn : bounds, call.writeStamp);
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                              UINT PrimitiveCount) {
    if (!KnownPrimitiveType(PrimitiveType) || PrimitiveCount > kMaxPrimitiveCount || !inScene_)
        return D3DERR_INVALIDCALL;
    if (PrimitiveCount == 0)
        return D3D_OK;
    return Draw(PrimitiveType, PrimitiveCount, nullptr, 0, nullptr, D3DFMT_UNKNOWN, 0, 0,
                StartVertex);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT,
                                     UINT, UINT startIndex, UINT primCount) {
    if (!KnownPrimitiveType(PrimitiveType) || primCount > kMaxPrimitiveCount || !inScene_ ||
        !state_.indices)
        return D3DERR_INVALIDCALL;
    if (primCount == 0)
        return D3D_OK;
    const IndexBuffer* ib = state_.indices;
    UINT indexSize = ib->Format() == D3DFMT_INDEX32 ? 4 : 2;
    uint64_t needed =
        (static_cast<uint64_t>(startIndex) + VerticesFor(PrimitiveType, primCount)) * indexSize;
    if (needed > ib->Storage().Length())
        return D3DERR_INVALIDCALL;
    const uint8_t* data = ib->Storage().Data() + static_cast<size_t>(startIndex) * indexSize;
    return Draw(PrimitiveType, primCount, nullptr, 0, data, ib->Format(), BaseVertexIndex,
                startIndex, 0);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount,
                                const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) {
    if (!KnownPrimitiveType(PrimitiveType) || PrimitiveCount > kMaxPrimitiveCount || !inScene_ ||
        !pVertexStreamZeroData || VertexStreamZeroStride == 0)
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3D_OK;
    if (PrimitiveCount > 0)
        hr = Draw(PrimitiveType, PrimitiveCount, pVertexStreamZeroData, VertexStreamZeroStride,
                  nullptr, D3DFMT_UNKNOWN, 0, 0, VerticesFor(PrimitiveType, PrimitiveCount));
    // Drawing from user memory leaves stream 0 unset.
    BindInternal<VertexBuffer>(state_.streams[0].buffer, nullptr);
    state_.streams[0].offset = state_.streams[0].stride = 0;
    return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex,
                                       UINT NumVertices, UINT PrimitiveCount,
                                       const void* pIndexData, D3DFORMAT IndexDataFormat,
                                       const void* pVertexStreamZeroData,
                                       UINT VertexStreamZeroStride) {
    if (!KnownPrimitiveType(PrimitiveType) || PrimitiveCount > kMaxPrimitiveCount || !inScene_ ||
        !pIndexData || !pVertexStreamZeroData || VertexStreamZeroStride == 0 ||
        (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    HRESULT hr = D3D_OK;
    if (PrimitiveCount > 0)
        hr = Draw(PrimitiveType, PrimitiveCount, pVertexStreamZeroData, VertexStreamZeroStride,
                  pIndexData, IndexDataFormat, 0, 0, MinVertexIndex + NumVertices);
    BindInternal<VertexBuffer>(state_.streams[0].buffer, nullptr);
    state_.streams[0].offset = state_.streams[0].stride = 0;
    BindInternal<IndexBuffer>(state_.indices, nullptr);
    return hr;
}

} // namespace rb::d3d9
