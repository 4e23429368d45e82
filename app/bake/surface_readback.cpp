// Copies a render target's level 0 into memory (see surface_readback.h).
#include "app/bake/surface_readback.h"

#include <cstring>

namespace {

// A size of 0 marks a format this code can't pack, which the caller turns into E_NOTIMPL before it
// creates the system-memory surface. A known size gives the packed row length: 256 texels of
// D3DFMT_A32B32G32R32F take 256 * 16 = 4096 bytes.
int BytesPerTexel(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 4;
    case D3DFMT_A32B32G32R32F:
        return 16;
    default:
        return 0;
    }
}

// Releases an interface pointer when the scope ends.
template <typename T>
struct Held {
    // Owns one reference, which the D3D call that fills `p` hands over. Copying a Held would
    // release that reference twice.
    T* p = nullptr;
    ~Held() {
        if (p != nullptr) {
            p->Release();
        }
    }
};

} // namespace

HRESULT ReadBackRenderTarget(IDirect3DDevice9* device, IDirect3DTexture9* texture,
                             SurfaceBytes* out) {
    if (device == nullptr || texture == nullptr || out == nullptr) {
        return E_POINTER;
    }
    Held<IDirect3DSurface9> source;
    HRESULT hr = texture->GetSurfaceLevel(0, &source.p);
    if (FAILED(hr)) {
        return hr;
    }
    D3DSURFACE_DESC desc;
    hr = source.p->GetDesc(&desc);
    if (FAILED(hr)) {
        return hr;
    }
    const int texelBytes = BytesPerTexel(desc.Format);
    if (texelBytes == 0) {
        return E_NOTIMPL;
    }

    Held<IDirect3DSurface9> copy;
    hr = device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                             D3DPOOL_SYSTEMMEM, &copy.p, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    hr = device->GetRenderTargetData(source.p, copy.p);
    if (FAILED(hr)) {
        return hr;
    }
    D3DLOCKED_RECT locked;
    hr = copy.p->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr)) {
        return hr;
    }
    // `out` is first written here, after the last call whose failure is returned, so an earlier
    // error return leaves the caller's old contents in place.
    out->width = desc.Width;
    out->height = desc.Height;
    out->format = desc.Format;
    out->pitch = (int)desc.Width * texelBytes;
    out->bits.resize((size_t)out->pitch * desc.Height);
    // The driver may pad rows, making locked.Pitch larger than the packed pitch, so the rows are
    // copied one by one, each side stepping by its own pitch.
    for (UINT y = 0; y < desc.Height; y++) {
        std::memcpy(&out->bits[(size_t)y * out->pitch],
                    (const uint8_t*)locked.pBits + (ptrdiff_t)y * locked.Pitch, out->pitch);
    }
    copy.p->UnlockRect();
    return S_OK;
}
