// Display enumeration: the records of the tree, the format classification and
// `Populate` with its fill steps.
//
// Sections:
//   records            constructors and destructors of the three record kinds
//   format classes     ColorBitsOf, AlphaBitsOf, DepthBitsOf, StencilBitsOf
//   mode order         CompareDisplayModes
//   Populate           adapters and their display modes
//   AddDeviceKinds     HAL, SW, REF per adapter
//   AddCombinations    adapter format x back-buffer format x windowed
//   combination lists  depth-stencil, multisample, conflicts, vertex
//                      processing, present intervals
#include "display/display_enumeration.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The formats and values tried, in the order they are tried.
constexpr D3DFORMAT kCandidateAdapterFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5,
                                                  D3DFMT_A2R10G10B10};
// AddDeviceKinds appends in this order, so an adapter's deviceKinds list has the hardware device
// first whenever it is usable. Changing the order changes which kind a reader of the list meets
// first.
constexpr D3DDEVTYPE kDevTypeArray[] = {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF};
// For each adapter format, combinations are stored in this order. A minAlphaBits of 1 leaves
// A8R8G8B8, A2R10G10B10 and A1R5G5B5, because the X formats count as having no alpha.
constexpr D3DFORMAT kBackBufferFormatArray[] = {D3DFMT_A8R8G8B8,    D3DFMT_X8R8G8B8,
                                                D3DFMT_A2R10G10B10, D3DFMT_R5G6B5,
                                                D3DFMT_A1R5G5B5,    D3DFMT_X1R5G5B5};
// Fullscreen is tried before windowed, so where both work for one format pair the fullscreen
// combination comes first in the list.
constexpr bool kIsWindowedArray[] = {false, true};
// The list keeps this order, not an order by depth: D32 comes last and D16 first. A reader that
// wants the deepest format has to compare with DepthBitsOf instead of taking an end of the list.
constexpr D3DFORMAT kDepthStencilFormatArray[] = {D3DFMT_D16,   D3DFMT_D15S1,   D3DFMT_D24X8,
                                                  D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32};
constexpr UINT kPresentIntervalArray[] = {
    D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE,
    D3DPRESENT_INTERVAL_TWO,       D3DPRESENT_INTERVAL_THREE,   D3DPRESENT_INTERVAL_FOUR};
constexpr UINT kMultisampleTypeCount = 17; // NONE, NONMASKABLE, 2 to 16 samples

// Evaluates the expression once and leaves the calling function only on a failure code. S_FALSE
// counts as success here and does not return, so a caller that cares about it must test for it
// itself. The do/while makes the macro a single statement.
#define RB_RETURN_IF_FAILED(expr)                                                                  \
    do {                                                                                           \
        HRESULT hr_ = (expr);                                                                      \
        if (FAILED(hr_)) {                                                                         \
            return hr_;                                                                            \
        }                                                                                          \
    } while (0)

// The nothrow form yields null when memory runs out, so constructors can use it without throwing;
// whoever creates a record has to check its lists before use.
GrowableArray* NewValueList(UINT elementSize) {
    return new (std::nothrow) GrowableArray(GrowableArray::ValueElements, elementSize);
}

// The elements are pointers to records. The record that holds the list owns them, and its
// destructor deletes each one before deleting the list.
GrowableArray* NewPointerList() {
    return new (std::nothrow) GrowableArray(GrowableArray::PointerElements, sizeof(void*));
}

} // namespace

// ---------------------------------------------------------------------------
// records

DeviceCombination::DeviceCombination()
    : depthStencilFormats(NewValueList(sizeof(D3DFORMAT))),
      multisampleTypes(NewValueList(sizeof(D3DMULTISAMPLE_TYPE))),
      multisampleQualityCounts(NewValueList(sizeof(DWORD))),
      conflicts(NewValueList(sizeof(DepthMultisampleConflict))),
      vertexProcessingTypes(NewValueList(sizeof(VertexProcessingType))),
      presentIntervals(NewValueList(sizeof(UINT))) {}

// Deleting null does nothing, so this also works for a combination whose constructor obtained only
// some of its lists.
DeviceCombination::~DeviceCombination() {
    delete depthStencilFormats;
    delete multisampleTypes;
    delete multisampleQualityCounts;
    delete conflicts;
    delete vertexProcessingTypes;
    delete presentIntervals;
}

