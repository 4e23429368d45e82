// The device's life: creation, reference count, caps, device loss, Reset,
// Present, the back buffer and the device cursor.

#include "platform/d3d9/device.h"

#include "platform/d3d9/formats.h"
#include "platform/d3d9/resources.h"
#include "platform/d3d9/runtime.h"
#include "platform/d3d9/screens.h"
#include "platform/d3d9/soft/pipeline.h"
#include "platform/d3d9/state_block.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rb::d3d9 {

// ---------------------------------------------------------------------------
// Creation and reference count
// ---------------------------------------------------------------------------

Device::Device(Runtime* runtime, UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags)
    : runtime_(runtime), adapter_(adapter), deviceType_(type), focusWindow_(focusWindow),
      behaviorFlags_(flags), pipeline_(std::make_unique<soft::Pipeline>()) {
    runtime_->AddRef();
    softwareVertexProcessing_ = (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
}

Device::~Device() {
    if (recording_) {
        StateBlock* block = recording_;
        recording_ = nullptr;
        block->Release();
    }
    for (Surface*& rt : renderTargets_)
        BindInternal<Surface>(rt, nullptr);
    BindInternal<Surface>(depthStencil_, nullptr);
    ReleaseStateBindings(state_);
    ReleaseImplicitSurfaces();
    runtime_->Release();
}

HRESULT Device::Create(Runtime* runtime, UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                       DWORD behaviorFlags, D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** out) {
    HWND window = params->hDeviceWindow ? params->hDeviceWindow : focusWindow;
    D3DPRESENT_PARAMETERS p = *params;
    HRESULT hr = runtime->CompletePresentParameters(adapter, window, p);
    if (FAILED(hr))
        return hr;
    Device* device = new Device(runtime, adapter, type, focusWindow, behaviorFlags);
    hr = device->CreateImplicitSurfaces(p);
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    device->params_ = p;
    *params = p;
    device->ResetState();
    *out = device;
    return D3D_OK;
}

ULONG Device::AddRef() {
    return ++refs_;
}

ULONG Device::Release() {
    if (refs_ == 0)
        return 0;
    ULONG remaining = --refs_;
    if (remaining == 0)
        delete this;
    return remaining;
}

HRESULT Device::CreateImplicitSurfaces(const D3DPRESENT_PARAMETERS& p) {
    SurfaceSpec shape;
    shape.width = p.BackBufferWidth;
    shape.height = p.BackBufferHeight;
    shape.format = p.BackBufferFormat;
    shape.usage = D3DUSAGE_RENDERTARGET;
    shape.pool = D3DPOOL_DEFAULT;
    shape.lockable = (p.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    Surface* backBuffer = new Surface(this, shape, false);
    if (!backBuffer->HasStorage()) {
        backBuffer->InternalAddRef();
        backBuffer->InternalRelease();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    backBuffer->InternalAddRef();
    backBuffer_ = backBuffer;
    if (p.EnableAutoDepthStencil) {
        SurfaceSpec depth = shape;
        depth.format = p.AutoDepthStencilFormat;
        depth.usage = D3DUSAGE_DEPTHSTENCIL;
        depth.lockable = GetFormatInfo(depth.format).lockableDepth;
        Surface* ds = new Surface(this, depth, false);
        ds->InternalAddRef();
        autoDepthStencil_ = ds;
        if (!ds->HasStorage()) {
            ReleaseImplicitSurfaces();
            return D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    return D3D_OK;
}

void Device::ReleaseImplicitSurfaces() {
    // The window keeps showing the last frame from a copy of its own.
    ReturnLentFrame();
    frontStorage_ = {};
    spareStorage_ = {};
    if (backBuffer_) {
        Surface* s = backBuffer_;
        backBuffer_ = nullptr;
        s->InternalRelease();
    }
    if (autoDepthStencil_) {
        Surface* s = autoDepthStencil_;
        autoDepthStencil_ = nullptr;
        s->InternalRelease();
    }
}

// The state a new or reset device starts with: defaults, the back buffer as
// render target 0, the automatic depth-stencil surface bound.
void Device::ResetState() {
    ReleaseStateBindings(state_);
    SetDefaultState(state_, params_.BackBufferWidth, params_.BackBufferHeight,
                    params_.EnableAutoDepthStencil != 0);
    for (Surface*& rt : renderTargets_)
        BindInternal<Surface>(rt, nullptr);
    BindInternal<Surface>(renderTargets_[0], backBuffer_);
    BindInternal<Surface>(depthStencil_, autoDepthStencil_);
    inScene_ = false;
}

// ---------------------------------------------------------------------------
// Status, runtime and caps
// ---------------------------------------------------------------------------

HWND Device::PresentationWindow() const {
    return params_.hDeviceWindow ? params_.hDeviceWindow : focusWindow_;
}

// A fullscreen device whose window is not the active one is lost; it stays
// lost until Reset.
bool Device::UpdateLostState() {
    if (!params_.Windowed && !WindowIsActive(PresentationWindow()))
        lost_ = true;
    return lost_;
}

HRESULT Device::TestCooperativeLevel() {
    if (!UpdateLostState())
        return D3D_OK;
    bool active = WindowIsActive(PresentationWindow()) ||
                  (params_.Windowed && PresentationWindow() == nullptr);
    return active || params_.Windowed ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
}

UINT Device::GetAvailableTextureMem() {
    return 512u * 1024u * 1024u;
}

HRESULT Device::EvictManagedResources() {
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** ppD3D9) {
    if (!ppD3D9)
        return D3DERR_INVALIDCALL;
    runtime_->AddRef();
    *ppD3D9 = runtime_;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* pCaps) {
    if (!pCaps)
        return D3DERR_INVALIDCALL;
    FillDeviceCaps(adapter_, pCaps);
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) {
    if (iSwapChain != 0 || !pMode)
        return D3DERR_INVALIDCALL;
    if (params_.Windowed)
        return runtime_->GetAdapterDisplayMode(adapter_, pMode);
    D3DFORMAT format =
        params_.BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : params_.BackBufferFormat;
    UINT refresh = params_.FullScreen_RefreshRateInHz
                       ? params_.FullScreen_RefreshRateInHz
                       : runtime_->AdapterAt(adapter_).desktop.RefreshRate;
    *pMode = {params_.BackBufferWidth, params_.BackBufferHeight, refresh, format};
    return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) {
    if (!pParameters)
        return D3DERR_INVALIDCALL;
    *pParameters = {adapter_, deviceType_, focusWindow_, behaviorFlags_};
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// Cursor
// ---------------------------------------------------------------------------

HRESULT Device::SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                    IDirect3DSurface9* pCursorBitmap) {
    if (!pCursorBitmap)
        return D3DERR_INVALIDCALL;
    Surface* s = AsSurface(pCursorBitmap);
    if (s->Format() != D3DFMT_A8R8G8B8 || XHotSpot >= s->Width() || YHotSpot >= s->Height() ||
        s->Width() > 256 || s->Height() > 256)
        return D3DERR_INVALIDCALL;
    cursorWidth_ = s->Width();
    cursorHeight_ = s->Height();
    cursorHotX_ = XHotSpot;
    cursorHotY_ = YHotSpot;
    cursorImage_.resize(static_cast<size_t>(cursorWidth_) * cursorHeight_);
    for (UINT y = 0; y < cursorHeight_; ++y)
        std::memcpy(&cursorImage_[static_cast<size_t>(y) * cursorWidth_], s->Row(y),
                    cursorWidth_ * 4u);
    return D3D_OK;
}

void Device::SetCursorPosition(int X, int Y, DWORD) {
    cursorX_ = X;
    cursorY_ = Y;
}

BOOL Device::ShowCursor(BOOL bShow) {
    BOOL previous = cursorVisible_ ? TRUE : FALSE;
    cursorVisible_ = bShow != FALSE;
    return previous;
}

// ---------------------------------------------------------------------------
// Reset and presentation
// ---------------------------------------------------------------------------

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) {
    if (!pPresentationParameters)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS p = *pPresentationParameters;
    HWND window = p.hDeviceWindow ? p.hDeviceWindow : focusWindow_;
    if (!p.Windowed && !WindowIsActive(window))
        return D3DERR_DEVICELOST;
    // Every default-pool resource the application holds must be gone; a
    // failed Reset leaves the device lost.
    for (DeviceObject* object : objects_) {
        if (object->Pool() == D3DPOOL_DEFAULT && object->PublicRefs() > 0 &&
            (dynamic_cast<Surface*>(object) || dynamic_cast<Texture*>(object) ||
             dynamic_cast<VertexBuffer*>(object) || dynamic_cast<IndexBuffer*>(object))) {
            lost_ = true;
            return D3DERR_INVALIDCALL;
        }
    }
    HRESULT hr = runtime_->CompletePresentParameters(adapter_, window, p);
    if (FAILED(hr)) {
        lost_ = true;
        return hr;
    }
    if (recording_) {
        StateBlock* block = recording_;
        recording_ = nullptr;
        block->Release();
    }
    for (Surface*& rt : renderTargets_)
        BindInternal<Surface>(rt, nullptr);
    BindInternal<Surface>(depthStencil_, nullptr);
    ReleaseImplicitSurfaces();
    hr = CreateImplicitSurfaces(p);
    if (FAILED(hr)) {
        lost_ = true;
        return hr;
    }
    params_ = p;
    *pPresentationParameters = p;
    ResetState();
    lost_ = false;
    return D3D_OK;
}

namespace {

// Rows of frames that Present composes are this many bytes apart.
UINT ComposedPitch(UINT width) {
    return (width * 4u + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

} // namespace

void Device::ReturnLentFrame() {
    if (lentWindow_ && frontStorage_.bits)
        ReturnWindowFrame(lentWindow_, frontStorage_.bits.get());
    lentWindow_ = nullptr;
}

// The window copies the back buffer (setting the unused byte as it goes):
// for A8R8G8B8, for D3DSWAPEFFECT_COPY (the back buffer keeps its
// contents), and while the application has the back buffer locked.
bool Device::PresentCopy(HWND window, const RECT* sourceRect, const RECT* destRect) {
    bool shown = PresentToWindow(window, reinterpret_cast<const uint32_t*>(backBuffer_->Bits()),
                                 backBuffer_->Width(), backBuffer_->Height(), backBuffer_->Pitch(),
                                 sourceRect, destRect);
    if (shown && lentWindow_ == window)
        lentWindow_ = nullptr; // it let go of the lent frame for its copy
    return shown;
}

// The back buffer as opaque X8R8G8B8, with the cursor over it when asked.
void Device::ComposeFrame(uint8_t* frame, UINT pitch, bool cursor) {
    UINT w = backBuffer_->Width(), h = backBuffer_->Height();
    D3DFORMAT format = backBuffer_->Format();
    const FormatInfo& info = GetFormatInfo(format);
    for (UINT y = 0; y < h; ++y) {
        const uint8_t* in = backBuffer_->Row(y);
        auto* out = reinterpret_cast<uint32_t*>(frame + static_cast<size_t>(y) * pitch);
        if (format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8) {
            std::memcpy(out, in, w * 4u);
            for (UINT x = 0; x < w; ++x)
                out[x] |= 0xFF000000u;
            continue;
        }
        for (UINT x = 0; x < w; ++x) {
            float c[4];
            DecodeColor(format, in + static_cast<size_t>(x) * info.bytes, c);
            out[x] = 0xFF000000u | ToUnorm(c[0], 255) << 16 | ToUnorm(c[1], 255) << 8 |
                     ToUnorm(c[2], 255);
        }
    }
    if (!cursor)
        return;
    // The cursor image over the frame, alpha-blended.
    for (UINT cy = 0; cy < cursorHeight_; ++cy) {
        int64_t y = static_cast<int64_t>(cursorY_) - cursorHotY_ + cy;
        if (y < 0 || y >= h)
            continue;
        auto* row = reinterpret_cast<uint32_t*>(frame + static_cast<size_t>(y) * pitch);
        for (UINT cx = 0; cx < cursorWidth_; ++cx) {
            int64_t x = static_cast<int64_t>(cursorX_) - cursorHotX_ + cx;
            if (x < 0 || x >= w)
                continue;
            uint32_t c = cursorImage_[static_cast<size_t>(cy) * cursorWidth_ + cx];
            uint32_t a = c >> 24;
            uint32_t& d = row[x];
            uint32_t out = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t s = (c >> shift) & 0xFF, t = (d >> shift) & 0xFF;
                out |= ((s * a + t * (255 - a) + 127) / 255) << shift;
            }
            d = out;
        }
    }
}

// Present never copies a 32-bit frame: the window is lent the back
// buffer's storage, and the back buffer gets the storage of the frame shown
// before (which the window lets go of when it takes the new one). X8R8G8B8
// storage always holds 0xFF in the unused byte (see resources.h), which the
// window needs; an A8R8G8B8 frame's alpha the window drops when it paints,
// at most at the refresh rate. Other formats and the cursor are composed
// once into spare storage and lent the same way. So Present costs
// microseconds, and the window paints the newest frame at its own pace.
HRESULT Device::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                        const RGNDATA*) {
    if (UpdateLostState())
        return D3DERR_DEVICELOST;
    if (inScene_)
        return D3DERR_INVALIDCALL;
    HWND window = hDestWindowOverride ? hDestWindowOverride : PresentationWindow();
    if (!window || !backBuffer_)
        return D3D_OK; // off-window rendering: nothing to show
    UINT w = backBuffer_->Width(), h = backBuffer_->Height();
    D3DFORMAT format = backBuffer_->Format();
    bool cursor = !params_.Windowed && cursorVisible_ && !cursorImage_.empty();
    // 32-bit frames are lent as they are (A8R8G8B8 ones made opaque by the
    // window when it paints); others are composed first.
    bool swap = (format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8) && !cursor;
    if (!cursor &&
        (backBuffer_->IsLocked() || (swap && params_.SwapEffect == D3DSWAPEFFECT_COPY))) {
        PresentCopy(window, pSourceRect, pDestRect);
        return D3D_OK;
    }
    SurfaceStorage& next = swap ? frontStorage_ : spareStorage_;
    if (!next.bits) {
        if (swap)
            next = backBuffer_->NewStorage();
        else
            next.bits.reset(new (std::nothrow)
                                uint8_t[static_cast<size_t>(ComposedPitch(w)) * h]());
    }
    if (!next.bits) { // out of memory: the window copies
        PresentCopy(window, pSourceRect, pDestRect);
        return D3D_OK;
    }
    const uint8_t* frame;
    UINT pitch;
    if (swap) {
        frame = backBuffer_->Bits(); // what the clears left pending is written first
        pitch = backBuffer_->Pitch();
    } else {
        pitch = ComposedPitch(w);
        ComposeFrame(spareStorage_.bits.get(), pitch, cursor);
        spareStorage_.ForgetContents(); // it may become a back buffer's storage again
        frame = spareStorage_.bits.get();
    }
    bool shown = LendToWindow(window, reinterpret_cast<const uint32_t*>(frame), w, h, pitch,
                              pSourceRect, pDestRect, swap && format == D3DFMT_A8R8G8B8);
    // The storage shown so far is reused from now on: a window other than
    // this one (or this one, when it refused the new frame) still reading
    // it copies it first.
    if (lentWindow_ && (!shown || lentWindow_ != window))
        ReturnLentFrame();
    lentWindow_ = shown ? window : nullptr;
    if (swap)
        backBuffer_->ExchangeStorage(frontStorage_);
    else
        std::swap(spareStorage_, frontStorage_);
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                              IDirect3DSurface9** ppBackBuffer) {
    if (!ppBackBuffer)
        return D3DERR_INVALIDCALL;
    *ppBackBuffer = nullptr;
    if (iSwapChain != 0 || iBackBuffer != 0 || Type != D3DBACKBUFFER_TYPE_MONO || !backBuffer_)
        return D3DERR_INVALIDCALL;
    backBuffer_->AddRef();
    *ppBackBuffer = backBuffer_;
    return D3D_OK;
}

} // namespace rb::d3d9
