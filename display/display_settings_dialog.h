// `DisplaySettingsDialog`: the modal "Direct3D Settings" dialog (resource
// 144) that edits a copy of the device settings in use.
//
// The caller builds it on its stack over the enumeration and the current
// selection, runs `ShowModal` with the application window as parent, and only
// when that returns IDOK copies the edited selection back with
// `TakeSelection`.
//
// The dialog offers only what the enumeration found usable and keeps every
// choice consistent with the ones above it: a change in one list refills and
// reselects every list below it. Each selection made from code posts the same
// change notice (WM_COMMAND with CBN_SELCHANGE) that a user's change sends,
// so the cascade runs through the message queue, one list per notice:
// adapter, device, windowed or fullscreen, adapter format, then resolution
// and back-buffer format, then refresh rate and the depth-stencil,
// vertex-processing and present-interval lists, then multisample type, then
// multisample quality.
//
// One settings dialog exists at a time: the constructor makes the object the
// process-wide current dialog, which the plain dialog procedure forwards
// every message to.
#pragma once

#include "display/device_selection.h"
#include "platform/win/windows.h"

// Control ids of dialog template 144.
enum DisplaySettingsControl : int {
    IDC_DEVICE_COMBO = 1000,
    IDC_ADAPTER_COMBO = 1002,
    IDC_ADAPTERFORMAT_COMBO = 1003,
    IDC_RESOLUTION_COMBO = 1004,
    IDC_MULTISAMPLE_COMBO = 1005,
    IDC_REFRESHRATE_COMBO = 1006,
    IDC_BACKBUFFERFORMAT_COMBO = 1007,
    IDC_DEPTHSTENCILBUFFERFORMAT_COMBO = 1008,
    IDC_VERTEXPROCESSING_COMBO = 1009,
    IDC_PRESENTINTERVAL_COMBO = 1010,
    IDC_MULTISAMPLE_QUALITY_COMBO = 1011,
    IDC_WINDOW = 1016,
    IDC_FULLSCREEN = 1018,
};

class DisplaySettingsDialog {
public:
    // Copies `selection`, records `enumeration` (read only) and becomes the
    // current dialog.
    DisplaySettingsDialog(const DisplayEnumeration* enumeration, const DeviceSelection& selection);
    // Stops being the current dialog (if it still is).
    ~DisplaySettingsDialog();
    DisplaySettingsDialog(const DisplaySettingsDialog&) = delete;
    DisplaySettingsDialog& operator=(const DisplaySettingsDialog&) = delete;

    // Runs dialog 144 of the program's module over `parent`. IDOK, IDCANCEL,
    // or -1 when the dialog could not be shown (callers treat that as
    // Cancel).
    INT_PTR ShowModal(HWND parent);

    // Copies the edited selection whole into `destination`.
    void TakeSelection(DeviceSelection& destination) const { destination = selection; }

    // The window of the current dialog while it runs, else null (for driving
    // the dialog from a timer or another window).
    static HWND CurrentWindow();

    // The dialog procedure's target: WM_INITDIALOG and WM_COMMAND give TRUE,
    // every other message FALSE.
    INT_PTR HandleMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

private:
    // ---- messages
    INT_PTR OnInitDialog(HWND dialog);
    void OnCommand(int id, int notification);
    bool CurrentChoiceIsUsable() const;

    // ---- the cascade, one handler per control
    void OnAdapterChanged();
    void OnDeviceChanged();
    void OnWindowedFullscreenChanged();
    void OnAdapterFormatChanged();
    void OnResolutionChanged();
    void OnRefreshRateChanged();
    void OnBackBufferFormatChanged();
    void OnDepthStencilFormatChanged();
    void OnMultisampleTypeChanged();
    void OnMultisampleQualityChanged();
    void OnVertexProcessingChanged();
    void OnPresentIntervalChanged();

    // ---- combo box operations on the control with the given id
    void AddItem(int id, UINT_PTR data, LPCSTR text);
    void SelectItemByData(int id, UINT_PTR data);
    void SelectItemByIndex(int id, int index);
    UINT_PTR SelectedData(int id) const;
    bool HasSelection(int id) const;
    int ItemCount(int id) const;
    void ClearItems(int id);
    bool ContainsText(int id, LPCSTR text) const;
    // SelectItemByIndex(id, 0) when nothing is selected and the list is not
    // empty.
    void FallBackToFirstItem(int id);
    // Posts the change notice that a user's change of the combo box sends.
    void PostChangeNotice(int id);

    DeviceChoice& CurrentChoice() { return selection.Current(); }

    HWND hDlg = nullptr;
    const DisplayEnumeration* enumeration;
    DeviceSelection selection;
};
