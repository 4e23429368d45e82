// Resource creation and the copy calls (UpdateSurface, UpdateTexture,
// GetRenderTargetData, StretchRect, ColorFill), with their pool rules.

#include "platform/d3d9/device.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/soft/pipeline.h"
#include "platform/d3d9/surface_fill.h"
#include "platform/d3d9/surface_view.h"

namespace rb::d3d9 {

namespace {

// Creates textures, buffers and surfaces, and copies or fills pixels between them. Each creation
// call clears the caller's pointer, checks the arguments against the pool, usage and format rules,
// builds the object, and hands it out once its storage is known to exist. Each copy call checks
// pools, formats and rectangles before it touches the destination, then calls MarkWritten on the
// area and runs StretchCopy. That order means a rejected call leaves the destination as it was.
// ColorFill leaves both the record and the pixels to FillSurfaceColor.
bool ValidPool(D3DPOOL pool) {
    return pool <= D3DPOOL_SCRATCH;
}

// Right and bottom are exclusive, as in RectInside, so a 64 by 32 surface gives {0, 0, 64, 32}.
RECT WholeRect(const Surface* s) {
    return {0, 0, static_cast<LONG>(s->Width()), static_cast<LONG>(s->Height())};
}

// Empty and inverted rectangles fail here, so callers can rely on at least one pixel. The casts to
// UINT are sound because the earlier tests have shown right and bottom to be above zero. On a
// surface 64 wide, left 60 and right 64 passes, while right 65 fails.
bool RectInside(const RECT& r, const Surface* s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           static_cast<UINT>(r.right) <= s->Width() && static_cast<UINT>(r.bottom) <= s->Height();
}

} // namespace

HRESULT Device::CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                              D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) {
    // A null out pointer is refused before anything else because the next step writes through it.
    // From there on a failed call leaves the caller with null.
    if (!ppTexture)
        return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    const FormatInfo& info = GetFormatInfo(Format);
    const DWORD knownUsage =
        D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_DEPTHSTENCIL;
    // Shared handles are refused outright, and so is a usage bit outside knownUsage, rather than
    // being ignored. Later checks can then assume that the four known bits are the whole of Usage.
    if (pSharedHandle || Width == 0 || Height == 0 || Width > kMaxTextureSize ||
        Height > kMaxTextureSize || !ValidPool(Pool) || (Usage & ~knownUsage))
        return D3DERR_INVALIDCALL;
    if (info.cls != FormatClass::Color && info.cls != FormatClass::Block)
        return D3DERR_INVALIDCALL; // also depth textures: not supported
    // The bit is in knownUsage but is still turned down here, so a depth-stencil texture fails
    // whatever its format.
    if (Usage & D3DUSAGE_DEPTHSTENCIL)
        return D3DERR_INVALIDCALL;
    if ((Usage & D3DUSAGE_RENDERTARGET) && (Pool != D3DPOOL_DEFAULT || !info.renderTarget))
        return D3DERR_INVALIDCALL; // render targets live in the default pool only
    // A dynamic texture may sit in the default, system-memory or scratch pool, but not in the
    // managed one.
    if ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    UINT maxLevels = FullMipChainLength(Width, Height);
    // With automatic mipmaps the caller may ask for 0 or 1 levels; asking for 2 or more fails.
    if ((Usage & D3DUSAGE_AUTOGENMIPMAP) && Levels > 1)
        return D3DERR_INVALIDCALL;
    // Zero asks for the full chain, and other values are taken as given until they are checked
    // against maxLevels below.
    UINT levels = (Levels == 0 || (Usage & D3DUSAGE_AUTOGENMIPMAP)) ? maxLevels : Levels;
    // An automatic-mipmap texture exposes a single level, even when Levels was 0 and the line
    // above chose the full chain.
    if (Usage & D3DUSAGE_AUTOGENMIPMAP)
        levels = 1;
    if (levels > maxLevels)
        return D3DERR_INVALIDCALL;
    SurfaceSpec shape;
    shape.width = Width;
    shape.height = Height;
    shape.format = Format;
    shape.usage = Usage;
    shape.pool = Pool;
    // A default-pool texture can be locked only if it was created dynamic; textures in the other
    // pools can be locked whatever their usage.
    shape.lockable = Pool != D3DPOOL_DEFAULT || (Usage & D3DUSAGE_DYNAMIC);
    Texture* texture = new Texture(this, shape, levels);
    // Each level has its own storage, so one failure among them fails the whole texture. Release
    // drops the reference the texture was created with, which destroys it together with its
    // levels, and *ppTexture is still null at that point.
    for (UINT i = 0; i < levels; ++i) {
        if (!texture->Level(i)->HasStorage()) {
            texture->Release();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    *ppTexture = texture;
    return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                   IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) {
    if (!ppVertexBuffer)
        return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    const DWORD knownUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING |
                             D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS | D3DUSAGE_NPATCHES |
                             D3DUSAGE_RTPATCHES;
    // Buffers have no scratch-pool form, although ValidPool accepts that pool for other resources.
    // Dynamic and managed exclude each other, as they do for textures.
    if (pSharedHandle || Length == 0 || !ValidPool(Pool) || Pool == D3DPOOL_SCRATCH ||
        (Usage & ~knownUsage) || ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    VertexBuffer* buffer = new VertexBuffer(this, Length, Usage, FVF, Pool);
    // Running out of memory shows up as a null data pointer on a finished object, so it is tested
    // after construction. The buffer goes through Release, not delete, to undo its registration
    // and its reference on the device.
    if (!buffer->Storage().Data()) {
        buffer->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *ppVertexBuffer = buffer;
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                  IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) {
    if (!ppIndexBuffer)
        return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    const DWORD knownUsage = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING |
                             D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS | D3DUSAGE_NPATCHES |
                             D3DUSAGE_RTPATCHES;
    // The rules match those for vertex buffers, with one more: indices must be 16 or 32 bits wide.
    // Length is in bytes and is not checked against the index size.
    if (pSharedHandle || Length == 0 || !ValidPool(Pool) || Pool == D3DPOOL_SCRATCH ||
        (Format != D3DFMT_INDEX16 && Format != D3DFMT_INDEX32) || (Usage & ~knownUsage) ||
        ((Usage & D3DUSAGE_DYNAMIC) && Pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    IndexBuffer* buffer = new IndexBuffer(this, Length, Usage, Format, Pool);
    // As with vertex buffers, storage is tested before the pointer is published, so the caller
    // never sees a buffer without memory.
    if (!buffer->Storage().Data()) {
        buffer->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *ppIndexBuffer = buffer;
    return D3D_OK;
}

namespace {

// Shared last step of the three surface creators. They have already checked the arguments and set
// the out pointer to null, so on failure this leaves it alone and the caller reads null.
HRESULT NewSurface(Device* device, const SurfaceSpec& shape, IDirect3DSurface9** out) {
    Surface* surface = new Surface(device, shape, true);
    if (!surface->HasStorage()) {
        surface->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *out = surface;
    return D3D_OK;
}

} // namespace

HRESULT Device::CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                   D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                   BOOL Lockable, IDirect3DSurface9** ppSurface,
                                   HANDLE* pSharedHandle) {
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    // The format must be marked as renderable, and multisampling is refused, including a nonzero
    // quality with no multisample type. The spec below can therefore state no multisampling as a
    // constant.
    if (pSharedHandle || Width == 0 || Height == 0 || Width > kMaxTextureSize ||
        Height > kMaxTextureSize || !GetFormatInfo(Format).renderTarget ||
        MultiSample != D3DMULTISAMPLE_NONE || MultisampleQuality != 0)
        return D3DERR_INVALIDCALL;
    // The last field comes from the caller: unlike a default-pool texture, a render target is
    // lockable on request. Comparing with FALSE accepts any nonzero BOOL.
    SurfaceSpec shape{Width,
                      Height,
                      Format,
                      D3DUSAGE_RENDERTARGET,
                      D3DPOOL_DEFAULT,
                      D3DMULTISAMPLE_NONE,
                      0,
                      Lockable != FALSE};
    return NewSurface(this, shape, ppSurface);
}

// The unnamed BOOL is accepted and ignored. Whether the surface can be locked depends on the
// format alone, through lockableDepth.
HRESULT Device::CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                          D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                          BOOL, IDirect3DSurface9** ppSurface,
                                          HANDLE* pSharedHandle) {
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    if (pSharedHandle || Width == 0 || Height == 0 || Width > kMaxTextureSize ||
        Height > kMaxTextureSize || !IsDepthFormat(Format) || MultiSample != D3DMULTISAMPLE_NONE ||
        MultisampleQuality != 0)
        return D3DERR_INVALIDCALL;
    SurfaceSpec shape{Width,
                      Height,
                      Format,
                      D3DUSAGE_DEPTHSTENCIL,
                      D3DPOOL_DEFAULT,
                      D3DMULTISAMPLE_NONE,
                      0,
                      GetFormatInfo(Format).lockableDepth};
    return NewSurface(this, shape, ppSurface);
}

HRESULT Device::CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                            IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) {
    if (!ppSurface)
        return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    const FormatInfo& info = GetFormatInfo(Format);
    // The managed pool is refused here, though textures may use it. Colour and block-compressed
    // formats pass; depth formats have their own creation call.
    if (pSharedHandle || Width == 0 || Height == 0 || Width > kMaxTextureSize ||
        Height > kMaxTextureSize || !ValidPool(Pool) || Pool == D3DPOOL_MANAGED ||
        (info.cls != FormatClass::Color && info.cls != FormatClass::Block))
        return D3DERR_INVALIDCALL;
    // Usage is 0 and the surface is lockable in each pool that passed the check, the default pool
    // included.
    SurfaceSpec shape{Width, Height, Format, 0, Pool, D3DMULTISAMPLE_NONE, 0, true};
    return NewSurface(this, shape, ppSurface);
}

// ---------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------

HRESULT Device::UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                              IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) {
    if (!pSourceSurface || !pDestinationSurface)
        return D3DERR_INVALIDCALL;
    Surface* src = AsSurface(pSourceSurface);
    Surface* dst = AsSurface(pDestinationSurface);
    // System memory to default pool, same format, no depth-stencil surfaces.
    if (src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT ||
        src->Format() != dst->Format() || IsDepthFormat(src->Format()) || src->IsLocked() ||
        dst->IsLocked())
        return D3DERR_INVALIDCALL;
    // A null source rectangle means the whole surface, and a null point means the top left corner
    // of the destination.
    RECT sr = pSourceRect ? *pSourceRect : WholeRect(src);
    if (!RectInside(sr, src))
        return D3DERR_INVALIDCALL;
    LONG dx = pDestPoint ? pDestPoint->x : 0, dy = pDestPoint ? pDestPoint->y : 0;
    // The destination takes its size from the source, so no scaling happens. A 16 by 8 source
    // rectangle placed at (32, 4) gives {32, 4, 48, 12}, which must then lie wholly inside the
    // destination: it is rejected, not clipped.
    RECT dr = {dx, dy, dx + (sr.right - sr.left), dy + (sr.bottom - sr.top)};
    if (!RectInside(dr, dst))
        return D3DERR_INVALIDCALL;
    // Block formats store 4 by 4 texel blocks, so both top left corners must fall on a block edge.
    // OR-ing the four coordinates tests them at once: 4 and 8 give 12, whose low two bits are
    // clear, while 4 and 6 give 6, which fails.
    if (IsBlockFormat(src->Format()) && ((sr.left | sr.top | dr.left | dr.top) & 3))
        return D3DERR_INVALIDCALL;
    dst->MarkWritten(dr);
    soft::StretchCopy(ViewOf(src), sr, ViewOf(dst), dr, false);
    return D3D_OK;
}

HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                              IDirect3DBaseTexture9* pDestinationTexture) {
    if (!pSourceTexture || !pDestinationTexture)
        return D3DERR_INVALIDCALL;
    Texture* src = AsTexture(pSourceTexture);
    Texture* dst = AsTexture(pDestinationTexture);
    if (src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT ||
        src->Format() != dst->Format() || src->LevelCount() < dst->LevelCount())
        return D3DERR_INVALIDCALL;
    // The source's levels that match the destination's, from the level of equal size.
    UINT offset = 0;
    // The search compares widths alone; heights are checked in the loop below. With a source of
    // widths 256, 128, 64 and so on and a destination starting at 64, offset stops at 2.
    while (offset < src->LevelCount() && src->Level(offset)->Width() > dst->Level(0)->Width())
        ++offset;
    // The source must still have enough levels after the skipped ones. With offset 2 and three
    // destination levels it needs at least five.
    if (offset + dst->LevelCount() > src->LevelCount())
        return D3DERR_INVALIDCALL;
    // The sizes of all pairs are checked before a single level is copied, so a mismatch further
    // down the chain cannot leave the texture partly updated.
    for (UINT i = 0; i < dst->LevelCount(); ++i) {
        Surface* s = src->Level(offset + i);
        Surface* d = dst->Level(i);
        if (s->Width() != d->Width() || s->Height() != d->Height())
            return D3DERR_INVALIDCALL;
    }
    for (UINT i = 0; i < dst->LevelCount(); ++i) {
        Surface* s = src->Level(offset + i);
        Surface* d = dst->Level(i);
        // Whole levels are copied each time; no smaller changed area is taken from the source.
        d->MarkWritten(WholeRect(d));
        soft::StretchCopy(ViewOf(s), WholeRect(s), ViewOf(d), WholeRect(d), false);
    }
    return D3D_OK;
}

HRESULT Device::GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                    IDirect3DSurface9* pDestSurface) {
    if (!pRenderTarget || !pDestSurface)
        return D3DERR_INVALIDCALL;
    Surface* src = AsSurface(pRenderTarget);
    Surface* dst = AsSurface(pDestSurface);
    // A default-pool render target into a system-memory surface of the same size and format.
    if (!src->IsRenderTarget() || src->Pool() != D3DPOOL_DEFAULT ||
        dst->Pool() != D3DPOOL_SYSTEMMEM || src->Format() != dst->Format() ||
        src->Width() != dst->Width() || src->Height() != dst->Height() || dst->IsLocked())
        return D3DERR_INVALIDCALL;
    dst->MarkWritten(WholeRect(dst));
    soft::StretchCopy(ViewOf(src), WholeRect(src), ViewOf(dst), WholeRect(dst), false);
    return D3D_OK;
}

HRESULT Device::StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                            IDirect3DSurface9* pDestSurface, const RECT* pDestRect,
                            D3DTEXTUREFILTERTYPE Filter) {
    if (!pSourceSurface || !pDestSurface)
        return D3DERR_INVALIDCALL;
    Surface* src = AsSurface(pSourceSurface);
    Surface* dst = AsSurface(pDestSurface);
    // Copying a surface onto itself is refused, even between separate rectangles. Filters other
    // than none, point and linear are refused too.
    if (src->Pool() != D3DPOOL_DEFAULT || dst->Pool() != D3DPOOL_DEFAULT || src == dst ||
        (Filter != D3DTEXF_NONE && Filter != D3DTEXF_POINT && Filter != D3DTEXF_LINEAR))
        return D3DERR_INVALIDCALL;
    // The destination is a render target (or a plain surface); depth copies need equal formats
    // and whole surfaces.
    bool srcDepth = IsDepthFormat(src->Format()), dstDepth = IsDepthFormat(dst->Format());
    // Colour and depth cannot be mixed. A surface that belongs to a container must be a render
    // target to be written here, while a surface without a container needs no such usage.
    if (srcDepth != dstDepth || (dst->Container() && !dst->IsRenderTarget()))
        return D3DERR_INVALIDCALL;
    RECT sr = pSourceRect ? *pSourceRect : WholeRect(src);
    RECT dr = pDestRect ? *pDestRect : WholeRect(dst);
    if (!RectInside(sr, src) || !RectInside(dr, dst))
        return D3DERR_INVALIDCALL;
    // For depth, passing a rectangle at all is an error, even one that covers the whole surface.
    // Equal sizes then make the copy one to one.
    if (srcDepth && (pSourceRect || pDestRect || src->Format() != dst->Format() ||
                     src->Width() != dst->Width() || src->Height() != dst->Height()))
        return D3DERR_INVALIDCALL;
    // Only the destination is barred from block formats; a compressed source may be copied into a
    // colour surface.
    if (IsBlockFormat(dst->Format()))
        return D3DERR_INVALIDCALL;
    dst->MarkWritten(dr);
    // Differing rectangle sizes scale the image. Linear filtering is the one case that passes
    // true; none and point behave alike.
    soft::StretchCopy(ViewOf(src), sr, ViewOf(dst), dr, Filter == D3DTEXF_LINEAR);
    return D3D_OK;
}

HRESULT Device::ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) {
    if (!pSurface)
        return D3DERR_INVALIDCALL;
    Surface* s = AsSurface(pSurface);
    const FormatInfo& info = GetFormatInfo(s->Format());
    // The same container rule as in StretchRect applies: a texture level can be filled only if it
    // is a render target.
    if (s->Pool() != D3DPOOL_DEFAULT || info.cls != FormatClass::Color ||
        (s->Container() && !s->IsRenderTarget()))
        return D3DERR_INVALIDCALL;
    RECT r = pRect ? *pRect : WholeRect(s);
    if (!RectInside(r, s))
        return D3DERR_INVALIDCALL;
    // D3DCOLOR packs alpha in the top byte, but the fill wants red, green, blue, alpha. 0x80FF0000
    // becomes {1, 0, 0, 0.502}.
    float c[4] = {((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                  (color & 0xFF) / 255.0f, (color >> 24) / 255.0f};
    FillSurfaceColor(s, r, c, fillScratch_); // writes only what does not hold it already
    return D3D_OK;
}

} // namespace rb::d3d9
