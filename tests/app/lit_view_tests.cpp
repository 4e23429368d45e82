// The lit view as a user sees it, through the real program loop on Qt's
// offscreen platform: a bake (its gather cut to the map's last texels) with a
// test effect whose display passes give every subset texture a colour of
// their own (data/lit_view.fx), then the view, with A pressed three times.
// Each picture shows the model in the mode's colours, each subset with its
// own texture (none for the last one), the three map previews at the top left
// and the four lines of text at the bottom left.
#include "app/baker_app.h"
#include "program_folder.h"
#include "screen_picture.h"
#include "strip_scene.h"

#include "platform/win/internal/window_impl.h"
#include "platform/win/windows.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 320;

// The colours of the test effect's maps (0xRRGGBB): the capture's position
// and normal, the final copy's display map.
constexpr uint32_t kPositionColour = 0x4080BF, kNormalColour = 0xBF4080;
constexpr uint32_t kDisplayColour = 0x339966;

// What display pass `mode` + 4 of the test effect makes of a subset whose
// texture has the colour `rgb` (black for no texture).
uint32_t DisplayedColour(int32_t mode, uint32_t rgb) {
    const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    switch (mode) {
    case 0:
        return rgb;
    case 1:
        return g << 16 | b << 8 | r;
    default:
        return ~rgb & 0xFFFFFF;
    }
}

// Runs the bake, then the view: the A key goes down after view frames 0, 2 and
// 4 and up after 1, 3 and 5; frames 0, 1, 3 and 5 are photographed.
class LitViewScript : public BakerApp {
public:
    struct Shot {
        int32_t mode;
        Picture picture;
        D3DXMATRIX worldViewProjection;
    };
    std::vector<Shot> shots;

    LitViewScript() {
        clientWidth = kSide;
        clientHeight = kSide;
        rotX = 0.0f; // the strips face the viewer
        SetSceneFiles("map.x", "lit_view.fx");
    }

    // The gather runs only the map's last four texels, which end with the
    // final copy into the display map.
    int32_t UpdateGatherPhase() override {
        const int32_t last = kMapSize * kMapSize - 1;
        if (phaseFrame > 0 && phaseFrame < last - 3) {
            phaseFrame = last - 3;
        }
        return BakerApp::UpdateGatherPhase();
    }

    HRESULT AdvanceFrame() override {
        const HRESULT hr = BakerApp::AdvanceFrame();
        if (++frames > 200) { // the script never got through
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        if (phase != 2) {
            return hr;
        }
        const int v = viewFrames++;
        photograph = v == 0 || v == 1 || v == 3 || v == 5;
        QWidget* target = rbwin::WindowOf(window)->widget;
        if (v == 0 || v == 2 || v == 4) {
            QTest::keyPress(target, Qt::Key_A);
        } else if (v == 1 || v == 3 || v == 5) {
            QTest::keyRelease(target, Qt::Key_A);
        } else if (v == 6) {
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        return hr;
    }

    HRESULT DrawFrame() override {
        const HRESULT hr = BakerApp::DrawFrame();
        if (photograph) {
            photograph = false;
            D3DXMATRIX worldView, m;
            D3DXMatrixMultiply(&worldView, &mWorld, &mView);
            D3DXMatrixMultiply(&m, &worldView, &mProj);
            shots.push_back({shaderMode, ReadBackBuffer(device), m});
        }
        return hr;
    }

private:
    int frames = 0;
    int viewFrames = 0;
    bool photograph = false;
};

class LitViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder.emplace("lit-view");
        strips::WriteScene(folder->Dir());
        folder->CopyIn(fs::path(RB_TEST_DATA_DIR) / "lit_view.fx", "lit_view.fx");
    }
    void TearDown() override { folder.reset(); }
    std::optional<program_folder::ProgramFolder> folder;
};

// The pixel where a point of the model lands.
POINT ScreenPoint(const D3DXMATRIX& worldViewProjection, const float p[3], const Picture& picture) {
    const D3DXVECTOR3 v(p[0], p[1], p[2]);
    D3DXVECTOR3 ndc;
    D3DXVec3TransformCoord(&ndc, &v, &worldViewProjection);
    return {(LONG)((ndc.x + 1.0f) / 2.0f * (float)picture.width),
            (LONG)((1.0f - ndc.y) / 2.0f * (float)picture.height)};
}

