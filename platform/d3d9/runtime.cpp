// The runtime object: adapters, modes, checks, caps and device creation.
//
// Sections:
//   1. Entry point and test hook
//   2. Adapters and modes
//   3. Format checks
//   4. Caps and device creation

#include "platform/d3d9/runtime.h"

#include "platform/d3d9/device.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9/screens.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// 1. Entry point and test hook
// ---------------------------------------------------------------------------

namespace {
// Null means that Direct3DCreate9 makes the built-in Runtime. The pointer is read at each call, so
// a change affects later calls and leaves objects already handed out as they are.
IDirect3D9* (*g_factoryOverride)(UINT) = nullptr;
}

IDirect3D9* Direct3DCreate9(UINT SDKVersion) {
    // The override comes before the version check, so a factory also sees versions that the
    // built-in path refuses and decides about them itself.
    if (g_factoryOverride)
        return g_factoryOverride(SDKVersion);
    if (SDKVersion != D3D_SDK_VERSION)
        return nullptr;
    return new rb::d3d9::Runtime();
}

// Passing null brings the built-in runtime back.
void RbSetDirect3DCreate9Override(IDirect3D9* (*factory)(UINT sdkVersion)) {
    g_factoryOverride = factory;
}

namespace rb::d3d9 {

// ---------------------------------------------------------------------------
// 2. Adapters and modes
// ---------------------------------------------------------------------------

namespace {

struct ModeSize {
    UINT width, height;
};

// Sizes offered on a screen that is at least as large in both directions. The smallest is 640x480,
// so a screen narrower or lower than that ends up with no modes at all. MakeAdapter sorts its
// result, so the order here does not matter, but a duplicate entry would be enumerated twice.
const ModeSize kStandardSizes[] = {
    {640, 480},   {720, 480},   {720, 576},   {800, 600},   {1024, 768},  {1152, 864},
    {1280, 720},  {1280, 768},  {1280, 800},  {1280, 960},  {1280, 1024}, {1360, 768},
    {1366, 768},  {1400, 1050}, {1440, 900},  {1600, 900},  {1600, 1200}, {1680, 1050},
    {1920, 1080}, {1920, 1200}, {2048, 1536}, {2560, 1440}, {2560, 1600}, {3840, 2160}};

// MakeAdapter repeats the size list for each of these. Keep them in step with IsDisplayFormat: a
// format listed only here would be enumerated as a mode and then refused by CheckDeviceType.
const D3DFORMAT kModeFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5};

constexpr UINT kFallbackRefreshRate = 60;

// Cuts src to fit and terminates dst for any nonzero size. Going through "%s" keeps percent signs
// in src from being read as conversions.
void Copy(char* dst, size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src);
}

// Builds the desktop mode, the mode list and the identifier of one adapter. On a 1366x768 screen
// nine of the standard sizes fit (1280x800, for one, is too high), which gives 18 modes over the
// two formats.
Adapter MakeAdapter(UINT index, const ScreenDesc& screen) {
    Adapter a;
    // A reported rate of 0 counts as unknown. The one rate chosen here goes into every mode of the
    // adapter, so HasMode finds nothing for a different nonzero rate.
    UINT refresh = screen.refreshRate ? screen.refreshRate : kFallbackRefreshRate;
    a.desktop = {screen.width, screen.height, refresh, D3DFMT_X8R8G8B8};
    for (D3DFORMAT format : kModeFormats) {
        bool hasScreenSize = false;
        for (const ModeSize& size : kStandardSizes) {
            // Both directions must fit: 1600x1200 is dropped on a 1920x1080 screen although it is
            // narrower.
            if (size.width > screen.width || size.height > screen.height)
                continue;
            a.modes.push_back({size.width, size.height, refresh, format});
            hasScreenSize =
                hasScreenSize || (size.width == screen.width && size.height == screen.height);
        }
        // A screen of a size outside the table, such as 3440x1440, still gets its own size as a
        // mode, so fullscreen at desktop size stays possible. The flag prevents a second entry
        // when the table already had it.
        if (!hasScreenSize && screen.width >= 640 && screen.height >= 480)
            a.modes.push_back({screen.width, screen.height, refresh, format});
    }
    // EnumAdapterModes hands modes out by position, so this order is what applications see:
    // grouped by format, then rising width, then height. The refresh rate needs no comparison
    // because it is the same throughout the list.
    std::sort(a.modes.begin(), a.modes.end(), [](const D3DDISPLAYMODE& x, const D3DDISPLAYMODE& y) {
        if (x.Format != y.Format)
            return x.Format < y.Format;
        if (x.Width != y.Width)
            return x.Width < y.Width;
        return x.Height < y.Height;
    });
    D3DADAPTER_IDENTIFIER9& id = a.identifier;
    Copy(id.Driver, sizeof(id.Driver), "rb_d3d9 software rasterizer");
    char description[MAX_DEVICE_IDENTIFIER_STRING];
    // Names shown to people count from 1 while adapter indexes count from 0, so adapter 0 is
    // "screen 1" here and DISPLAY1 below.
    std::snprintf(description, sizeof(description),
                  "Software rasterizer on screen %u (%s, %ux%u, %u Hz)", index + 1,
                  screen.name[0] ? screen.name : "unnamed", screen.width, screen.height, refresh);
    Copy(id.Description, sizeof(id.Description), description);
    std::snprintf(id.DeviceName, sizeof(id.DeviceName), "\\\\.\\DISPLAY%u", index + 1);
    // The version is read as four 16-bit parts, highest first, so this is 9.0.0.1. The shift needs
    // the 64-bit LONGLONG operand, since 48 exceeds the width of an int.
    id.DriverVersion.QuadPart = (LONGLONG{9} << 48) | 1;
    // The index in the low bits makes the identifiers differ between adapters: 0x52420000 for the
    // first, 0x52420001 for the second.
    id.DeviceIdentifier.Data1 = 0x52420000u | index;
    id.WHQLLevel = 0;
    return a;
}

} // namespace

