// The view's keys, pressed as a user would (key events into the program's
// window on Qt's offscreen platform) while the real program loop runs: the
// arrows turn the model at one radian per second, Z and X zoom at one unit
// per second, A cycles the display mode once per press, and nothing moves
// during the bake or while the program is inactive.
#include "analytic_scene.h"
#include "app/baker_app.h"
#include "program_folder.h"

#include "platform/win/internal/window_impl.h"
#include "platform/win/windows.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One scripted step: keys to hold during a number of view frames.
struct Step {
    const char* what;
    std::vector<Qt::Key> keys;
    int frames;
};

// Runs the program loop with a bake cut short after a few gather frames, then
// plays the script in the view and records the view state after every frame.
class KeyScript : public BakerApp {
public:
    std::vector<Step> script;
    // During the bake: keys held through the gather frames.
    std::vector<Qt::Key> bakeKeys{Qt::Key_Left, Qt::Key_Up, Qt::Key_Z, Qt::Key_A};
    struct Snapshot {
        float rotX, rotY, zoom, dt;
        int32_t mode;
    };
    std::vector<std::vector<Snapshot>> perStep; // view state after each frame of each step
    Snapshot atViewStart{};
    bool bakeUnchanged = true;

    KeyScript() {
        clientWidth = 64;
        clientHeight = 64;
    }

    QWidget* Target() { return rbwin::WindowOf(window)->widget; }
    void Hold(const std::vector<Qt::Key>& keys, bool down) {
        for (Qt::Key k : keys) {
            if (down) {
                QTest::keyPress(Target(), k);
            } else {
                QTest::keyRelease(Target(), k);
            }
        }
    }
    Snapshot Now() const { return {rotX, rotY, zoom, elapsedTime, shaderMode}; }

    // The bake ends after ten texels: the keys only matter in the view.
    int32_t UpdateGatherPhase() override {
        BakerApp::UpdateGatherPhase();
        return phaseFrame >= 10 ? 1 : 0;
    }

    HRESULT AdvanceFrame() override {
        if (phase <= 0 && phaseFrame == 0 && frames == 0) {
            Hold(bakeKeys, true);
        }
        const Snapshot before = Now();
        HRESULT hr = BakerApp::AdvanceFrame();
        frames++;
        if (phase == 0 || phase == 1) {
            const Snapshot after = Now();
            bakeUnchanged &= after.rotX == before.rotX && after.rotY == before.rotY &&
                             after.zoom == before.zoom && after.mode == before.mode;
            return hr;
        }
        // The first view frame already read the keys held since the bake:
        // drop it and begin the script from a clean state.
        if (!inView) {
            inView = true;
            Hold(bakeKeys, false);
            atViewStart = Now();
            StartStep();
            return hr;
        }
        perStep[step].push_back(Now());
        if ((int)perStep[step].size() == script[step].frames) {
            Hold(script[step].keys, false);
            step++;
            if (step == script.size()) {
                PostMessageA(window, WM_CLOSE, 0, 0);
            } else {
                StartStep();
            }
        }
        return hr;
    }

private:
    void StartStep() {
        perStep.resize(script.size());
        if (step < script.size()) {
            Hold(script[step].keys, true);
        }
    }
    size_t step = 0;
    int frames = 0;
    bool inView = false;
};

class BakerKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.emplace("keys");
        folder->WriteAnalyticScene();
    }
    void TearDown() override { folder.reset(); }
    std::optional<program_folder::ProgramFolder> folder;
};

float SumDt(const std::vector<KeyScript::Snapshot>& frames) {
    float sum = 0;
    for (const auto& s : frames) {
        sum += s.dt;
    }
    return sum;
}

