// The initial device selection: the windowed and fullscreen searches and the
// start-up decision between them.
#include "display/initial_selection.h"

namespace {

// Searches the enumeration tree of adapters, device kinds and combinations for a windowed and a
// fullscreen choice and stores them in the caller's DeviceSelection. Both searches hold the first
// eligible combination as a Candidate, let later ones replace it under set conditions, and stop at
// an exact match: a HAL device whose back-buffer format and adapter format both equal the
// desktop's. FillChoice then copies the first entry of the winner's lists, so the order of those
// lists decides the defaults. ChooseInitialSettings runs the searches in a fixed order, because
// both write the same windowed flag.
bool IsHAL(const DeviceKindEntry* kind) {
    return kind->deviceType == D3DDEVTYPE_HAL;
}

// With neither flag set nothing is excluded; with both set every device kind is, since no type is
// HAL and REF at once.
bool Excluded(const DeviceKindEntry* kind, bool requireHAL, bool requireREF) {
    return (requireHAL && kind->deviceType != D3DDEVTYPE_HAL) ||
           (requireREF && kind->deviceType != D3DDEVTYPE_REF);
}

// The adapter's current desktop mode, or all zeros (D3DFMT_UNKNOWN) when the
// runtime cannot report it, so that no format comparison can match it.
D3DDISPLAYMODE DesktopModeOf(IDirect3D9* d3d, UINT ordinal) {
    D3DDISPLAYMODE mode = {};
    if (!d3d || FAILED(d3d->GetAdapterDisplayMode(ordinal, &mode))) {
        // Cleared again because a failed call may have written part of the structure, and the
        // searches rely on Format being D3DFMT_UNKNOWN after a failure.
        mode = D3DDISPLAYMODE{};
    }
    return mode;
}

// Points into the enumeration tree and owns nothing. The three pointers are set together, so the
// searches test only combination to see whether anything was found.
struct Candidate {
    AdapterEntry* adapter = nullptr;
    DeviceKindEntry* deviceKind = nullptr;
    DeviceCombination* combination = nullptr;
};

// The fields every choice takes from the first entries of its combination's
// lists; the present interval differs between the two searches.
void FillChoice(DeviceChoice& choice, const Candidate& best, const D3DDISPLAYMODE& mode,
                bool needDepthBuffer) {
    const DeviceCombination* combination = best.combination;
    choice.adapter = best.adapter;
    choice.deviceKind = best.deviceKind;
    choice.combination = best.combination;
    choice.displayMode = mode;
    // Without a depth buffer the field is not written, so the choice keeps the depth-stencil
    // format it held before.
    if (needDepthBuffer) {
        choice.depthStencilFormat = ValueAt<D3DFORMAT>(combination->depthStencilFormats, 0);
    }
    // Entry 0 is read without looking at the list's size, so the combination must have at least
    // one multisample type and one vertex-processing type.
    choice.multisampleType = ValueAt<D3DMULTISAMPLE_TYPE>(combination->multisampleTypes, 0);
    // Quality levels count from 0, so 0 suits whichever multisample type was taken.
    choice.multisampleQuality = 0;
    choice.vertexProcessing = ValueAt<VertexProcessingType>(combination->vertexProcessingTypes, 0);
}

// The fullscreen display mode: the desktop's size and rate if listed in the
// combination's adapter format; else the last listed mode of the desktop's
// width; else the first (smallest) mode of that format.
D3DDISPLAYMODE ChooseFullscreenMode(const AdapterEntry* adapter, D3DFORMAT adapterFormat,
                                    const D3DDISPLAYMODE& desktop) {
    D3DDISPLAYMODE bestDisplayMode = {};
    for (UINT i = 0; i < adapter->displayModes->Size(); i++) {
        const D3DDISPLAYMODE mode = ValueAt<D3DDISPLAYMODE>(adapter->displayModes, i);
        if (mode.Format != adapterFormat) {
            continue;
        }
        if (mode.Width == desktop.Width && mode.Height == desktop.Height &&
            mode.RefreshRate == desktop.RefreshRate) {
            bestDisplayMode = mode;
            break;
        }
        // A mode of the desktop's width overwrites whatever is held, so the last one wins, while
        // another width is kept only as long as Width 0 shows that nothing is held. For a desktop
        // of 1920x1080 at 60 Hz and a list of 640x480, 1920x1080 at 50 Hz and 1920x1200 at 60 Hz,
        // the result moves through all three and ends at 1920x1200.
        if (mode.Width == desktop.Width) {
            bestDisplayMode = mode;
        } else if (bestDisplayMode.Width == 0) {
            bestDisplayMode = mode;
        }
    }
    return bestDisplayMode;
}

} // namespace

