// The settings dialog: its procedure, the combo-box operations and the
// cascade of change handlers that keeps every list consistent with the lists
// above it.
//
// Sections:
//   current dialog and procedure
//   construction and ShowModal
//   messages              WM_INITDIALOG, WM_COMMAND
//   adapter and device    OnAdapterChanged, OnDeviceChanged
//   display mode          OnWindowedFullscreenChanged, OnAdapterFormatChanged,
//                         OnResolutionChanged, OnRefreshRateChanged
//   device settings       OnBackBufferFormatChanged, OnDepthStencilFormatChanged,
//                         OnMultisampleTypeChanged and the three plain setters
//   combo box operations
//
// The "current choice" is the selection's windowed choice while `windowed`
// is set, else its fullscreen choice. To "select the current value" of a
// list is SelectItemByData with what the current choice holds; every
// selection from code posts a change notice, so the handler of the list
// below runs after the current handler has returned.
#include "display/display_settings_dialog.h"

#include "display/value_names.h"

#include <cstdio>

namespace {

// ---- current dialog and procedure ----------------------------------------------

// The one dialog object the procedure forwards to.
DisplaySettingsDialog* currentDialog = nullptr;

// Every message is passed on to the registered dialog object, so all handlers can be members that
// reach the window through hDlg.
INT_PTR CALLBACK DisplaySettingsDialogProc(HWND dialog, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    // FALSE tells the dialog manager that the message was not processed, so its default handling
    // applies while no dialog object exists.
    if (!currentDialog) {
        return FALSE;
    }
    return currentDialog->HandleMessage(dialog, message, wParam, lParam);
}

constexpr int kDialogTemplate = 144;
// Item texts of 200 characters or more are never compared.
constexpr int kItemTextCapacity = 200;
// Large enough for two ints: each takes at most 11 characters with its sign, and " by " adds 4, so
// 26 characters plus the terminator.
constexpr int kModeTextCapacity = 50;
constexpr int kQualityTextCapacity = 100;

// "%d by %d" into a 50-character buffer, always terminated.
void FormatResolution(char (&text)[kModeTextCapacity], UINT width, UINT height) {
    // `text` is a reference to an array, so sizeof gives the full 50 bytes; with a plain pointer
    // parameter it would give the pointer's size.
    std::snprintf(text, sizeof text, "%d by %d", (int)width, (int)height);
    text[kModeTextCapacity - 1] = 0;
}

// "%d Hz", or "Default Rate" for 0, into a 50-character buffer.
void FormatRefreshRate(char (&text)[kModeTextCapacity], UINT rate) {
    if (rate == 0) {
        std::snprintf(text, sizeof text, "Default Rate");
    } else {
        std::snprintf(text, sizeof text, "%d Hz", (int)rate);
    }
    text[kModeTextCapacity - 1] = 0;
}

// Going through DWORD zero-extends the value. A format with the top bit set then has the same item
// data however it is produced, which SelectItemByData needs for its exact comparison.
UINT_PTR FormatData(D3DFORMAT format) {
    return (UINT_PTR)(DWORD)format;
}

// Packs the width into the low word and the height into the high word; OnResolutionChanged unpacks
// them again. 1024 by 768 becomes 768 * 65536 + 1024 = 50332672. Each side must fit in 16 bits.
UINT_PTR ResolutionData(UINT width, UINT height) {
    return (UINT_PTR)(DWORD)MAKELONG(width, height);
}

// Decides whether the windowed radio button is enabled; a device kind with an empty combination
// list gives false.
bool HasWindowedCombination(const DeviceKindEntry* deviceKind) {
    for (UINT i = 0; i < deviceKind->combinations->Size(); ++i) {
        if (PointerAt<DeviceCombination>(deviceKind->combinations, i)->windowed) {
            return true;
        }
    }
    return false;
}

// Looks for a combination whose flag is clear. This is not the negation of HasWindowedCombination:
// a device kind with both sorts of combination makes both functions return true.
bool HasFullscreenCombination(const DeviceKindEntry* deviceKind) {
    for (UINT i = 0; i < deviceKind->combinations->Size(); ++i) {
        if (!PointerAt<DeviceCombination>(deviceKind->combinations, i)->windowed) {
            return true;
        }
    }
    return false;
}

} // namespace

// ---- construction and ShowModal ----------------------------------------------------

DisplaySettingsDialog::DisplaySettingsDialog(const DisplayEnumeration* enumeration,
                                             const DeviceSelection& selection)
    : enumeration(enumeration), selection(selection) {
    // Registers the object for the window procedure, so it has to be constructed before ShowModal.
    // A second object constructed later takes over the messages.
    currentDialog = this;
}

