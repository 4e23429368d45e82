// The baker's logic that needs no device: the phase control's frame table,
// the capability test, the disc mask and the texel camera.
#include "app/baker_app.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Exposes the phase fields and runs the phase control as the frame loop
// would right after CreateVolatileResources. Without a device the read-back
// of the first gather frame finds no surfaces and leaves the tables alone.
class PhaseProbe : public BakerApp {
public:
    // The framework deletes the mesh and font objects at close; these tests
    // never open a window, so they close the scene themselves.
    ~PhaseProbe() override { ShutdownScene(); }

    void StartBake() {
        phase = -1;
        phaseDone = 1;
        phaseFrame = 12345; // whatever the previous bake left
    }
    int32_t done() const { return phaseDone; }
};

TEST(BakerPhaseControl, FollowsTheFrameTableOfOneBake) {
    PhaseProbe app;
    app.StartBake();

    // Capture: three frames, phaseFrame 0, 1, 2; the third reports done.
    for (int frame = 0; frame < 3; frame++) {
        app.AdvanceFrame();
        EXPECT_EQ(app.Phase(), 0);
        EXPECT_EQ(app.PhaseFrame(), frame);
        EXPECT_EQ(app.done(), frame == 2 ? 1 : 0);
    }

    // Gather: one texel per frame, row by row.
    for (int k = 0; k < kMapSize * kMapSize; k++) {
        app.AdvanceFrame();
        ASSERT_EQ(app.Phase(), 1);
        ASSERT_EQ(app.PhaseFrame(), k);
        ASSERT_EQ(texelX, k % 256);
        ASSERT_EQ(texelY, k / 256);
        ASSERT_EQ(app.done(), k == 65535 ? 1 : 0);
    }

    // The view counts on.
    for (int frame = 0; frame < 3; frame++) {
        app.AdvanceFrame();
        EXPECT_EQ(app.Phase(), 2);
        EXPECT_EQ(app.PhaseFrame(), frame);
    }
}

TEST(BakerPhaseControl, RestartAfterResetBeginsWithCaptureFrameZero) {
    PhaseProbe app;
    app.StartBake();
    for (int i = 0; i < 1000; i++) {
        app.AdvanceFrame();
    }
    ASSERT_EQ(app.Phase(), 1);
    app.StartBake();
    app.AdvanceFrame();
    EXPECT_EQ(app.Phase(), 0);
    EXPECT_EQ(app.PhaseFrame(), 0);
}

struct CapsCase {
    const char* what;
    DWORD pixelShader;
    DWORD vertexShader;
    DWORD behavior;
    HRESULT expected;
};

TEST(BakerCapabilityTest, NeedsPixelShader2AndVertexShader11UnlessSoftware) {
    const DWORD sw = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    const DWORD hw = D3DCREATE_HARDWARE_VERTEXPROCESSING;
    const DWORD mixed = D3DCREATE_MIXED_VERTEXPROCESSING;
    const DWORD pure = D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE;
    const CapsCase cases[] = {
        {"ps 2.0, vs 1.1, hardware", 0xFFFF0200, 0xFFFE0101, hw, S_OK},
        {"ps 3.0, vs 3.0, pure", 0xFFFF0300, 0xFFFE0300, pure, S_OK},
        {"ps 1.4 rejected even in software", 0xFFFF0104, 0xFFFE0300, sw, E_FAIL},
        {"no vertex shader, software", 0xFFFF0200, 0, sw, S_OK},
        {"no vertex shader, hardware", 0xFFFF0200, 0, hw, E_FAIL},
        {"no vertex shader, mixed", 0xFFFF0200, 0xFFFE0100, mixed, E_FAIL},
        {"no vertex shader, pure", 0xFFFF0200, 0, pure, E_FAIL},
        {"no pixel shader", 0, 0xFFFE0300, hw, E_FAIL},
    };
    PhaseProbe app;
    for (const CapsCase& c : cases) {
        D3DCAPS9 caps = {};
        caps.PixelShaderVersion = c.pixelShader;
        caps.VertexShaderVersion = c.vertexShader;
        EXPECT_EQ(app.AcceptDeviceCaps(caps, c.behavior, D3DFMT_X8R8G8B8), c.expected) << c.what;
    }
}

// The mask as the fill callback produces it, texel by texel.
int MaskValue(int i, int j) {
    D3DXVECTOR2 centre((i + 0.5f) / 64.0f, (j + 0.5f) / 64.0f);
    D3DXVECTOR2 size(1.0f / 64.0f, 1.0f / 64.0f);
    D3DXVECTOR4 out(-1, -1, -1, -1);
    FillDiscMask(&out, &centre, &size, nullptr);
    EXPECT_EQ(out.x, out.y);
    EXPECT_EQ(out.x, out.z);
    EXPECT_EQ(out.x, out.w);
    EXPECT_TRUE(out.x == 0.0f || out.x == 1.0f);
    return (int)out.x;
}

