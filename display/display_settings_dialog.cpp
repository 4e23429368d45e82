// The settings dialog object. The dialog window is not built yet (see the
// header): ShowModal reports that no dialog could be shown.
#include "display/display_settings_dialog.h"

DisplaySettingsDialog::DisplaySettingsDialog(const DisplayEnumeration* enumeration,
                                             const DeviceSelection& selection)
    : enumeration(enumeration), selection(selection) {}

INT_PTR DisplaySettingsDialog::ShowModal(HWND parent) {
    (void)parent;
    (void)hDlg;
    (void)enumeration;
    return -1;
}
