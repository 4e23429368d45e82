// Radiance Baker: entry point.
//
//   1. build the application object (paused, with its mesh and font objects)
//   2. initialise the common controls used by the settings dialog
//   3. Create: runtime, enumeration, window, settings, device, first bake
//   4. Run: the message loop, one frame per idle pass, until the window closes
#include "app/baker_app.h"

#include "platform/win/windows.h"

static int BakerMain(HINSTANCE instance) {
    BakerApp d3dApp;

    InitCommonControls();
    if (FAILED(d3dApp.Create(instance))) {
        return 0;
    }
    return d3dApp.Run();
}

int main() {
    return BakerMain(GetModuleHandleA(nullptr));
}
