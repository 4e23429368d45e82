// The enumeration tree of adapters, display modes, device kinds and format
// combinations, and the classification of formats it filters by.
//
// `DisplayEnumeration` asks the runtime once (`Populate`) what every adapter
// can do and keeps only what passes the minimum requirements below and the
// application's capability test (`acceptDevice`). Every list is a
// `GrowableArray`; ownership runs strictly down the tree:
//
//   DisplayEnumeration  owns  adapters (AdapterEntry*), candidateAdapterFormats
//     AdapterEntry      owns  displayModes (D3DDISPLAYMODE), deviceKinds (DeviceKindEntry*)
//       DeviceKindEntry owns  combinations (DeviceCombination*)
//         DeviceCombination owns its six value lists
//
// No record is added or removed after `Populate` returns, so pointers into the
// tree (held by `DeviceSelection` and the settings dialog) stay valid for the
// life of the enumeration.
#pragma once

#include "display/growable_array.h"
#include "platform/d3d9/d3d9.h"

// How vertices are processed; also an index into the vertex-processing list
// of a combination.
enum VertexProcessingType : uint32_t {
    SOFTWARE_VP = 0,
    MIXED_VP = 1,
    HARDWARE_VP = 2,
    PURE_HARDWARE_VP = 3, // hardware vertex processing on a pure device
};

// The application's capability test: true if it can run with this device,
// vertex processing and back-buffer format.
typedef bool (*DeviceAcceptCallback)(const D3DCAPS9* caps, VertexProcessingType vertexProcessing,
                                     D3DFORMAT backBufferFormat);

// A depth-stencil format and a multisample type that cannot be used together.
struct DepthMultisampleConflict {
    D3DFORMAT depthStencilFormat;
    D3DMULTISAMPLE_TYPE multisampleType;
};

// One usable triple of adapter format, back-buffer format and windowed flag.
struct DeviceCombination {
    DeviceCombination();
    ~DeviceCombination();
    DeviceCombination(const DeviceCombination&) = delete;
    DeviceCombination& operator=(const DeviceCombination&) = delete;
    // True when all six lists exist.
    bool HasLists() const;

    UINT ordinal = 0;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    D3DFORMAT adapterFormat = D3DFMT_UNKNOWN;
    D3DFORMAT backBufferFormat = D3DFMT_UNKNOWN;
    bool windowed = false;
    GrowableArray* depthStencilFormats;      // D3DFORMAT; empty unless needDepthBuffer
    GrowableArray* multisampleTypes;         // D3DMULTISAMPLE_TYPE; never empty
    GrowableArray* multisampleQualityCounts; // DWORD, parallel to multisampleTypes
    GrowableArray* conflicts;                // DepthMultisampleConflict
    GrowableArray* vertexProcessingTypes;    // VertexProcessingType; never empty
    GrowableArray* presentIntervals;         // UINT; always holds D3DPRESENT_INTERVAL_DEFAULT
};

// One usable device type on an adapter.
struct DeviceKindEntry {
    DeviceKindEntry();
    ~DeviceKindEntry();
    DeviceKindEntry(const DeviceKindEntry&) = delete;
    DeviceKindEntry& operator=(const DeviceKindEntry&) = delete;

    UINT ordinal = 0;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    D3DCAPS9 caps;
    GrowableArray* combinations; // DeviceCombination*, owned
};

// One usable adapter.
struct AdapterEntry {
    AdapterEntry();
    ~AdapterEntry();
    AdapterEntry(const AdapterEntry&) = delete;
    AdapterEntry& operator=(const AdapterEntry&) = delete;

    UINT ordinal = 0;
    D3DADAPTER_IDENTIFIER9 identifier;
    GrowableArray* displayModes; // D3DDISPLAYMODE, sorted by CompareDisplayModes
    GrowableArray* deviceKinds;  // DeviceKindEntry*, owned
};

class DisplayEnumeration {
public:
    DisplayEnumeration();
    ~DisplayEnumeration();
    DisplayEnumeration(const DisplayEnumeration&) = delete;
    DisplayEnumeration& operator=(const DisplayEnumeration&) = delete;

    // The runtime object to query; not owned.
    void AttachDirect3D(IDirect3D9* d3d) { direct3D = d3d; }

    // Builds the tree. S_OK (also when nothing is usable: `adapters` is then
    // empty), E_FAIL without a runtime object, E_OUTOFMEMORY when a record or
    // list cannot be created. Called once per object.
    HRESULT Populate();

    // Typed views of the tree's lists.
    UINT AdapterCount() const;
    AdapterEntry* Adapter(UINT index) const;

    IDirect3D9* direct3D = nullptr;
    GrowableArray* adapters = nullptr; // AdapterEntry*, owned
    DeviceAcceptCallback acceptDevice = nullptr;
    UINT minModeWidth = 640;
    UINT minModeHeight = 480;
    UINT minColorBits = 5;
    UINT minAlphaBits = 0;
    UINT minDepthBits = 15;
    UINT minStencilBits = 0;
    bool needDepthBuffer = false;
    bool allowMixedVertexProcessing = false;
    bool windowedOnly = false;
    bool fullscreenOnly = false;
    GrowableArray* candidateAdapterFormats = nullptr; // D3DFORMAT, owned

private:
    void Clear();
    HRESULT AddDeviceKinds(AdapterEntry* adapter, GrowableArray* adapterFormatList);
    HRESULT AddCombinations(DeviceKindEntry* deviceKind, GrowableArray* adapterFormatList);
    HRESULT FillLists(const DeviceKindEntry* deviceKind, DeviceCombination* combination);
    HRESULT FillDepthStencilFormats(DeviceCombination* combination);
    HRESULT FillMultisampleTypes(DeviceCombination* combination);
    HRESULT FillConflicts(DeviceCombination* combination);
    HRESULT FillVertexProcessingTypes(const DeviceKindEntry* deviceKind,
                                      DeviceCombination* combination);
    HRESULT FillPresentIntervals(const DeviceKindEntry* deviceKind, DeviceCombination* combination);
    bool Accepts(const DeviceKindEntry* deviceKind, VertexProcessingType type,
                 D3DFORMAT backBufferFormat) const;
};

// Bits per colour channel, alpha bits, depth bits and stencil bits of a
// format; 0 for every format not classified.
UINT ColorBitsOf(D3DFORMAT format);
UINT AlphaBitsOf(D3DFORMAT format);
UINT DepthBitsOf(D3DFORMAT format);
UINT StencilBitsOf(D3DFORMAT format);

// Orders by Width, Height, Format (numeric), RefreshRate, each ascending;
// negative, 0 or positive like a qsort comparison.
int CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b);

// Typed element access for the lists of the tree. `At` of a value list gives
// the element's address, of a pointer list the stored pointer.
template <class T>
T ValueAt(const GrowableArray* list, UINT index) {
    return *static_cast<const T*>(list->At(index));
}
template <class T>
T* PointerAt(const GrowableArray* list, UINT index) {
    return static_cast<T*>(list->At(index));
}
