// Draw calls: argument checks, then the draw described for the software
// pipeline (vertex elements, indices, targets, textures, programs).

#include "platform/d3d9/device.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/shaders.h"
#include "platform/d3d9/soft/pipeline.h"
#include "platform/d3d9/surface_view.h"

#include <vector>

namespace rb::d3d9 {

namespace {

bool IsTriangleType(D3DPRIMITIVETYPE type) {
    return type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
}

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
        view.levels[i] = {level->Bits(), level->Pitch(), level->Width(), level->Height()};
    }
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
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
        call.colorTargets[i] = ViewOf(renderTargets_[i]);
    call.depthTarget = ViewOf(depthStencil_);
    for (uint32_t i = 0; i < kSamplerSlots; ++i)
        DescribeTexture(st.textures[i], call.textures[i]);
    // What the draw may write is marked on its targets' records; a target
    // whose record knows rows of a big surface gains from the draw's tight
    // bounds (the next clear then skips the rest of those rows).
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
    for (uint32_t i = 0; i < writtenCount; ++i)
        call.boundsWanted = call.boundsWanted || WantsTightBounds(written[i]);
    const RECT bounds = pipeline_->Draw(call);
    for (uint32_t i = 0; i < writtenCount; ++i)
        written[i]->MarkWritten(bounds);
    return D3D_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                              UINT PrimitiveCount) {
    if (!KnownPrimitiveType(PrimitiveType) || PrimitiveCount > kMaxPrimitiveCount || !inScene_)
        return D3DERR_INVALIDCALL;
    if (!IsTriangleType(PrimitiveType))
        return D3DERR_INVALIDCALL; // points and lines are not drawn by this device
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
    if (!IsTriangleType(PrimitiveType))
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
    if (!IsTriangleType(PrimitiveType))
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
    if (!IsTriangleType(PrimitiveType))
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