// The constructor cannot report a failed allocation, so this is how AddCombinations finds out. The
// fill steps use the lists without a null check and rely on this having returned true.
bool DeviceCombination::HasLists() const {
    return depthStencilFormats && multisampleTypes && multisampleQualityCounts && conflicts &&
           vertexProcessingTypes && presentIntervals;
}

DeviceKindEntry::DeviceKindEntry() : caps(), combinations(NewPointerList()) {}

// The combinations go first, while the list that holds their addresses still exists. The list
// itself may be null if its allocation failed, hence the guard.
DeviceKindEntry::~DeviceKindEntry() {
    if (combinations) {
        for (UINT i = 0; i < combinations->Size(); i++) {
            delete PointerAt<DeviceCombination>(combinations, i);
        }
    }
    delete combinations;
}

AdapterEntry::AdapterEntry()
    : identifier(), displayModes(NewValueList(sizeof(D3DDISPLAYMODE))),
      deviceKinds(NewPointerList()) {}

// Deletes the whole subtree: device kinds, their combinations and the mode list. That is why the
// error paths in Populate need only one delete, however far the adapter was filled.
AdapterEntry::~AdapterEntry() {
    if (deviceKinds) {
        for (UINT i = 0; i < deviceKinds->Size(); i++) {
            delete PointerAt<DeviceKindEntry>(deviceKinds, i);
        }
    }
    delete deviceKinds;
    delete displayModes;
}

DisplayEnumeration::DisplayEnumeration() = default;

DisplayEnumeration::~DisplayEnumeration() {
    Clear();
}

// Frees every record of the tree, so a DeviceChoice that points into it must not be used
// afterwards. Setting both pointers to null makes a second call harmless and lets AdapterCount
// report 0.
void DisplayEnumeration::Clear() {
    if (adapters) {
        for (UINT i = 0; i < adapters->Size(); i++) {
            delete PointerAt<AdapterEntry>(adapters, i);
        }
    }
    delete adapters;
    delete candidateAdapterFormats;
    adapters = nullptr;
    candidateAdapterFormats = nullptr;
}

UINT DisplayEnumeration::AdapterCount() const {
    return adapters ? adapters->Size() : 0;
}

// The index must be below AdapterCount; nothing is checked here. It is a position in the list, not
// the adapter's ordinal: if Populate drops adapter 0, Adapter(0) returns the record whose ordinal
// is 1.
AdapterEntry* DisplayEnumeration::Adapter(UINT index) const {
    return PointerAt<AdapterEntry>(adapters, index);
}

// ---------------------------------------------------------------------------
// format classes

UINT ColorBitsOf(D3DFORMAT format) {
    // The result is bits per colour channel, taking the narrowest one, not bits per pixel: R5G6B5
    // gives 5 and A8R3G3B2 gives 2. A minColorBits of 8 therefore means 8 per channel. An unlisted
    // format gives 0 and fails any minimum above zero.
    switch (format) {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        return 8;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        return 5;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        return 4;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8R3G3B2:
        return 2;
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
        return 10;
    default:
        return 0;
    }
}

UINT AlphaBitsOf(D3DFORMAT format) {
    // Formats with X bits reach the default and give 0, since those bits hold no alpha.
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A8R3G3B2:
        return 8;
    case D3DFMT_A1R5G5B5:
        return 1;
    case D3DFMT_A4R4G4B4:
        return 4;
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A2R10G10B10:
        return 2;
    default:
        return 0;
    }
}

UINT DepthBitsOf(D3DFORMAT format) {
    // Only the depth part counts, so D24S8 and D24X8 both give 24 although each occupies 32 bits.
    switch (format) {
    case D3DFMT_D32:
        return 32;
    case D3DFMT_D15S1:
        return 15;
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
        return 24;
    case D3DFMT_D16:
        return 16;
    default:
        return 0;
    }
}

