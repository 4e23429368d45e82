// The baker run as a batch job.
//
// BatchBaker is the program's own BakerApp, with the same phases, device,
// effect and model; it only watches the phase control. While the gather runs
// it draws the progress line; when the view phase begins for the first time
// (the display map has just been written by the final copy) it reads back
// the display and radiance maps and takes the captured tables, then closes
// the window so that Run returns. It also closes the window when asked to
// stop (RequestStop, safe to call from a signal handler's flag check).
//
// Before the baker loads its model and effect, the batch baker checks them
// (model_check.h, effect_check.h): an input the bake cannot use fails the
// device's creation with one message that names the file, instead of a map
// made from it.
#pragma once

#include "app/bake/bake_outputs.h"
#include "app/bake/bake_progress.h"
#include "app/baker_app.h"

#include <chrono>
#include <string>

class BatchBaker : public BakerApp {
public:
    // Side of the window's client area, and so of the back buffer. Nobody
    // sees the window; the maps do not depend on its size, and a small one
    // keeps the per-frame clear, previews and presentation cheap.
    static constexpr UINT kWindowSize = 64;

    // `stopRequested`, when given, is asked every frame; a true answer ends
    // the run without a result.
    BatchBaker(bool showProgress, bool (*stopRequested)());

    HRESULT CreateDeviceResources() override;
    HRESULT AdvanceFrame() override;
    HRESULT DrawFrame() override;

    enum class State {
        Baking,  // the bake has not finished
        Done,    // finished and read back: Result() holds the maps
        Failed,  // an input was refused, or the read-back failed: Error() says why
        Stopped, // ended on request before it finished
    };
    State GetState() const { return state; }
    const BakeResult& Result() const { return result; }
    const std::string& Error() const { return error; }

    // Frames stepped until the bake finished (65,539 for an undisturbed bake)
    // and the seconds they took.
    virtual int BakeFrames() const { return frames; }
    double BakeSeconds() const { return seconds; }

protected:
    // Called once, in the first frame of the view phase; reads back the maps
    // and closes the window.
    virtual void FinishBake();

    // Nobody sees the window: the gather frames draw neither previews nor
    // text (the maps never read the back buffer).
    void DrawGatherOverlay() override {}

    // The texels gathered so far, for the progress line.
    virtual int GatheredTexels() const { return phaseFrame + 1; }

    // Ends the run without a result: `message` becomes Error().
    void Fail(const std::string& message);

private:
    double SecondsSince(std::chrono::steady_clock::time_point start) const;
    void CloseWindow();

    BakeProgress progress;
    bool (*stopRequested)();
    State state = State::Baking;
    BakeResult result;
    std::string error;
    int frames = 0;
    double seconds = 0.0;
    std::chrono::steady_clock::time_point firstFrame;
    std::chrono::steady_clock::time_point gatherStart;
    bool gathering = false;
};
