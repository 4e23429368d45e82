// Runs the baker in a real window and takes screenshots of what a user sees:
// a gather frame with its previews and progress text, then the lit view in
// each of its three display modes.
//
//   baker_showcase OUTPUT_DIR     (under an X server; see screenshots.sh)
//
// Run it from a folder that holds hlsl.fx and map.x (the media folder).
#include "app/baker_app.h"

#include "platform/win/windows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

std::string outputDir;

void Screenshot(const char* name) {
    const std::string cmd = "/usr/bin/import -window root '" + outputDir + "/" + name + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "showcase: screenshot %s failed\n", name);
    }
}

// The window shows the newest frame at the screen's refresh rate: give it a
// moment of real time (frames keep running) before each picture.
class Showcase : public BakerApp {
public:
    int step = 0;
    Showcase() {
        // Start from a view that shows the courtyard from above its front.
        rotX = -0.6f;
        rotY = 0.5f;
    }
    Clock::time_point since = Clock::now();

    bool Waited(double seconds) {
        return std::chrono::duration<double>(Clock::now() - since).count() > seconds;
    }
    void Next() {
        step++;
        since = Clock::now();
    }

    HRESULT AdvanceFrame() override {
        HRESULT hr = BakerApp::AdvanceFrame();
        if (step == 0 && phase == 1 && phaseFrame >= 256 * 40 + 100 && Waited(0)) {
            Next();
        } else if (step == 1 && Waited(0.5)) {
            Screenshot("gather.png");
            Next();
        } else if (step == 2 && phase == 2 && Waited(0)) {
            std::printf("showcase: bake finished\n");
            Next();
        } else if (step >= 3 && step <= 5 && Waited(0.7)) {
            const char* names[] = {"lit-mode0.png", "lit-mode1.png", "lit-mode2.png"};
            std::printf("showcase: mode %d\n", ShaderMode());
            Screenshot(names[step - 3]);
            // The A key's behaviour has its own tests; here the mode is set
            // directly, since without a window manager the X server's
            // keyboard focus need not be on the program's window.
            shaderMode = (shaderMode + 1) % 3;
            Next();
        } else if (step == 6) {
            PostMessageA(window, WM_CLOSE, 0, 0);
            Next();
        }
        return hr;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: baker_showcase OUTPUT_DIR\n");
        return 2;
    }
    outputDir = argv[1];
    Showcase app;
    InitCommonControls();
    if (FAILED(app.Create(GetModuleHandleA(nullptr)))) {
        return 1;
    }
    return app.Run();
}