DisplaySettingsDialog::~DisplaySettingsDialog() {
    // Unregisters only itself: if dialog B was constructed after dialog A, destroying A must leave
    // B registered.
    if (currentDialog == this) {
        currentDialog = nullptr;
    }
}

// hDlg keeps its old value after the dialog has closed, so the handle is tested with IsWindow
// before it is given out; null means no dialog is open.
HWND DisplaySettingsDialog::CurrentWindow() {
    return currentDialog && IsWindow(currentDialog->hDlg) ? currentDialog->hDlg : nullptr;
}

// Blocks until OnCommand calls EndDialog and returns the value passed there, IDOK or IDCANCEL. If
// the dialog cannot be created, the result is neither of them, so compare with IDOK rather than
// testing for non-zero.
INT_PTR DisplaySettingsDialog::ShowModal(HWND parent) {
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialogTemplate), parent,
                           DisplaySettingsDialogProc, 0);
}

// ---- messages ---------------------------------------------------------------------------

INT_PTR DisplaySettingsDialog::HandleMessage(HWND dialog, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    (void)lParam;
    // Only these two messages are processed. Others can arrive before WM_INITDIALOG, when hDlg is
    // not yet set, and they touch nothing here.
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR DisplaySettingsDialog::OnInitDialog(HWND dialog) {
    // Must come first: every combo-box operation finds its control through hDlg, and
    // PostChangeNotice posts to it.
    hDlg = dialog;
    // A selection without a current combination names no adapter: the first
    // one is taken then.
    const DeviceCombination* current = selection.CurrentCombination();
    // Only the adapter list is filled here. Selecting an item posts a change notice, and the chain
    // of handlers fills the remaining lists once this function has returned.
    for (UINT i = 0; i < enumeration->AdapterCount(); ++i) {
        AdapterEntry* adapter = enumeration->Adapter(i);
        char strDescription[512];
        // Copies at most 511 characters and always terminates, so an overlong description is cut
        // rather than overrunning the buffer.
        lstrcpynA(strDescription, adapter->identifier.Description, sizeof strDescription);
        AddItem(IDC_ADAPTER_COMBO, (UINT_PTR)adapter, strDescription);
        if (current && adapter->ordinal == selection.CurrentAdapterOrdinal()) {
            SelectItemByData(IDC_ADAPTER_COMBO, (UINT_PTR)adapter);
        }
    }
    // Does nothing if the loop already selected the current adapter; otherwise item 0 is taken,
    // and its notice starts the cascade. With no adapters the lists stay empty.
    FallBackToFirstItem(IDC_ADAPTER_COMBO);
    // TRUE lets the dialog manager give the keyboard focus to the first suitable control.
    return TRUE;
}

// Buttons are handled before the notification code is looked at, because they send a click code
// and not CBN_SELCHANGE. Change notices posted from code and those caused by the user take the
// same path through the second switch.
void DisplaySettingsDialog::OnCommand(int id, int notification) {
    switch (id) {
    case IDOK:
        // A choice left without a combination of its own device (a list that
        // ended up empty) cannot start a device: it is handed back as a cancel.
        EndDialog(hDlg, CurrentChoiceIsUsable() ? IDOK : IDCANCEL);
        return;
    case IDCANCEL:
        EndDialog(hDlg, IDCANCEL);
        return;
    case IDC_WINDOW:
    case IDC_FULLSCREEN:
        OnWindowedFullscreenChanged();
        return;
    default:
        break;
    }
    // Combo boxes also report focus changes, opening and closing of the list and more; rebuilding
    // lists on those would discard and refill them needlessly.
    if (notification != CBN_SELCHANGE) {
        return;
    }
    switch (id) {
    case IDC_ADAPTER_COMBO:
        OnAdapterChanged();
        break;
    case IDC_DEVICE_COMBO:
        OnDeviceChanged();
        break;
    case IDC_ADAPTERFORMAT_COMBO:
        OnAdapterFormatChanged();
        break;
    case IDC_RESOLUTION_COMBO:
        OnResolutionChanged();
        break;
    case IDC_REFRESHRATE_COMBO:
        OnRefreshRateChanged();
        break;
    case IDC_BACKBUFFERFORMAT_COMBO:
        OnBackBufferFormatChanged();
        break;
    case IDC_DEPTHSTENCILBUFFERFORMAT_COMBO:
        OnDepthStencilFormatChanged();
        break;
    case IDC_MULTISAMPLE_COMBO:
        OnMultisampleTypeChanged();
        break;
    case IDC_MULTISAMPLE_QUALITY_COMBO:
        OnMultisampleQualityChanged();
        break;
    case IDC_VERTEXPROCESSING_COMBO:
        OnVertexProcessingChanged();
        break;
    case IDC_PRESENTINTERVAL_COMBO:
        OnPresentIntervalChanged();
        break;
    default:
        break;
    }
}

// The combination is replaced only at the end of the cascade, in OnBackBufferFormatChanged, so it
// can lag behind the adapter and device kind. If the adapter now has ordinal 1 but the combination
// still has ordinal 0, the choice is refused. The windowed flag and the device type are checked in
// the same way.
bool DisplaySettingsDialog::CurrentChoiceIsUsable() const {
    const DeviceChoice& choice = selection.Current();
    const DeviceCombination* combination = choice.combination;
    return combination && choice.adapter && choice.deviceKind &&
           combination->windowed == selection.windowed &&
           combination->ordinal == choice.adapter->ordinal &&
           combination->deviceType == choice.deviceKind->deviceType;
}

// ---- adapter and device -------------------------------------------------------------

void DisplaySettingsDialog::OnAdapterChanged() {
    // The item data is the entry's own pointer, so 0 can only mean that nothing is selected. The
    // tree outlives the dialog's use of these pointers because records are not removed after
    // Populate.
    AdapterEntry* adapter = (AdapterEntry*)SelectedData(IDC_ADAPTER_COMBO);
    if (!adapter) {
        return;
    }
    CurrentChoice().adapter = adapter;

    // Emptying the box also drops its selection, which is what lets FallBackToFirstItem below see
    // whether the loop selected anything.
    ClearItems(IDC_DEVICE_COMBO);
    const DeviceCombination* current = selection.CurrentCombination();
    for (UINT i = 0; i < adapter->deviceKinds->Size(); ++i) {
        DeviceKindEntry* deviceKind = PointerAt<DeviceKindEntry>(adapter->deviceKinds, i);
        AddItem(IDC_DEVICE_COMBO, (UINT_PTR)deviceKind, DeviceTypeName(deviceKind->deviceType));
        // The device type is compared, not the pointer, because the current choice may come from
        // another adapter. A HAL choice therefore stays HAL when the adapter changes, if the new
        // adapter offers it.
        if (current && deviceKind->deviceType == selection.CurrentDeviceType()) {
            SelectItemByData(IDC_DEVICE_COMBO, (UINT_PTR)deviceKind);
        }
    }
    FallBackToFirstItem(IDC_DEVICE_COMBO);
}

// Stores the device kind, then settles whether the dialog is in windowed or fullscreen mode before
// the mode lists are built. The disabled state of each radio button follows from the combinations
// of this device kind.
void DisplaySettingsDialog::OnDeviceChanged() {
    DeviceKindEntry* deviceKind = (DeviceKindEntry*)SelectedData(IDC_DEVICE_COMBO);
    if (!deviceKind) {
        return;
    }
    CurrentChoice().deviceKind = deviceKind;

    const bool hasWindowed = HasWindowedCombination(deviceKind);
    EnableWindow(GetDlgItem(hDlg, IDC_WINDOW), hasWindowed);
    EnableWindow(GetDlgItem(hDlg, IDC_FULLSCREEN), HasFullscreenCombination(deviceKind));
    // Windowed is kept only if it was chosen and this device kind supports it. With windowed set
    // but no windowed combination, the fullscreen button is checked.
    CheckRadioButton(hDlg, IDC_WINDOW, IDC_FULLSCREEN,
                     selection.windowed && hasWindowed ? IDC_WINDOW : IDC_FULLSCREEN);
    // Called directly and not posted, so the windowed flag and the mode lists already agree with
    // the radio buttons when this handler returns.
    OnWindowedFullscreenChanged();
}

// ---- display mode -------------------------------------------------------------------

void DisplaySettingsDialog::OnWindowedFullscreenChanged() {
    AdapterEntry* adapter = (AdapterEntry*)SelectedData(IDC_ADAPTER_COMBO);
    DeviceKindEntry* deviceKind = (DeviceKindEntry*)SelectedData(IDC_DEVICE_COMBO);
    if (!adapter || !deviceKind) {
        return;
    }

    // The radio button decides, not selection.windowed: on a click the button has already changed
    // while the flag still holds the previous state.
    if (IsDlgButtonChecked(hDlg, IDC_WINDOW) == BST_CHECKED) {
        // Windowed runs in the desktop's mode: one fixed item per mode list.
        selection.windowed = true;
        // OnAdapterChanged and OnDeviceChanged write only to the choice that was current at the
        // time. Switching modes makes the other choice current, so it needs the adapter and device
        // kind copied in.
        selection.windowedChoice.adapter = adapter;
        selection.windowedChoice.deviceKind = deviceKind;
        const D3DDISPLAYMODE mode = selection.windowedChoice.displayMode;

        ClearItems(IDC_ADAPTERFORMAT_COMBO);
        AddItem(IDC_ADAPTERFORMAT_COMBO, FormatData(mode.Format), FormatName(mode.Format, true));
        // The lists are disabled, but selecting the item still matters: its notice runs
        // OnAdapterFormatChanged, which fills the back-buffer list for the desktop format.
        SelectItemByIndex(IDC_ADAPTERFORMAT_COMBO, 0);
        EnableWindow(GetDlgItem(hDlg, IDC_ADAPTERFORMAT_COMBO), FALSE);

        char strResolution[kModeTextCapacity];
        FormatResolution(strResolution, mode.Width, mode.Height);
        ClearItems(IDC_RESOLUTION_COMBO);
        AddItem(IDC_RESOLUTION_COMBO, ResolutionData(mode.Width, mode.Height), strResolution);
        // The notice posted here has no further effect, as OnResolutionChanged returns at once in
        // windowed mode.
        SelectItemByIndex(IDC_RESOLUTION_COMBO, 0);
        EnableWindow(GetDlgItem(hDlg, IDC_RESOLUTION_COMBO), FALSE);

        char strRefreshRate[kModeTextCapacity];
        FormatRefreshRate(strRefreshRate, mode.RefreshRate);
        ClearItems(IDC_REFRESHRATE_COMBO);
        AddItem(IDC_REFRESHRATE_COMBO, mode.RefreshRate, strRefreshRate);
        SelectItemByIndex(IDC_REFRESHRATE_COMBO, 0);
        EnableWindow(GetDlgItem(hDlg, IDC_REFRESHRATE_COMBO), FALSE);
        return;
    }

    // Fullscreen: every adapter format the device kind has a combination for.
    selection.windowed = false;
    // As in the windowed branch, the choice that now becomes current may still name the adapter
    // and device kind of an earlier visit.
    selection.fullscreenChoice.adapter = adapter;
    selection.fullscreenChoice.deviceKind = deviceKind;
    ClearItems(IDC_ADAPTERFORMAT_COMBO);
    for (UINT i = 0; i < deviceKind->combinations->Size(); ++i) {
        const DeviceCombination* combination =
            PointerAt<DeviceCombination>(deviceKind->combinations, i);
        const D3DFORMAT format = combination->adapterFormat;
        const char* text = FormatName(format, true);
        // Several combinations share an adapter format and differ in the back buffer. X8R8G8B8
        // with two back-buffer formats gives two combinations but one item. The first occurrence
        // is also the only one that can be selected, so one notice is posted.
        if (ContainsText(IDC_ADAPTERFORMAT_COMBO, text)) {
            continue;
        }
        AddItem(IDC_ADAPTERFORMAT_COMBO, FormatData(format), text);
        if (format == selection.fullscreenChoice.displayMode.Format) {
            SelectItemByData(IDC_ADAPTERFORMAT_COMBO, FormatData(format));
        }
    }
    FallBackToFirstItem(IDC_ADAPTERFORMAT_COMBO);
    // Undoes the disabling done by the windowed branch.
    EnableWindow(GetDlgItem(hDlg, IDC_ADAPTERFORMAT_COMBO), TRUE);
    EnableWindow(GetDlgItem(hDlg, IDC_RESOLUTION_COMBO), TRUE);
    EnableWindow(GetDlgItem(hDlg, IDC_REFRESHRATE_COMBO), TRUE);
}

void DisplaySettingsDialog::OnAdapterFormatChanged() {
    // 1. Fullscreen: the resolutions the adapter offers in this format.
    if (IsDlgButtonChecked(hDlg, IDC_WINDOW) != BST_CHECKED) {
        const AdapterEntry* adapter = (const AdapterEntry*)SelectedData(IDC_ADAPTER_COMBO);
        if (adapter && HasSelection(IDC_ADAPTERFORMAT_COMBO)) {
            const D3DFORMAT format = (D3DFORMAT)SelectedData(IDC_ADAPTERFORMAT_COMBO);
            D3DDISPLAYMODE& chosen = selection.fullscreenChoice.displayMode;
            // Stored before step 2, which asks the selection for the format of the current display
            // mode and would otherwise filter by the previous one.
            chosen.Format = format;
            ClearItems(IDC_RESOLUTION_COMBO);
            for (UINT i = 0; i < adapter->displayModes->Size(); ++i) {
                const D3DDISPLAYMODE mode = ValueAt<D3DDISPLAYMODE>(adapter->displayModes, i);
                if (mode.Format != format) {
                    continue;
                }
                char strResolution[kModeTextCapacity];
                FormatResolution(strResolution, mode.Width, mode.Height);
                // The same size occurs once per refresh rate: 1024 by 768 at 60 Hz and at 75 Hz
                // gives two modes but a single item. The rates are listed later by
                // OnResolutionChanged.
                if (ContainsText(IDC_RESOLUTION_COMBO, strResolution)) {
                    continue;
                }
                AddItem(IDC_RESOLUTION_COMBO, ResolutionData(mode.Width, mode.Height),
                        strResolution);
                // `chosen` still holds the previous size here, since only its format was changed,
                // so a resolution survives a change of format when the new format offers it.
                if (mode.Width == chosen.Width && mode.Height == chosen.Height) {
                    SelectItemByData(IDC_RESOLUTION_COMBO, ResolutionData(mode.Width, mode.Height));
                }
            }
            FallBackToFirstItem(IDC_RESOLUTION_COMBO);
        }
    }

    // 2. Both: the back-buffer formats that go with this adapter format.
    const DeviceKindEntry* deviceKind = (const DeviceKindEntry*)SelectedData(IDC_DEVICE_COMBO);
    if (!deviceKind) {
        return;
    }
    // In windowed mode this is the desktop's format, in fullscreen mode the format stored in step
    // 1.
    const D3DFORMAT adapterFormat = selection.CurrentDisplayMode().Format;
    const DeviceCombination* current = selection.CurrentCombination();
    ClearItems(IDC_BACKBUFFERFORMAT_COMBO);
    for (UINT i = 0; i < deviceKind->combinations->Size(); ++i) {
        const DeviceCombination* combination =
            PointerAt<DeviceCombination>(deviceKind->combinations, i);
        // Both must match: a back-buffer format usable only in the other mode, or only with
        // another adapter format, would leave OnBackBufferFormatChanged without a combination.
        if (combination->windowed != selection.windowed ||
            combination->adapterFormat != adapterFormat) {
            continue;
        }
        const D3DFORMAT format = combination->backBufferFormat;
        const char* text = FormatName(format, true);
        if (ContainsText(IDC_BACKBUFFERFORMAT_COMBO, text)) {
            continue;
        }
        AddItem(IDC_BACKBUFFERFORMAT_COMBO, FormatData(format), text);
        // The current combination may still belong to the previous device or adapter format; only
        // its back-buffer format is used, to keep that setting if it is offered again.
        if (current && format == current->backBufferFormat) {
            SelectItemByData(IDC_BACKBUFFERFORMAT_COMBO, FormatData(format));
        }
    }
    FallBackToFirstItem(IDC_BACKBUFFERFORMAT_COMBO);
}

void DisplaySettingsDialog::OnResolutionChanged() {
    // The windowed resolution is a fixed display item, so neither it nor the refresh rate is
    // written to a choice.
    if (selection.windowed) {
        return;
    }
    const AdapterEntry* adapter = (const AdapterEntry*)SelectedData(IDC_ADAPTER_COMBO);
    if (!adapter || !HasSelection(IDC_RESOLUTION_COMBO)) {
        return;
    }
    const DWORD size = (DWORD)SelectedData(IDC_RESOLUTION_COMBO);
    D3DDISPLAYMODE& chosen = selection.fullscreenChoice.displayMode;
    // Reverses ResolutionData: 50332672 gives a low word of 1024 and a high word of 768. Both are
    // stored before the loop, which filters by them.
    chosen.Width = LOWORD(size);
    chosen.Height = HIWORD(size);

    const D3DFORMAT format = (D3DFORMAT)SelectedData(IDC_ADAPTERFORMAT_COMBO);
    ClearItems(IDC_REFRESHRATE_COMBO);
    for (UINT i = 0; i < adapter->displayModes->Size(); ++i) {
        const D3DDISPLAYMODE mode = ValueAt<D3DDISPLAYMODE>(adapter->displayModes, i);
        // Only modes that match in format, width and height contribute a rate, so the fullscreen
        // choice ends up as a mode the adapter really lists.
        if (mode.Format != format || mode.Width != chosen.Width || mode.Height != chosen.Height) {
            continue;
        }
        char strRefreshRate[kModeTextCapacity];
        FormatRefreshRate(strRefreshRate, mode.RefreshRate);
        if (ContainsText(IDC_REFRESHRATE_COMBO, strRefreshRate)) {
            continue;
        }
        AddItem(IDC_REFRESHRATE_COMBO, mode.RefreshRate, strRefreshRate);
        // The previously chosen rate is kept if the new resolution has it; otherwise the fallback
        // below takes the first one, and its notice stores that.
        if (mode.RefreshRate == chosen.RefreshRate) {
            SelectItemByData(IDC_REFRESHRATE_COMBO, mode.RefreshRate);
        }
    }
    FallBackToFirstItem(IDC_REFRESHRATE_COMBO);
}

void DisplaySettingsDialog::OnRefreshRateChanged() {
    // HasSelection is needed because SelectedData returns 0 for an empty selection, and 0 is also
    // the valid "Default Rate".
    if (!selection.windowed && HasSelection(IDC_REFRESHRATE_COMBO)) {
        selection.fullscreenChoice.displayMode.RefreshRate =
            (UINT)SelectedData(IDC_REFRESHRATE_COMBO);
    }
}

// ---- device settings ----------------------------------------------------------------

void DisplaySettingsDialog::OnBackBufferFormatChanged() {
    const DeviceKindEntry* deviceKind = (const DeviceKindEntry*)SelectedData(IDC_DEVICE_COMBO);
    // Without these tests a missing selection would be read as format 0, D3DFMT_UNKNOWN, and
    // searched for as if it had been chosen.
    if (!deviceKind || !HasSelection(IDC_ADAPTERFORMAT_COMBO) ||
        !HasSelection(IDC_BACKBUFFERFORMAT_COMBO)) {
        return;
    }
    const D3DFORMAT adapterFormat = (D3DFORMAT)SelectedData(IDC_ADAPTERFORMAT_COMBO);
    const D3DFORMAT backBufferFormat = (D3DFORMAT)SelectedData(IDC_BACKBUFFERFORMAT_COMBO);
    DeviceCombination* found = nullptr;
    // Windowed flag, adapter format and back-buffer format together identify a combination within
    // a device kind. The search stops at the first match.
    for (UINT i = 0; i < deviceKind->combinations->Size() && !found; ++i) {
        DeviceCombination* combination = PointerAt<DeviceCombination>(deviceKind->combinations, i);
        if (combination->windowed == selection.windowed &&
            combination->adapterFormat == adapterFormat &&
            combination->backBufferFormat == backBufferFormat) {
            found = combination;
        }
    }
    // The previous combination and its lists stay as they are; CurrentChoiceIsUsable later decides
    // whether that combination still belongs to the choice.
    if (!found) {
        return;
    }

    // 1. The combination in use.
    DeviceChoice& choice = CurrentChoice();
    // Has to be stored before the posted notices are handled: OnDepthStencilFormatChanged and
    // OnMultisampleTypeChanged take their lists from the selection's current combination.
    choice.combination = found;

    // 2. Depth-stencil formats, or a disabled placeholder without a depth buffer.
    ClearItems(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO);
    if (enumeration->needDepthBuffer) {
        for (UINT i = 0; i < found->depthStencilFormats->Size(); ++i) {
            const D3DFORMAT format = ValueAt<D3DFORMAT>(found->depthStencilFormats, i);
            AddItem(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, FormatData(format),
                    FormatName(format, true));
        }
        // Tries the format in use first. If this combination does not offer it, nothing is
        // selected and the next line takes item 0.
        SelectItemByData(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, FormatData(choice.depthStencilFormat));
        FallBackToFirstItem(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO);
    } else {
        EnableWindow(GetDlgItem(hDlg, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO), FALSE);
        AddItem(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, 0, "(not used)");
        // Needed even though there is nothing to choose: the notice runs
        // OnDepthStencilFormatChanged, which is what fills the multisample list.
        SelectItemByIndex(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, 0);
    }

    // 3. Vertex processing.
    ClearItems(IDC_VERTEXPROCESSING_COMBO);
    for (UINT i = 0; i < found->vertexProcessingTypes->Size(); ++i) {
        const VertexProcessingType type =
            ValueAt<VertexProcessingType>(found->vertexProcessingTypes, i);
        AddItem(IDC_VERTEXPROCESSING_COMBO, type, VertexProcessingTypeName(type));
    }
    // The stored type is kept where the new combination supports it, else the first entry is
    // taken. The setter runs later, through the posted notice.
    SelectItemByData(IDC_VERTEXPROCESSING_COMBO, choice.vertexProcessing);
    FallBackToFirstItem(IDC_VERTEXPROCESSING_COMBO);

    // 4. Present intervals.
    ClearItems(IDC_PRESENTINTERVAL_COMBO);
    for (UINT i = 0; i < found->presentIntervals->Size(); ++i) {
        const UINT interval = ValueAt<UINT>(found->presentIntervals, i);
        AddItem(IDC_PRESENTINTERVAL_COMBO, interval, PresentIntervalName(interval));
    }
    SelectItemByData(IDC_PRESENTINTERVAL_COMBO, choice.presentInterval);
    FallBackToFirstItem(IDC_PRESENTINTERVAL_COMBO);
}

void DisplaySettingsDialog::OnDepthStencilFormatChanged() {
    const D3DFORMAT depthFormat = (D3DFORMAT)SelectedData(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO);
    // The placeholder's data is 0, so without a depth buffer nothing is stored, but the handler
    // goes on to build the multisample list.
    if (enumeration->needDepthBuffer && HasSelection(IDC_DEPTHSTENCILBUFFERFORMAT_COMBO)) {
        selection.SetDepthStencilFormat(depthFormat);
    }
    const DeviceCombination* combination = selection.CurrentCombination();
    if (!combination) {
        return;
    }

    // The multisample types that work with this depth-stencil format.
    ClearItems(IDC_MULTISAMPLE_COMBO);
    for (UINT i = 0; i < combination->multisampleTypes->Size(); ++i) {
        const D3DMULTISAMPLE_TYPE type =
            ValueAt<D3DMULTISAMPLE_TYPE>(combination->multisampleTypes, i);
        bool conflicts = false;
        // A type is left out only if the pair of selected depth format and type is in the conflict
        // list. With D24S8 and 4 samples listed, 4 samples disappears while D24S8 is selected and
        // returns with another depth format.
        for (UINT c = 0; c < combination->conflicts->Size() && !conflicts; ++c) {
            const DepthMultisampleConflict conflict =
                ValueAt<DepthMultisampleConflict>(combination->conflicts, c);
            conflicts =
                conflict.depthStencilFormat == depthFormat && conflict.multisampleType == type;
        }
        if (!conflicts) {
            AddItem(IDC_MULTISAMPLE_COMBO, (UINT_PTR)(DWORD)type, MultisampleTypeName(type));
        }
    }
    // If the type in use was just filtered out, no item matches and the fallback picks the first
    // type left. Either way a notice follows, so the quality list is rebuilt too.
    SelectItemByData(IDC_MULTISAMPLE_COMBO, (UINT_PTR)(DWORD)selection.CurrentMultisampleType());
    FallBackToFirstItem(IDC_MULTISAMPLE_COMBO);
}

void DisplaySettingsDialog::OnMultisampleTypeChanged() {
    const DeviceCombination* combination = selection.CurrentCombination();
    if (!combination || !HasSelection(IDC_MULTISAMPLE_COMBO)) {
        return;
    }
    const D3DMULTISAMPLE_TYPE type = (D3DMULTISAMPLE_TYPE)SelectedData(IDC_MULTISAMPLE_COMBO);
    selection.SetMultisampleType(type);

    // Quality levels run from 0 to the count the runtime reported less one.
    DWORD qualityCount = 0;
    // The two lists are parallel, so the index of the type is also the index of its count. With
    // types {none, 4 samples} and counts {1, 3}, choosing 4 samples finds index 1 and count 3,
    // giving the items 0, 1 and 2.
    for (UINT i = 0; i < combination->multisampleTypes->Size(); ++i) {
        if (ValueAt<D3DMULTISAMPLE_TYPE>(combination->multisampleTypes, i) == type) {
            qualityCount = ValueAt<DWORD>(combination->multisampleQualityCounts, i);
            break;
        }
    }
    ClearItems(IDC_MULTISAMPLE_QUALITY_COMBO);
    for (DWORD quality = 0; quality < qualityCount; ++quality) {
        char strQuality[kQualityTextCapacity];
        wsprintfA(strQuality, "%d", (int)quality);
        AddItem(IDC_MULTISAMPLE_QUALITY_COMBO, quality, strQuality);
    }
    // A level beyond the new count has no item: level 2 is lost when the new type has only one
    // level, and the fallback then selects 0.
    SelectItemByData(IDC_MULTISAMPLE_QUALITY_COMBO, selection.CurrentMultisampleQuality());
    FallBackToFirstItem(IDC_MULTISAMPLE_QUALITY_COMBO);
}

void DisplaySettingsDialog::OnMultisampleQualityChanged() {
    // Level 0 is valid, so an empty selection has to be told apart from it before anything is
    // stored.
    if (HasSelection(IDC_MULTISAMPLE_QUALITY_COMBO)) {
        selection.SetMultisampleQuality((DWORD)SelectedData(IDC_MULTISAMPLE_QUALITY_COMBO));
    }
}

void DisplaySettingsDialog::OnVertexProcessingChanged() {
    // An empty selection would otherwise read as 0, which is SOFTWARE_VP, and silently switch the
    // device to software vertex processing.
    if (HasSelection(IDC_VERTEXPROCESSING_COMBO)) {
        selection.SetVertexProcessing(
            (VertexProcessingType)SelectedData(IDC_VERTEXPROCESSING_COMBO));
    }
}

void DisplaySettingsDialog::OnPresentIntervalChanged() {
    // 0 is D3DPRESENT_INTERVAL_DEFAULT, a real choice, so the selection is tested separately here
    // too.
    if (HasSelection(IDC_PRESENTINTERVAL_COMBO)) {
        selection.SetPresentInterval((UINT)SelectedData(IDC_PRESENTINTERVAL_COMBO));
    }
}

// ---- combo box operations -------------------------------------------------------

void DisplaySettingsDialog::AddItem(int id, UINT_PTR data, LPCSTR text) {
    HWND combo = GetDlgItem(hDlg, id);
    // The combo box reports where it placed the string, which need not be the end if the box sorts
    // its items. Errors are negative, and then there is no item to attach data to.
    const LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, (LPARAM)text);
    if (index >= 0) {
        SendMessageA(combo, CB_SETITEMDATA, (WPARAM)index, (LPARAM)data);
    }
}