Runtime::Runtime() {
    UINT count = ScreenCount();
    for (UINT i = 0; i < count; ++i) {
        ScreenDesc screen;
        if (!GetScreen(i, &screen)) {
            if (i > 0)
                continue;
            // No screen information at all: one plain desktop so that
            // off-window rendering still has an adapter.
            screen = ScreenDesc{};
            Copy(screen.name, sizeof(screen.name), "default");
            screen.width = 1024;
            screen.height = 768;
            screen.refreshRate = kFallbackRefreshRate;
        }
        // The index is the list's current size and not i, so adapter numbers have no gaps: if
        // screen 1 of three fails, screens 0 and 2 become adapters 0 and 1.
        adapters_.push_back(MakeAdapter(static_cast<UINT>(adapters_.size()), screen));
    }
}

ULONG Runtime::AddRef() {
    return ++refs_;
}

ULONG Runtime::Release() {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    ULONG remaining = --refs_;
    if (remaining == 0)
        delete this;
    return remaining;
}

UINT Runtime::GetAdapterCount() {
    return static_cast<UINT>(adapters_.size());
}

HRESULT Runtime::GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                      D3DADAPTER_IDENTIFIER9* pIdentifier) {
    // D3DENUM_WHQL_LEVEL is accepted but changes nothing in the result; any other flag is an
    // error.
    if (!ValidAdapter(Adapter) || !pIdentifier || (Flags & ~D3DENUM_WHQL_LEVEL))
        return D3DERR_INVALIDCALL;
    *pIdentifier = adapters_[Adapter].identifier;
    return D3D_OK;
}

// A format without modes gives 0, as does an invalid adapter. EnumAdapterModes relies on the
// former to choose its error code.
UINT Runtime::GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) {
    if (!ValidAdapter(Adapter))
        return 0;
    UINT count = 0;
    for (const D3DDISPLAYMODE& m : adapters_[Adapter].modes)
        count += m.Format == Format ? 1 : 0;
    return count;
}

HRESULT Runtime::EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode,
                                  D3DDISPLAYMODE* pMode) {
    if (!ValidAdapter(Adapter) || !pMode)
        return D3DERR_INVALIDCALL;
    UINT index = 0;
    for (const D3DDISPLAYMODE& m : adapters_[Adapter].modes) {
        if (m.Format != Format)
            continue;
        // The index advances only on modes of the requested format, so Mode 0 of D3DFMT_R5G6B5 is
        // its first entry, however many X8R8G8B8 modes precede it in the list.
        if (index++ == Mode) {
            *pMode = m;
            return D3D_OK;
        }
    }
    // Getting here has two causes, told apart by the count: the format has no modes (not
    // available), or Mode lies past the last one (invalid call).
    return GetAdapterModeCount(Adapter, Format) == 0 ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
}

