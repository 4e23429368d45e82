// `DisplaySettingsDialog`: the modal "Direct3D Settings" dialog (resource
// 144) that edits a copy of the device settings in use.
//
// The caller builds it on its stack over the enumeration and the current
// selection, runs `ShowModal` with the application window as parent, and only
// when that returns IDOK copies the edited selection back with
// `TakeSelection`.
//
// Not built yet: the dialog window itself (its procedure, the combo-box
// cascade and the template). Until it is, `ShowModal` shows nothing and
// returns -1, the platform's failure value for a dialog that could not be
// created, which every caller treats like Cancel.
#pragma once

#include "display/device_selection.h"
#include "platform/win/windows.h"

class DisplaySettingsDialog {
public:
    DisplaySettingsDialog(const DisplayEnumeration* enumeration, const DeviceSelection& selection);

    // IDOK, IDCANCEL, or -1 when the dialog could not be shown.
    INT_PTR ShowModal(HWND parent);

    // Copies the edited selection whole into `destination`.
    void TakeSelection(DeviceSelection& destination) const { destination = selection; }

private:
    HWND hDlg = nullptr;
    const DisplayEnumeration* enumeration;
    DeviceSelection selection;
};