bool PickWindowedSettings(const DisplayEnumeration& enumeration, IDirect3D9* d3d,
                          DeviceSelection& selection, bool requireHAL, bool requireREF) {
    const D3DDISPLAYMODE primaryDesktopDisplayMode = DesktopModeOf(d3d, D3DADAPTER_DEFAULT);
    if (primaryDesktopDisplayMode.Format == D3DFMT_UNKNOWN) {
        return false; // an unknown desktop format matches no windowed combination
    }

    Candidate best;
    bool done = false;
    for (UINT a = 0; a < enumeration.AdapterCount() && !done; a++) {
        AdapterEntry* adapter = enumeration.Adapter(a);
        for (UINT k = 0; k < adapter->deviceKinds->Size() && !done; k++) {
            DeviceKindEntry* kind = PointerAt<DeviceKindEntry>(adapter->deviceKinds, k);
            if (Excluded(kind, requireHAL, requireREF)) {
                continue;
            }
            for (UINT c = 0; c < kind->combinations->Size() && !done; c++) {
                DeviceCombination* combination =
                    PointerAt<DeviceCombination>(kind->combinations, c);
                if (!combination->windowed ||
                    combination->adapterFormat != primaryDesktopDisplayMode.Format) {
                    continue;
                }
                const bool exact =
                    IsHAL(kind) && combination->backBufferFormat == combination->adapterFormat;
                // The first match is taken, a HAL device displaces another type, and an exact
                // match displaces anything and ends all three loops through done. On an X8R8G8B8
                // desktop, a REF match gives way to a HAL one with an A8R8G8B8 back buffer, which
                // gives way to a HAL one with an X8R8G8B8 back buffer.
                if (!best.combination || (!IsHAL(best.deviceKind) && IsHAL(kind)) || exact) {
                    best = {adapter, kind, combination};
                    done = exact;
                }
            }
        }
    }
    if (!best.combination) {
        return false;
    }

    selection.windowed = true;
    FillChoice(selection.windowedChoice, best, primaryDesktopDisplayMode,
               enumeration.needDepthBuffer);
    selection.windowedChoice.presentInterval = ValueAt<UINT>(best.combination->presentIntervals, 0);
    return true;
}

bool PickFullscreenSettings(const DisplayEnumeration& enumeration, IDirect3D9* d3d,
                            DeviceSelection& selection, bool requireHAL, bool requireREF) {
    Candidate best;
    D3DDISPLAYMODE bestAdapterDesktopDisplayMode = {};
    bool done = false;
    for (UINT a = 0; a < enumeration.AdapterCount() && !done; a++) {
        AdapterEntry* adapter = enumeration.Adapter(a);
        const D3DDISPLAYMODE adapterDesktopDisplayMode = DesktopModeOf(d3d, adapter->ordinal);
        const D3DFORMAT desktopFormat = adapterDesktopDisplayMode.Format;
        for (UINT k = 0; k < adapter->deviceKinds->Size() && !done; k++) {
            DeviceKindEntry* kind = PointerAt<DeviceKindEntry>(adapter->deviceKinds, k);
            if (Excluded(kind, requireHAL, requireREF)) {
                continue;
            }
            for (UINT c = 0; c < kind->combinations->Size() && !done; c++) {
                DeviceCombination* combination =
                    PointerAt<DeviceCombination>(kind->combinations, c);
                if (combination->windowed) {
                    continue;
                }
                // The check for D3DFMT_UNKNOWN keeps a failed mode query from counting as a match,
                // which also rules out an exact result for that adapter.
                const bool matchesDesktop =
                    desktopFormat != D3DFMT_UNKNOWN && combination->adapterFormat == desktopFormat;
                const bool exact = IsHAL(kind) && matchesDesktop &&
                                   combination->backBufferFormat == combination->adapterFormat;
                // Unlike the windowed search, other adapter formats are eligible here, so a third
                // condition lets a HAL combination in the desktop's format displace one in another
                // format. With an X8R8G8B8 desktop, a HAL set in R5G6B5 yields to one in X8R8G8B8
                // with an A8R8G8B8 back buffer, and that yields to one with X8R8G8B8 for both.
                const bool take =
                    !best.combination || (!IsHAL(best.deviceKind) && IsHAL(kind)) ||
                    (IsHAL(kind) && best.combination->adapterFormat != desktopFormat &&
                     matchesDesktop) ||
                    exact;
                if (take) {
                    best = {adapter, kind, combination};
                    // Kept with the winner because the loop may go on to other adapters, and
                    // ChooseFullscreenMode must compare against the desktop of the adapter that
                    // won.
                    bestAdapterDesktopDisplayMode = adapterDesktopDisplayMode;
                    done = exact;
                }
            }
        }
    }
    if (!best.combination) {
        return false;
    }

    selection.windowed = false;
    const D3DDISPLAYMODE bestDisplayMode = ChooseFullscreenMode(
        best.adapter, best.combination->adapterFormat, bestAdapterDesktopDisplayMode);
    FillChoice(selection.fullscreenChoice, best, bestDisplayMode, enumeration.needDepthBuffer);
    // Set without consulting the combination's presentIntervals, whereas the windowed search takes
    // the first entry of that list.
    selection.fullscreenChoice.presentInterval = D3DPRESENT_INTERVAL_DEFAULT;
    return true;
}

HRESULT ChooseInitialSettings(const DisplayEnumeration& enumeration, IDirect3D9* d3d,
                              DeviceSelection& selection, bool startFullscreen) {
    // Fullscreen goes first because each successful search sets the windowed flag: when both
    // succeed, the windowed search has the last word and the program starts windowed. Swapping the
    // calls would reverse that default.
    const bool foundFullscreen = PickFullscreenSettings(enumeration, d3d, selection, false, false);
    const bool foundWindowed = PickWindowedSettings(enumeration, d3d, selection, false, false);
    // A request for fullscreen counts only if a fullscreen set was found; otherwise a windowed set
    // that was found stays in force.
    if (startFullscreen && foundFullscreen) {
        selection.windowed = false;
    }
    if (!foundWindowed && foundFullscreen) {
        selection.windowed = false;
    }
    if (!foundWindowed && !foundFullscreen) {
        return AppFailNoUsableDevice;
    }
    return S_OK;
}