// The format reported is the X8R8G8B8 that MakeAdapter gives every desktop, which is also the one
// adapter format that CheckDeviceType accepts for windowed use.
HRESULT Runtime::GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) {
    if (!ValidAdapter(Adapter) || !pMode)
        return D3DERR_INVALIDCALL;
    *pMode = adapters_[Adapter].desktop;
    return D3D_OK;
}

// The adapter index must already be valid; it is not checked here. A refresh of 0 matches any
// rate. Modes exist only in display formats, so a caller with an A8R8G8B8 back buffer must pass
// X8R8G8B8 instead.
bool Runtime::HasMode(UINT adapter, UINT width, UINT height, D3DFORMAT format, UINT refresh) const {
    for (const D3DDISPLAYMODE& m : adapters_[adapter].modes)
        if (m.Width == width && m.Height == height && m.Format == format &&
            (refresh == 0 || m.RefreshRate == refresh))
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// 3. Format checks
// ---------------------------------------------------------------------------

bool IsDisplayFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5;
}

// Wider than the display formats: a windowed back buffer may be any of these, while fullscreen is
// narrowed further by MatchesDisplayFormat.
bool IsPresentableFormat(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A2R10G10B10:
        return true;
    default:
        return false;
    }
}

namespace {

// Fullscreen back buffers must have the display format's layout.
bool MatchesDisplayFormat(D3DFORMAT display, D3DFORMAT backBuffer) {
    // The two formats keep red, green and blue in the same bits and differ only in the meaning of
    // the top byte, so either can serve an X8R8G8B8 display.
    if (display == D3DFMT_X8R8G8B8)
        return backBuffer == D3DFMT_X8R8G8B8 || backBuffer == D3DFMT_A8R8G8B8;
    return backBuffer == display;
}

} // namespace