// Every pixel of the square of side 2 * half + 1 about `at` has `expected`.
void ExpectSquare(const Picture& picture, POINT at, int half, uint32_t expected,
                  const std::string& what) {
    int wrong = 0;
    uint32_t seen = 0;
    for (int y = at.y - half; y <= at.y + half; y++) {
        for (int x = at.x - half; x <= at.x + half; x++) {
            if (!NearColour(picture.At(x, y), expected)) {
                wrong++;
                seen = picture.At(x, y);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << what << " at (" << at.x << ", " << at.y << "): expected " << std::hex
                        << expected << ", seen " << seen;
}

void ExpectModel(const LitViewScript::Shot& shot) {
    const Picture& pic = shot.picture;
    const uint32_t textures[3] = {strips::kTextureColour[0], strips::kTextureColour[1], 0};
    for (int i = 0; i < 3; i++) {
        float centre[3];
        strips::StripCentre(i, centre);
        ExpectSquare(pic, ScreenPoint(shot.worldViewProjection, centre, pic), 6,
                     DisplayedColour(shot.mode, textures[i]), "subset " + std::to_string(i));
    }
    // Beside the strips the clear colour shows.
    const float left[3] = {-4.0f, 0.3f, 0.0f}, right[3] = {4.0f, 0.3f, 0.0f};
    ExpectSquare(pic, ScreenPoint(shot.worldViewProjection, left, pic), 3, 0x000000,
                 "left of the model");
    ExpectSquare(pic, ScreenPoint(shot.worldViewProjection, right, pic), 3, 0x000000,
                 "right of the model");
}

void ExpectPreviews(const Picture& pic) {
    const uint32_t colours[3] = {kPositionColour, kNormalColour, kDisplayColour};
    const char* names[3] = {"position preview", "normal preview", "display preview"};
    for (int i = 0; i < 3; i++) {
        // The inside of each 96-pixel square, a few pixels off its edges.
        ExpectSquare(pic, {96 * i + 48, 48}, 43, colours[i], names[i]);
    }
    // Nothing beside or below them.
    ExpectSquare(pic, {300, 48}, 6, 0x000000, "right of the previews");
    for (int x : {48, 144, 240}) {
        ExpectSquare(pic, {x, 104}, 4, 0x000000, "below the previews");
    }
}

void ExpectHelpText(const Picture& pic) {
    const int h = (int)pic.height;
    // No text above the four lines.
    int above = 0;
    for (int y = 0; y < h - 80; y++) {
        for (int x = 0; x < (int)pic.width; x++) {
            above += IsTextYellow(pic.At(x, y)) ? 1 : 0;
        }
    }
    EXPECT_EQ(above, 0) << "yellow pixels above the help text";
    // Line k (from the bottom) stands in the 20 rows from height - 20 k; each
    // begins at the left edge.
    int rightmost[5] = {};
    for (int k = 1; k <= 4; k++) {
        int count = 0, leftmost = (int)pic.width;
        rightmost[k] = -1;
        for (int y = h - 20 * k; y < h - 20 * (k - 1); y++) {
            for (int x = 0; x < (int)pic.width; x++) {
                if (IsTextYellow(pic.At(x, y))) {
                    count++;
                    leftmost = std::min(leftmost, x);
                    rightmost[k] = std::max(rightmost[k], x);
                }
            }
        }
        EXPECT_GT(count, 30) << "line " << k;
        EXPECT_GE(leftmost, 2) << "line " << k;
        EXPECT_LE(leftmost, 6) << "line " << k;
    }
    // "Press 'F2' to configure display" is longer than "Press 'A' to change
    // shader".
    EXPECT_GT(rightmost[1], rightmost[2] + 20);
}

TEST_F(LitViewTest, ModesSubsetTexturesPreviewsAndHelpText) {
    LitViewScript app;
    ASSERT_TRUE(SUCCEEDED(app.Create(GetModuleHandleA(nullptr))));
    ASSERT_EQ(app.Run(), 0);
    ASSERT_EQ(app.shots.size(), 4u);

    // A moves to the next mode and wraps from the last one to the first.
    const int32_t modes[4] = {0, 1, 2, 0};
    for (size_t s = 0; s < app.shots.size(); s++) {
        const LitViewScript::Shot& shot = app.shots[s];
        SCOPED_TRACE("picture " + std::to_string(s) + ", mode " + std::to_string(shot.mode));
        EXPECT_EQ(shot.mode, modes[s]);
        ASSERT_EQ(shot.picture.width, (UINT)kSide);
        ASSERT_EQ(shot.picture.height, (UINT)kSide);
        ExpectModel(shot);
        ExpectPreviews(shot.picture);
        ExpectHelpText(shot.picture);
    }
}

} // namespace