TEST(BakerDiscMask, HasTheDiscOfRadius31Over32) {
    int total = 0;
    for (int j = 0; j < 64; j++) {
        int row = 0;
        for (int i = 0; i < 64; i++) {
            const int v = MaskValue(i, j);
            row += v;
            // Inside exactly when (i - 31.5)^2 + (j - 31.5)^2 < 961.
            const double di = i - 31.5, dj = j - 31.5;
            EXPECT_EQ(v, di * di + dj * dj < 961.0 ? 1 : 0) << i << "," << j;
        }
        total += row;
        if (j == 0 || j == 63) {
            EXPECT_EQ(row, 0);
        }
        if (j == 1) {
            EXPECT_EQ(row, 12);
            EXPECT_EQ(MaskValue(25, 1), 0);
            EXPECT_EQ(MaskValue(26, 1), 1);
            EXPECT_EQ(MaskValue(37, 1), 1);
            EXPECT_EQ(MaskValue(38, 1), 0);
        }
        if (j == 31) {
            EXPECT_EQ(row, 62);
        }
    }
    EXPECT_EQ(total, 3024);
}

D3DXVECTOR3 Transform(const D3DXMATRIX& m, float x, float y, float z) {
    D3DXVECTOR3 v(x, y, z), out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

struct CameraCase {
    const char* what;
    float n[3];
};

// Whatever the normal, the camera sits 0.05 above the point and looks along
// the normal: the point one unit further along the normal lands on the
// camera's +z axis at distance 1, and the eye itself at the origin.
TEST(BakerTexelCamera, LooksAlongTheNormalForEveryDirection) {
    const CameraCase cases[] = {
        {"floor", {0, 1, 0}},
        {"ceiling", {0, -1, 0}},
        {"nearly up", {1e-5f, 1, 0}},
        {"wall +x", {1, 0, 0}},
        {"wall -z", {0, 0, -1}},
        {"tilted", {0.6f, 0.8f, 0}},
        {"slanted", {-0.48f, 0.6f, 0.64f}},
    };
    const float p[3] = {1.0f, 2.0f, 3.0f};
    for (const CameraCase& c : cases) {
        D3DXMATRIX view;
        BuildTexelCamera(p, c.n, &view);
        for (int r = 0; r < 4; r++) {
            for (int k = 0; k < 4; k++) {
                ASSERT_TRUE(std::isfinite(view.m[r][k])) << c.what;
            }
        }
        const float len = std::sqrt(c.n[0] * c.n[0] + c.n[1] * c.n[1] + c.n[2] * c.n[2]);
        const D3DXVECTOR3 eye =
            Transform(view, p[0] + 0.05f * c.n[0], p[1] + 0.05f * c.n[1], p[2] + 0.05f * c.n[2]);
        EXPECT_NEAR(eye.x, 0, 1e-5) << c.what;
        EXPECT_NEAR(eye.y, 0, 1e-5) << c.what;
        EXPECT_NEAR(eye.z, 0, 1e-5) << c.what;
        const D3DXVECTOR3 ahead =
            Transform(view, p[0] + 1.05f * c.n[0], p[1] + 1.05f * c.n[1], p[2] + 1.05f * c.n[2]);
        EXPECT_NEAR(ahead.x, 0, 1e-4) << c.what;
        EXPECT_NEAR(ahead.y, 0, 1e-4) << c.what;
        EXPECT_NEAR(ahead.z, len, 1e-4) << c.what;
    }
}

// Away from the vertical the camera is the plain look-at with up (0, 1, 0).
TEST(BakerTexelCamera, KeepsTheUsualUpVectorAwayFromTheVertical) {
    const float p[3] = {0.5f, 0.0f, -0.25f};
    const float n[3] = {0.0f, 0.6f, 0.8f};
    D3DXMATRIX view, expected;
    BuildTexelCamera(p, n, &view);
    D3DXVECTOR3 eye(p[0] + 0.05f * n[0], p[1] + 0.05f * n[1], p[2] + 0.05f * n[2]);
    D3DXVECTOR3 at(eye.x + n[0], eye.y + n[1], eye.z + n[2]);
    D3DXVECTOR3 up(0, 1, 0);
    D3DXMatrixLookAtLH(&expected, &eye, &at, &up);
    for (int r = 0; r < 4; r++) {
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(view.m[r][k], expected.m[r][k]);
        }
    }
}

} // namespace