HRESULT Runtime::CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                 D3DFORMAT BackBufferFormat, BOOL bWindowed) {
    if (!ValidAdapter(Adapter))
        return D3DERR_INVALIDCALL;
    // The reference type is the only one offered. Asking for another is a valid question with a
    // negative answer, hence "not available" and not "invalid call".
    if (DevType != D3DDEVTYPE_REF || !IsPresentableFormat(BackBufferFormat))
        return D3DERR_NOTAVAILABLE;
    if (bWindowed) // windowed: the desktop's format, any presentable back buffer
        return AdapterFormat == adapters_[Adapter].desktop.Format ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (!IsDisplayFormat(AdapterFormat) || !MatchesDisplayFormat(AdapterFormat, BackBufferFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// The checks run from general to specific: usage bits, then buffers, depth formats and finally
// color and block formats. Each group returns before the next, so later tests can rely on what
// earlier ones ruled out.
HRESULT Runtime::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) {
    if (!ValidAdapter(Adapter))
        return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_REF || !IsDisplayFormat(AdapterFormat))
        return D3DERR_NOTAVAILABLE;
    const DWORD known = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC |
                        D3DUSAGE_AUTOGENMIPMAP | D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING |
                        D3DUSAGE_QUERY_FILTER | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING |
                        D3DUSAGE_QUERY_VERTEXTEXTURE | D3DUSAGE_QUERY_WRAPANDMIP;
    if (Usage & ~known)
        return D3DERR_NOTAVAILABLE; // sRGB, bump-map legacy, displacement maps
    if (RType == D3DRTYPE_VERTEXBUFFER)
        return CheckFormat == D3DFMT_VERTEXDATA ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (RType == D3DRTYPE_INDEXBUFFER)
        return CheckFormat == D3DFMT_INDEX16 || CheckFormat == D3DFMT_INDEX32 ? D3D_OK
                                                                              : D3DERR_NOTAVAILABLE;
    if (RType != D3DRTYPE_SURFACE && RType != D3DRTYPE_TEXTURE)
        return D3DERR_NOTAVAILABLE; // no cube or volume textures
    const FormatInfo& info = GetFormatInfo(CheckFormat);
    // Depth-stencil usage is granted to plain surfaces only, so a depth texture is refused, as is
    // a combination with render target usage.
    if (Usage & D3DUSAGE_DEPTHSTENCIL) {
        if (info.cls != FormatClass::Depth || RType != D3DRTYPE_SURFACE ||
            (Usage & D3DUSAGE_RENDERTARGET))
            return D3DERR_NOTAVAILABLE;
        return D3D_OK;
    }
    // A depth format without depth-stencil usage passes only as a surface of a lockable depth
    // format with no usage bits at all; even D3DUSAGE_DYNAMIC makes it fail.
    if (info.cls == FormatClass::Depth)
        return RType == D3DRTYPE_SURFACE && info.lockableDepth && Usage == 0 ? D3D_OK
                                                                             : D3DERR_NOTAVAILABLE;
    if (info.cls != FormatClass::Color && info.cls != FormatClass::Block)
        return D3DERR_NOTAVAILABLE;
    if ((Usage & D3DUSAGE_RENDERTARGET) && !info.renderTarget)
        return D3DERR_NOTAVAILABLE;
    if ((Usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !info.blendable)
        return D3DERR_NOTAVAILABLE;
    // D3DOK_NOAUTOGEN is a success code: the texture can be created, but its lower levels are not
    // generated. It comes last so that a format failing an earlier test is not reported as usable.
    if (Usage & D3DUSAGE_AUTOGENMIPMAP)
        return RType == D3DRTYPE_TEXTURE ? D3DOK_NOAUTOGEN : D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Runtime::CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType,
                                            D3DFORMAT SurfaceFormat, BOOL,
                                            D3DMULTISAMPLE_TYPE MultiSampleType,
                                            DWORD* pQualityLevels) {
    // A value outside the enumeration's range is an error, while a real but unsupported one, such
    // as four samples, gets "not available" below.
    if (!ValidAdapter(Adapter) || MultiSampleType > D3DMULTISAMPLE_16_SAMPLES)
        return D3DERR_INVALIDCALL;
    const FormatInfo& info = GetFormatInfo(SurfaceFormat);
    bool usable = info.renderTarget || info.cls == FormatClass::Depth;
    // The device renders one sample per pixel.
    if (DeviceType != D3DDEVTYPE_REF || !usable || MultiSampleType != D3DMULTISAMPLE_NONE)
        return D3DERR_NOTAVAILABLE;
    // One level means that quality 0 is the only valid choice, which agrees with
    // CompletePresentParameters refusing any other. The output is written on success only.
    if (pQualityLevels)
        *pQualityLevels = 1;
    return D3D_OK;
}

HRESULT Runtime::CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType,
                                        D3DFORMAT AdapterFormat, D3DFORMAT RenderTargetFormat,
                                        D3DFORMAT DepthStencilFormat) {
    if (!ValidAdapter(Adapter))
        return D3DERR_INVALIDCALL;
    // The two formats are tested separately and not as a pair: any depth format goes with any
    // render target format.
    if (DeviceType != D3DDEVTYPE_REF || !IsDisplayFormat(AdapterFormat) ||
        !GetFormatInfo(RenderTargetFormat).renderTarget || !IsDepthFormat(DepthStencilFormat))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT Runtime::CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType,
                                             D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) {
    if (!ValidAdapter(Adapter))
        return D3DERR_INVALIDCALL;
    const FormatInfo& src = GetFormatInfo(SourceFormat);
    const FormatInfo& dst = GetFormatInfo(TargetFormat);
    // Block-compressed and depth sources are refused; any color format converts to any render
    // target format.
    if (DeviceType != D3DDEVTYPE_REF || src.cls != FormatClass::Color || !dst.renderTarget)
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// ---------------------------------------------------------------------------
// 4. Caps and device creation
// ---------------------------------------------------------------------------

HRESULT Runtime::GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) {
    if (!ValidAdapter(Adapter) || !pCaps)
        return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_REF)
        return D3DERR_NOTAVAILABLE;
    FillDeviceCaps(Adapter, pCaps);
    return D3D_OK;
}

HMONITOR Runtime::GetAdapterMonitor(UINT Adapter) {
    if (!ValidAdapter(Adapter))
        return nullptr;
    // A token made from the index, not a handle from the system. Adding 1 keeps adapter 0 apart
    // from the null that means failure.
    return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(Adapter) + 1);
}