// Selects the first item whose data equals `data`. Without a match it neither changes the
// selection nor posts a notice, so callers that need a selection follow it with
// FallBackToFirstItem.
void DisplaySettingsDialog::SelectItemByData(int id, UINT_PTR data) {
    HWND combo = GetDlgItem(hDlg, id);
    const int count = ItemCount(id);
    for (int index = 0; index < count; ++index) {
        if ((UINT_PTR)SendMessageA(combo, CB_GETITEMDATA, (WPARAM)index, 0) == data) {
            SendMessageA(combo, CB_SETCURSEL, (WPARAM)index, 0);
            // CB_SETCURSEL itself sends no CBN_SELCHANGE, so without this the dependent lists
            // would keep their old contents.
            PostChangeNotice(id);
            return;
        }
    }
}

void DisplaySettingsDialog::SelectItemByIndex(int id, int index) {
    SendMessageA(GetDlgItem(hDlg, id), CB_SETCURSEL, (WPARAM)index, 0);
    PostChangeNotice(id);
}

// 0 stands for no selection as well as for item data of 0. That is unambiguous for the adapter and
// device pointers; for numeric data, ask HasSelection as well.
UINT_PTR DisplaySettingsDialog::SelectedData(int id) const {
    HWND combo = GetDlgItem(hDlg, id);
    const LRESULT index = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    if (index < 0) {
        return 0;
    }
    return (UINT_PTR)SendMessageA(combo, CB_GETITEMDATA, (WPARAM)index, 0);
}

