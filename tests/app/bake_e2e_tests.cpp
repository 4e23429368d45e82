// The whole bake through the real program loop on the software device,
// offscreen: capture, 65,536 gather frames and the final copy, into the lit
// view. The scene is the analytic floor-and-wall model; every floor texel is
// compared with the closed-form sky view factor.
#include "analytic_scene.h"
#include "app/baker_app.h"
#include "program_folder.h"
#include "view_factor.h"

#include "platform/win/windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> messageBoxes;

int RecordMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT) {
    messageBoxes.push_back(std::string(caption ? caption : "") + ": " + (text ? text : ""));
    std::fprintf(stderr, "message box: %s\n", messageBoxes.back().c_str());
    return IDOK;
}

// Reads a 256x256 A8R8G8B8 render target back through system memory.
std::vector<DWORD> ReadTarget(IDirect3DDevice9* device, IDirect3DTexture9* texture) {
    std::vector<DWORD> pixels;
    IDirect3DSurface9* surface = nullptr;
    IDirect3DSurface9* copy = nullptr;
    if (texture == nullptr || FAILED(texture->GetSurfaceLevel(0, &surface))) {
        return pixels;
    }
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    if (SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(device->GetRenderTargetData(surface, copy))) {
        D3DLOCKED_RECT lr;
        if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
            for (UINT y = 0; y < desc.Height; y++) {
                const DWORD* row = (const DWORD*)((const BYTE*)lr.pBits + y * lr.Pitch);
                pixels.insert(pixels.end(), row, row + desc.Width);
            }
            copy->UnlockRect();
        }
    }
    if (copy != nullptr) {
        copy->Release();
    }
    surface->Release();
    return pixels;
}

// Runs one bake to its first lit frame and records what a user of the
// program could observe along the way.
//
// The window is 64 by 64: the maps do not depend on its size, and a small
// back buffer keeps the per-frame overlay (previews, progress text) cheap, so
// that the 65,539 frames of a bake stay quick under the sanitizers.
class BakeHarness : public BakerApp {
public:
    BakeHarness() {
        clientWidth = 64;
        clientHeight = 64;
    }

    int resizeAtTexel = -1; // gather frame at which the window is resized once
    bool resized = false;
    int captureFrames = 0;
    int gatherFrames = 0;
    int restarts = 0;
    bool sequenceOk = true;
    std::vector<DWORD> midRadiance; // radiance map halfway through the gather
    std::vector<DWORD> displayMap;
    std::vector<DWORD> mask;
    RECT finalClient = {};

    HRESULT CreateVolatileResources() override {
        restarts++;
        captureFrames = gatherFrames = 0;
        return BakerApp::CreateVolatileResources();
    }

    HRESULT AdvanceFrame() override {
        const int32_t before = phase;
        HRESULT hr = BakerApp::AdvanceFrame();
        if (phase == 0) {
            sequenceOk &= phaseFrame == captureFrames;
            captureFrames++;
        } else if (phase == 1) {
            sequenceOk &= before == 1 || (before == 0 && captureFrames == 3);
            sequenceOk &= phaseFrame == gatherFrames && texelX == gatherFrames % 256 &&
                          texelY == gatherFrames / 256;
            gatherFrames++;
            if (!resized && gatherFrames == resizeAtTexel) {
                resized = true;
                // The user drags the window's frame: the size/move loop
                // pauses the program, and its end applies the new size.
                SendMessageA(window, WM_ENTERSIZEMOVE, 0, 0);
                SetWindowPos(window, nullptr, 0, 0, 160, 150, SWP_NOMOVE | SWP_NOZORDER);
                SendMessageA(window, WM_EXITSIZEMOVE, 0, 0);
            }
        } else if (phase == 2 && before == 1) {
            displayMap = ReadTarget(device, DisplayMap());
            mask = ReadTarget(device, MaskTexture());
            GetClientRect(window, &finalClient);
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        return hr;
    }

    HRESULT DrawGatherPhase() override {
        HRESULT hr = BakerApp::DrawGatherPhase();
        if (texelX == 0 && texelY == 128 && midRadiance.empty()) {
            midRadiance = ReadTarget(device, RadianceMap());
        }
        return hr;
    }
};

class BakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        messageBoxes.clear();
        folder.emplace("bake", RecordMessageBox);
        folder->WriteAnalyticScene();
    }
    void TearDown() override { folder.reset(); }

    // One bake to the first lit frame; returns Run's exit code.
    int Bake(BakeHarness* app) {
        if (FAILED(app->Create(GetModuleHandleA(nullptr)))) {
            return -1;
        }
        return app->Run();
    }

    std::optional<program_folder::ProgramFolder> folder;
};

double Channel(DWORD argb, int shift) {
    return ((argb >> shift) & 0xFF) / 255.0;
}