UINT StencilBitsOf(D3DFORMAT format) {
    // Depth formats without stencil give 0 and so pass only when minStencilBits is 0.
    switch (format) {
    case D3DFMT_D15S1:
        return 1;
    case D3DFMT_D24S8:
        return 8;
    case D3DFMT_D24X4S4:
        return 4;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// mode order

int CompareDisplayModes(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
    // Compares instead of subtracting, because the values are unsigned: 640 - 800 would wrap to a
    // large positive number and reverse the order.
    auto order = [](UINT x, UINT y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int c = order(a.Width, b.Width)) {
        return c;
    }
    if (int c = order(a.Height, b.Height)) {
        return c;
    }
    // Formats are ordered by their numeric enumeration value, not by quality: X8R8G8B8 (22) comes
    // before R5G6B5 (23). This keeps modes of one size and format together.
    if (int c = order((UINT)a.Format, (UINT)b.Format)) {
        return c;
    }
    // Refresh rate decides last, so 800x600 at 60 Hz comes directly before 800x600 at 75 Hz in the
    // same format.
    return order(a.RefreshRate, b.RefreshRate);
}

// ---------------------------------------------------------------------------
// Populate

HRESULT DisplayEnumeration::Populate() {
    // Tested before Clear, so a call without a Direct3D object fails and leaves an existing tree
    // as it was.
    if (!direct3D) {
        return E_FAIL;
    }
    Clear(); // a second run replaces the first tree instead of leaking it
    adapters = NewPointerList();
    candidateAdapterFormats = NewValueList(sizeof(D3DFORMAT));
    // After a failure here or further down, what was built so far stays in the members until the
    // next Clear. A nonzero AdapterCount is thus no proof of success; the returned HRESULT is.
    if (!adapters || !candidateAdapterFormats) {
        return E_OUTOFMEMORY;
    }
    for (D3DFORMAT format : kCandidateAdapterFormats) {
        HRESULT hr = candidateAdapterFormats->Append(&format);
        if (FAILED(hr)) {
            return hr;
        }
    }

    // Holds the distinct formats of the current adapter that have at least one mode passing the
    // minimums. It is emptied for each adapter and is the only source of adapter formats for
    // AddCombinations.
    GrowableArray adapterFormatList(GrowableArray::ValueElements, sizeof(D3DFORMAT));
    const UINT adapterCount = direct3D->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < adapterCount; ordinal++) {
        AdapterEntry* adapter = new (std::nothrow) AdapterEntry;
        // Until the Append at the end of the loop body, this function owns the adapter, so each
        // earlier exit has to delete it.
        if (!adapter || !adapter->displayModes || !adapter->deviceKinds) {
            delete adapter;
            return E_OUTOFMEMORY;
        }
        adapter->ordinal = ordinal;
        // A failed identifier read leaves the record zeroed: an empty
        // description rather than undefined bytes.
        if (FAILED(direct3D->GetAdapterIdentifier(ordinal, 0, &adapter->identifier))) {
            std::memset(&adapter->identifier, 0, sizeof(adapter->identifier));
        }

        adapterFormatList.RemoveAll();
        for (UINT f = 0; f < candidateAdapterFormats->Size(); f++) {
            const D3DFORMAT format = ValueAt<D3DFORMAT>(candidateAdapterFormats, f);
            const UINT modeCount = direct3D->GetAdapterModeCount(ordinal, format);
            for (UINT m = 0; m < modeCount; m++) {
                D3DDISPLAYMODE mode = {};
                // A mode that cannot be read is not listed.
                if (FAILED(direct3D->EnumAdapterModes(ordinal, format, m, &mode))) {
                    continue;
                }
                // A mode must meet all three minimums. With minColorBits at 8, R5G6B5 modes (5)
                // are dropped and A2R10G10B10 modes (10) stay.
                if (mode.Width < minModeWidth || mode.Height < minModeHeight ||
                    ColorBitsOf(mode.Format) < minColorBits) {
                    continue;
                }
                HRESULT hr = adapter->displayModes->Append(&mode);
                // Many modes share a format, so it is added only the first time: three X8R8G8B8
                // modes give three mode entries but one format. A duplicate would make
                // AddCombinations build the same combinations twice.
                if (SUCCEEDED(hr) && !adapterFormatList.Holds(&mode.Format)) {
                    hr = adapterFormatList.Append(&mode.Format);
                }
                if (FAILED(hr)) {
                    delete adapter;
                    return hr;
                }
            }
        }

        // The modes are sorted in place in the list's contiguous block.
        if (adapter->displayModes->Size() > 1) {
            // Asked for only when there are at least two modes, so an empty list is never indexed.
            auto* first = static_cast<D3DDISPLAYMODE*>(adapter->displayModes->At(0));
            std::sort(first, first + adapter->displayModes->Size(),
                      [](const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b) {
                          // Must be strictly less than zero: std::sort requires that equal
                          // elements do not compare as less, and two identical modes give 0.
                          return CompareDisplayModes(a, b) < 0;
                      });
        }

        HRESULT hr = AddDeviceKinds(adapter, &adapterFormatList);
        if (FAILED(hr)) {
            delete adapter;
            return hr;
        }
        // Not an error: an adapter with no usable device is left out and the loop goes on. An
        // adapter whose modes were all filtered out also ends here, since an empty format list
        // yields no combinations.
        if (adapter->deviceKinds->Size() == 0) {
            delete adapter;
            continue;
        }
        hr = adapters->Append(adapter);
        if (FAILED(hr)) {
            delete adapter;
            return hr;
        }
    }
    // Success does not promise a usable adapter. If all were dropped the tree is empty, and the
    // caller has to look at AdapterCount.
    return S_OK;
}

// ---------------------------------------------------------------------------
// AddDeviceKinds

HRESULT DisplayEnumeration::AddDeviceKinds(AdapterEntry* adapter,
                                           GrowableArray* adapterFormatList) {
    for (D3DDEVTYPE type : kDevTypeArray) {
        DeviceKindEntry* kind = new (std::nothrow) DeviceKindEntry;
        if (!kind || !kind->combinations) {
            delete kind;
            return E_OUTOFMEMORY;
        }
        kind->ordinal = adapter->ordinal;
        kind->deviceType = type;
        // A device type the adapter does not offer is skipped, not treated as a failure. The caps
        // must be read before AddCombinations, because the vertex processing and present interval
        // steps test their bits.
        if (FAILED(direct3D->GetDeviceCaps(adapter->ordinal, type, &kind->caps))) {
            delete kind;
            continue;
        }
        HRESULT hr = AddCombinations(kind, adapterFormatList);
        if (FAILED(hr)) {
            delete kind;
            return hr;
        }
        if (kind->combinations->Size() == 0) {
            delete kind;
            continue;
        }
        hr = adapter->deviceKinds->Append(kind);
        if (FAILED(hr)) {
            delete kind;
            return hr;
        }
    }
    return S_OK;
}

// ---------------------------------------------------------------------------
// AddCombinations

HRESULT DisplayEnumeration::AddCombinations(DeviceKindEntry* deviceKind,
                                            GrowableArray* adapterFormatList) {
    // With four adapter formats, the six back-buffer formats and two window states give up to 48
    // combinations for one device kind.
    for (UINT f = 0; f < adapterFormatList->Size(); f++) {
        const D3DFORMAT adapterFormat = ValueAt<D3DFORMAT>(adapterFormatList, f);
        for (D3DFORMAT backBufferFormat : kBackBufferFormatArray) {
            if (AlphaBitsOf(backBufferFormat) < minAlphaBits) {
                continue;
            }
            for (bool windowed : kIsWindowedArray) {
                // Each flag removes one of the two states. If both are set nothing passes, and the
                // tree ends up without adapters.
                if ((!windowed && windowedOnly) || (windowed && fullscreenOnly)) {
                    continue;
                }
                if (FAILED(direct3D->CheckDeviceType(deviceKind->ordinal, deviceKind->deviceType,
                                                     adapterFormat, backBufferFormat,
                                                     windowed ? TRUE : FALSE))) {
                    continue;
                }
                DeviceCombination* combination = new (std::nothrow) DeviceCombination;
                if (!combination || !combination->HasLists()) {
                    delete combination;
                    return E_OUTOFMEMORY;
                }
                // These fields have to be set before FillLists, whose steps pass them to the
                // Direct3D checks.
                combination->ordinal = deviceKind->ordinal;
                combination->deviceType = deviceKind->deviceType;
                combination->adapterFormat = adapterFormat;
                combination->backBufferFormat = backBufferFormat;
                combination->windowed = windowed;

                HRESULT hr = FillLists(deviceKind, combination);
                // S_FALSE is a success code, so the FAILED test below would not catch it and an
                // unusable combination would be appended. It needs this test of its own.
                if (hr == S_FALSE) {
                    delete combination;
                    continue;
                }
                if (FAILED(hr)) {
                    delete combination;
                    return hr;
                }
                hr = deviceKind->combinations->Append(combination);
                if (FAILED(hr)) {
                    delete combination;
                    return hr;
                }
            }
        }
    }
    return S_OK;
}

// Fills the lists of a new combination in order. S_FALSE when the combination
// turned out unusable (no depth-stencil format when one is needed, no
// multisample type, no accepted vertex processing).
HRESULT DisplayEnumeration::FillLists(const DeviceKindEntry* deviceKind,
                                      DeviceCombination* combination) {
    // When no depth buffer is needed the depth-stencil list stays empty, and FillConflicts then
    // has nothing to compare.
    if (needDepthBuffer) {
        RB_RETURN_IF_FAILED(FillDepthStencilFormats(combination));
        if (combination->depthStencilFormats->Size() == 0) {
            return S_FALSE;
        }
    }
    RB_RETURN_IF_FAILED(FillMultisampleTypes(combination));
    if (combination->multisampleTypes->Size() == 0) {
        return S_FALSE;
    }
    // Has to follow the depth-stencil and multisample steps, since it pairs the entries of both
    // lists. Conflicts are only recorded; they do not reject the combination.
    RB_RETURN_IF_FAILED(FillConflicts(combination));
    RB_RETURN_IF_FAILED(FillVertexProcessingTypes(deviceKind, combination));
    if (combination->vertexProcessingTypes->Size() == 0) {
        return S_FALSE;
    }
    // No check for an empty list is needed: the default interval is appended for each combination.
    return FillPresentIntervals(deviceKind, combination);
}

// ---------------------------------------------------------------------------
// combination lists
//
// Each returns S_OK, or the failure of an Append (the list could not grow),
// which AddCombinations hands on at once like any other allocation failure.

HRESULT DisplayEnumeration::FillDepthStencilFormats(DeviceCombination* combination) {
    for (D3DFORMAT format : kDepthStencilFormatArray) {
        // Both minimums must be met. With 24 depth bits and 4 stencil bits required, only D24S8
        // and D24X4S4 go on to the device checks.
        if (DepthBitsOf(format) < minDepthBits || StencilBitsOf(format) < minStencilBits) {
            continue;
        }
        // Two separate questions: first whether the device can create such a depth-stencil surface
        // under this adapter format, then whether that surface can be used together with this
        // back-buffer format. A format may pass the first and fail the second.
        if (FAILED(direct3D->CheckDeviceFormat(combination->ordinal, combination->deviceType,
                                               combination->adapterFormat, D3DUSAGE_DEPTHSTENCIL,
                                               D3DRTYPE_SURFACE, format))) {
            continue;
        }
        if (FAILED(direct3D->CheckDepthStencilMatch(combination->ordinal, combination->deviceType,
                                                    combination->adapterFormat,
                                                    combination->backBufferFormat, format))) {
            continue;
        }
        RB_RETURN_IF_FAILED(combination->depthStencilFormats->Append(&format));
    }
    return S_OK;
}

HRESULT DisplayEnumeration::FillMultisampleTypes(DeviceCombination* combination) {
    for (UINT t = 0; t < kMultisampleTypeCount; t++) {
        D3DMULTISAMPLE_TYPE type = (D3DMULTISAMPLE_TYPE)t;
        DWORD qualityCount = 0;
        if (FAILED(direct3D->CheckDeviceMultiSampleType(
                combination->ordinal, combination->deviceType, combination->backBufferFormat,
                combination->windowed ? TRUE : FALSE, type, &qualityCount))) {
            continue;
        }
        // The two lists run in parallel: entry i of multisampleQualityCounts belongs to entry i of
        // multisampleTypes, so they must be appended to together. The stored number is a count;
        // with 4, the valid quality levels are 0 to 3.
        RB_RETURN_IF_FAILED(combination->multisampleTypes->Append(&type));
        RB_RETURN_IF_FAILED(combination->multisampleQualityCounts->Append(&qualityCount));
    }
    return S_OK;
}

HRESULT DisplayEnumeration::FillConflicts(DeviceCombination* combination) {
    for (UINT d = 0; d < combination->depthStencilFormats->Size(); d++) {
        const D3DFORMAT depthFormat = ValueAt<D3DFORMAT>(combination->depthStencilFormats, d);
        for (UINT m = 0; m < combination->multisampleTypes->Size(); m++) {
            const D3DMULTISAMPLE_TYPE type =
                ValueAt<D3DMULTISAMPLE_TYPE>(combination->multisampleTypes, m);
            // The types in the list were tested against the back-buffer format only. The same
            // check is repeated with the depth format, because both surfaces must share one
            // multisample type when used together. The quality count is not needed, hence the null
            // pointer.
            if (FAILED(direct3D->CheckDeviceMultiSampleType(
                    combination->ordinal, combination->deviceType, depthFormat,
                    combination->windowed ? TRUE : FALSE, type, nullptr))) {
                DepthMultisampleConflict conflict = {depthFormat, type};
                RB_RETURN_IF_FAILED(combination->conflicts->Append(&conflict));
            }
        }
    }
    return S_OK;
}

bool DisplayEnumeration::Accepts(const DeviceKindEntry* deviceKind, VertexProcessingType type,
                                 D3DFORMAT backBufferFormat) const {
    // Without a callback everything is accepted. With one, its answer is final for this type and
    // back-buffer format.
    return !acceptDevice || acceptDevice(&deviceKind->caps, type, backBufferFormat);
}

// Ordered from the most to the least hardware; the callback is asked at most
// four times, in the order pure hardware, hardware, mixed, software.
HRESULT DisplayEnumeration::FillVertexProcessingTypes(const DeviceKindEntry* deviceKind,
                                                      DeviceCombination* combination) {
    const DWORD devCaps = deviceKind->caps.DevCaps;
    const bool hardware = (devCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0;
    const struct {
        VertexProcessingType type;
        // A pure device needs the hardware transform bit as well as its own. With hardware
        // transform but no pure bit, and mixed processing not allowed, only HARDWARE_VP and
        // SOFTWARE_VP are offered.
        bool offered;
    } order[] = {
        {PURE_HARDWARE_VP, hardware && (devCaps & D3DDEVCAPS_PUREDEVICE) != 0},
        {HARDWARE_VP, hardware},
        {MIXED_VP, hardware && allowMixedVertexProcessing},
        {SOFTWARE_VP, true},
    };
    for (const auto& entry : order) {
        // The offered flag is tested first, so the callback is not asked about a type the device
        // lacks. If it refuses all that are offered, the list stays empty and FillLists reports
        // the combination as unusable.
        if (entry.offered && Accepts(deviceKind, entry.type, combination->backBufferFormat)) {
            VertexProcessingType type = entry.type;
            RB_RETURN_IF_FAILED(combination->vertexProcessingTypes->Append(&type));
        }
    }
    return S_OK;
}

HRESULT DisplayEnumeration::FillPresentIntervals(const DeviceKindEntry* deviceKind,
                                                 DeviceCombination* combination) {
    for (UINT interval : kPresentIntervalArray) {
        // Direct3D 9 supports intervals of two or more refreshes only in fullscreen, so a windowed
        // combination skips them whatever the caps say.
        if (combination->windowed &&
            (interval == D3DPRESENT_INTERVAL_TWO || interval == D3DPRESENT_INTERVAL_THREE ||
             interval == D3DPRESENT_INTERVAL_FOUR)) {
            continue;
        }
        // The default interval has the value 0 and can never match a caps bit, so it is let
        // through by name. With caps for IMMEDIATE and ONE, the list becomes IMMEDIATE, DEFAULT,
        // ONE.
        if (interval == D3DPRESENT_INTERVAL_DEFAULT ||
            (deviceKind->caps.PresentationIntervals & interval)) {
            RB_RETURN_IF_FAILED(combination->presentIntervals->Append(&interval));
        }
    }
    return S_OK;
}