// Checks the parameters and fills in those left at zero or unknown, writing into p as it goes, so
// p may be partly changed when the call fails. The adapter index must be valid.
HRESULT Runtime::CompletePresentParameters(UINT adapter, HWND window, D3DPRESENT_PARAMETERS& p) {
    const D3DDISPLAYMODE& desktop = adapters_[adapter].desktop;
    if (p.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX)
        return D3DERR_INVALIDCALL;
    // A zeroed structure fails here, because D3DSWAPEFFECT_DISCARD is 1.
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    // A count of 0 passes this test and becomes 1 at the end, which is still within the limit for
    // copying.
    if (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount > 1)
        return D3DERR_INVALIDCALL;
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE || p.MultiSampleQuality != 0)
        return D3DERR_INVALIDCALL;
    const DWORD knownFlags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER |
                             D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL | D3DPRESENTFLAG_DEVICECLIP |
                             D3DPRESENTFLAG_VIDEO;
    if (p.Flags & ~knownFlags)
        return D3DERR_INVALIDCALL;
    UINT interval = p.PresentationInterval;
    if (interval != D3DPRESENT_INTERVAL_DEFAULT && interval != D3DPRESENT_INTERVAL_ONE &&
        interval != D3DPRESENT_INTERVAL_IMMEDIATE)
        return D3DERR_INVALIDCALL;
    if (p.Windowed) {
        if (p.FullScreen_RefreshRateInHz != 0)
            return D3DERR_INVALIDCALL;
        // This must precede the CheckDeviceType call below, which refuses D3DFMT_UNKNOWN.
        if (p.BackBufferFormat == D3DFMT_UNKNOWN)
            p.BackBufferFormat = desktop.Format;
        // The window is asked only when a dimension is missing, and only that one is replaced:
        // 800x0 over a 640x480 client area becomes 800x480. An empty client area counts as 1, so
        // the back buffer never has a zero side.
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
            UINT w = 0, h = 0;
            if (!WindowClientSize(window, &w, &h))
                return D3DERR_INVALIDCALL;
            if (p.BackBufferWidth == 0)
                p.BackBufferWidth = w ? w : 1;
            if (p.BackBufferHeight == 0)
                p.BackBufferHeight = h ? h : 1;
        }
        if (FAILED(
                CheckDeviceType(adapter, D3DDEVTYPE_REF, desktop.Format, p.BackBufferFormat, TRUE)))
            return D3DERR_INVALIDCALL;
    } else {
        if (!window)
            return D3DERR_INVALIDCALL;
        // The mode list has no alpha format, so A8R8G8B8 is looked up as X8R8G8B8. Nothing is
        // filled in for fullscreen: a zero size or an unknown format matches no mode and fails.
        D3DFORMAT display =
            p.BackBufferFormat == D3DFMT_A8R8G8B8 ? D3DFMT_X8R8G8B8 : p.BackBufferFormat;
        if (!HasMode(adapter, p.BackBufferWidth, p.BackBufferHeight, display,
                     p.FullScreen_RefreshRateInHz) ||
            FAILED(CheckDeviceType(adapter, D3DDEVTYPE_REF, display, p.BackBufferFormat, FALSE)))
            return D3DERR_INVALIDCALL;
    }
    // Tested after the fill-in above, so that sizes taken from the window are held to the limit
    // too.
    if (p.BackBufferWidth > kMaxTextureSize || p.BackBufferHeight > kMaxTextureSize)
        return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil && !IsDepthFormat(p.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    if (p.BackBufferCount == 0)
        p.BackBufferCount = 1;
    return D3D_OK;
}

HRESULT Runtime::CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                              DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                              IDirect3DDevice9** ppReturnedDeviceInterface) {
    if (!ppReturnedDeviceInterface)
        return D3DERR_INVALIDCALL;
    *ppReturnedDeviceInterface = nullptr;
    if (!ValidAdapter(Adapter) || !pPresentationParameters)
        return D3DERR_INVALIDCALL;
    if (DeviceType != D3DDEVTYPE_REF)
        return D3DERR_NOTAVAILABLE;
    DWORD vp =
        BehaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
    // Comparing the masked bits for equality demands exactly one of the three: none gives 0 and
    // two give a sum, and neither equals a single flag.
    if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        vp != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    // A pure device is accepted only together with hardware vertex processing, not with mixed or
    // software.
    if ((BehaviorFlags & D3DCREATE_PUREDEVICE) && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    return Device::Create(this, Adapter, DeviceType, hFocusWindow, BehaviorFlags,
                          pPresentationParameters, ppReturnedDeviceInterface);
}

} // namespace rb::d3d9