bool DisplaySettingsDialog::HasSelection(int id) const {
    // CB_GETCURSEL gives a negative value when nothing is selected, so index 0 counts as a
    // selection.
    return SendMessageA(GetDlgItem(hDlg, id), CB_GETCURSEL, 0, 0) >= 0;
}

int DisplaySettingsDialog::ItemCount(int id) const {
    const LRESULT count = SendMessageA(GetDlgItem(hDlg, id), CB_GETCOUNT, 0, 0);
    // An error is turned into 0, so loops over the items simply do not run.
    return count < 0 ? 0 : (int)count;
}

void DisplaySettingsDialog::ClearItems(int id) {
    SendMessageA(GetDlgItem(hDlg, id), CB_RESETCONTENT, 0, 0);
}

// Compares whole texts and respects case. Items count as duplicates by what the user sees, not by
// their data, so two values with the same name appear once.
bool DisplaySettingsDialog::ContainsText(int id, LPCSTR text) const {
    HWND combo = GetDlgItem(hDlg, id);
    const int count = ItemCount(id);
    for (int index = 0; index < count; ++index) {
        const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, (WPARAM)index, 0);
        // The reported length excludes the terminator, so 199 characters is the longest text that
        // fits the buffer. CB_GETLBTEXT takes no buffer size, which is why the length must be
        // tested first.
        if (length < 0 || length >= kItemTextCapacity) {
            continue;
        }
        char strItem[kItemTextCapacity];
        SendMessageA(combo, CB_GETLBTEXT, (WPARAM)index, (LPARAM)strItem);
        if (lstrcmpA(strItem, text) == 0) {
            return true;
        }
    }
    return false;
}

// Gives a filled list a selection without overriding one already made, so a list posts no second
// notice. An empty list stays unselected, and the handlers below it are not started.
void DisplaySettingsDialog::FallBackToFirstItem(int id) {
    if (!HasSelection(id) && ItemCount(id) > 0) {
        SelectItemByIndex(id, 0);
    }
}

void DisplaySettingsDialog::PostChangeNotice(int id) {
    // Posting instead of sending keeps a handler from being entered in the middle of another. If
    // sent, the depth-stencil notice would run its handler before OnBackBufferFormatChanged had
    // rebuilt the vertex-processing and present-interval lists. The parameters have the form of a
    // genuine combo-box notice.
    PostMessageA(hDlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), (LPARAM)GetDlgItem(hDlg, id));
}