// Two bakes of the analytic scene. The first runs undisturbed: its frame
// sequence, mask, captured tables and every floor texel are checked. The
// second is resized in the middle of the gather, which resets the device: the
// bake starts again from the capture and must end with the same map.
TEST_F(BakeTest, WholeBakeMatchesTheClosedFormAndARestartedBakeTheSame) {
    BakeHarness app;
    ASSERT_EQ(Bake(&app), 0);
    ASSERT_TRUE(messageBoxes.empty()) << messageBoxes.front();

    // The frame table: three capture frames, then every texel once.
    EXPECT_TRUE(app.sequenceOk);
    EXPECT_EQ(app.captureFrames, 3);
    EXPECT_EQ(app.gatherFrames, 65536);

    // Halfway: rows 0..127 are gathered, the rest still holds the clear
    // colour 0x00800000 that texel (0, 0) wrote.
    ASSERT_EQ(app.midRadiance.size(), 65536u);
    EXPECT_EQ(app.midRadiance[200 * 256 + 17], 0x00800000u);
    EXPECT_EQ(app.midRadiance[255 * 256 + 255], 0x00800000u);
    EXPECT_NE(app.midRadiance[60 * 256 + 60], 0x00800000u);

    // The disc mask as the device holds it: 3,024 opaque white texels.
    ASSERT_EQ(app.mask.size(), 64u * 64u);
    int white = 0;
    for (DWORD texel : app.mask) {
        EXPECT_TRUE(texel == 0xFFFFFFFFu || texel == 0) << std::hex << texel;
        white += texel == 0xFFFFFFFFu;
    }
    EXPECT_EQ(white, 3024);

    // The captured tables: the floor texel centres and their normals.
    for (int c = analytic::kFloorTexel0; c < analytic::kFloorTexel0 + analytic::kFloorTexels;
         c += 9) {
        for (int r = analytic::kFloorTexel0; r < analytic::kFloorTexel0 + analytic::kFloorTexels;
             r += 7) {
            double x, z;
            analytic::FloorPoint(c, r, &x, &z);
            EXPECT_NEAR(positionTable[c][r][0], x, 1e-4);
            EXPECT_NEAR(positionTable[c][r][1], 0.0, 1e-6);
            EXPECT_NEAR(positionTable[c][r][2], z, 1e-4);
            EXPECT_NEAR(normalTable[c][r][1], 1.0, 1e-5);
        }
    }
    // A texel no chart covers reads back as zero.
    EXPECT_EQ(positionTable[140][200][0], 0.0f);
    EXPECT_EQ(normalTable[140][200][1], 0.0f);

    // Every floor texel: the cosine-weighted sky fraction seen from the
    // texel's surface point is 1 minus the view factor to the whole wall.
    ASSERT_EQ(app.displayMap.size(), 65536u);
    int checked = 0, worst = -1;
    double worstError = 0;
    for (int r = analytic::kFloorTexel0; r < analytic::kFloorTexel0 + analytic::kFloorTexels; r++) {
        for (int c = analytic::kFloorTexel0; c < analytic::kFloorTexel0 + analytic::kFloorTexels;
             c++) {
            double x, z;
            analytic::FloorPoint(c, r, &x, &z);
            const double h = analytic::kWallHeight;
            const double f = viewfactor::PointToPolygon(
                {x, 0, z}, {0, 1, 0}, {{-1, 0, -1}, {-1, 0, 1}, {-1, h, 1}, {-1, h, -1}});
            const double expected = 1.0 - f;
            const DWORD texel = app.displayMap[r * 256 + c];
            const double baked = Channel(texel, 16);
            EXPECT_EQ(Channel(texel, 8), baked);
            EXPECT_EQ(Channel(texel, 0), baked);
            const double error = std::fabs(baked - expected);
            if (error > worstError) {
                worstError = error;
                worst = r * 256 + c;
            }
            EXPECT_LE(error, 2.0 / 255.0 + 0.02 * expected)
                << "texel (" << c << ", " << r << ") baked " << baked << " expected " << expected;
            checked++;
        }
    }
    EXPECT_EQ(checked, 128 * 128);
    RecordProperty("worst_error", std::to_string(worstError));
    (void)worst;

    ResetFrameworkStateForTesting();
    BakeHarness disturbed;
    disturbed.resizeAtTexel = 3000;
    ASSERT_EQ(Bake(&disturbed), 0);
    ASSERT_TRUE(messageBoxes.empty()) << messageBoxes.front();
    EXPECT_TRUE(disturbed.resized);
    EXPECT_EQ(disturbed.restarts, 2);
    EXPECT_TRUE(disturbed.sequenceOk);
    EXPECT_EQ(disturbed.captureFrames, 3);
    EXPECT_EQ(disturbed.gatherFrames, 65536);
    // The device was reset to the new client size.
    EXPECT_EQ((LONG)disturbed.backBufferDesc.Width, disturbed.finalClient.right);
    EXPECT_EQ((LONG)disturbed.backBufferDesc.Height, disturbed.finalClient.bottom);
    EXPECT_NE(disturbed.backBufferDesc.Height, 64u);
    EXPECT_TRUE(disturbed.displayMap == app.displayMap);
}

} // namespace