TEST_F(BakerKeysTest, ArrowsTurnZAndXZoomAndACyclesOncePerPress) {
    KeyScript app;
    app.script = {
        {"left", {Qt::Key_Left}, 6},
        {"right", {Qt::Key_Right}, 4},
        {"left and right", {Qt::Key_Left, Qt::Key_Right}, 4},
        {"up", {Qt::Key_Up}, 5},
        {"down", {Qt::Key_Down}, 3},
        {"up and down", {Qt::Key_Up, Qt::Key_Down}, 3},
        {"z", {Qt::Key_Z}, 4},
        {"x", {Qt::Key_X}, 7},
        {"z and x", {Qt::Key_Z, Qt::Key_X}, 3},
        {"a held", {Qt::Key_A}, 6},
        {"nothing", {}, 2},
        {"a again", {Qt::Key_A}, 2},
        {"nothing", {}, 2},
        {"a third time", {Qt::Key_A}, 2},
    };
    ASSERT_TRUE(SUCCEEDED(app.Create(GetModuleHandleA(nullptr))));
    ASSERT_EQ(app.Run(), 0);
    ASSERT_EQ(app.perStep.size(), app.script.size());

    EXPECT_TRUE(app.bakeUnchanged) << "keys moved the model during the bake";

    // Follow the state through the script: each step changes exactly what its
    // keys say, by the frame time of the frames it lasted.
    // (The first view frame saw A, held since the bake and never queried
    // during it, as one press; the script starts after that frame.)
    KeyScript::Snapshot s = app.atViewStart;
    for (size_t i = 0; i < app.script.size(); i++) {
        const auto& frames = app.perStep[i];
        ASSERT_EQ((int)frames.size(), app.script[i].frames) << app.script[i].what;
        const float dt = SumDt(frames);
        KeyScript::Snapshot expected = s;
        const std::string what = app.script[i].what;
        if (what == "left") {
            expected.rotY += dt;
        } else if (what == "right") {
            expected.rotY -= dt;
        } else if (what == "up") {
            expected.rotX += dt;
        } else if (what == "down") {
            expected.rotX -= dt;
        } else if (what == "z") {
            expected.zoom += dt;
        } else if (what == "x") {
            expected.zoom -= dt;
        } else if (what.rfind("a ", 0) == 0) {
            expected.mode = (expected.mode + 1) % 3;
        }
        const KeyScript::Snapshot& got = frames.back();
        EXPECT_NEAR(got.rotX, expected.rotX, 1e-5) << what;
        EXPECT_NEAR(got.rotY, expected.rotY, 1e-5) << what;
        EXPECT_NEAR(got.zoom, expected.zoom, 1e-5) << what;
        EXPECT_EQ(got.mode, expected.mode) << what;
        s = got;
    }
    // Three presses of A went once around the three modes.
    EXPECT_EQ(s.mode, app.atViewStart.mode);
    // The turning and zooming steps did move (the frames took time).
    EXPECT_GT(SumDt(app.perStep[0]), 0.0f);
}

// A frame that reaches the view update while the program is paused (not
// active) reads every key as up, so a held key changes nothing.
TEST_F(BakerKeysTest, HeldKeysDoNothingWhileInactive) {
    class Paused : public KeyScript {
    public:
        bool checked = false;
        bool unchanged = false;
        HRESULT AdvanceFrame() override {
            HRESULT hr = BakerApp::AdvanceFrame();
            if (phase == 2 && !checked) {
                checked = true;
                Hold({Qt::Key_Left, Qt::Key_Up, Qt::Key_Z, Qt::Key_A}, true);
                SetPaused(true);
                const Snapshot before = Now();
                elapsedTime = 0.5f;
                BakerApp::AdvanceFrame();
                const Snapshot after = Now();
                unchanged = after.rotX == before.rotX && after.rotY == before.rotY &&
                            after.zoom == before.zoom && after.mode == before.mode;
                SetPaused(false);
                Hold({Qt::Key_Left, Qt::Key_Up, Qt::Key_Z, Qt::Key_A}, false);
                PostMessageA(window, WM_CLOSE, 0, 0);
            }
            return hr;
        }
    } app;
    app.bakeKeys.clear();
    ASSERT_TRUE(SUCCEEDED(app.Create(GetModuleHandleA(nullptr))));
    ASSERT_EQ(app.Run(), 0);
    ASSERT_TRUE(app.checked);
    EXPECT_TRUE(app.unchanged);
}

} // namespace
