// The texts the framework shows: every failure message, the three report
// kinds with the one-fatal-report rule, and the frame status line.
#include "tests/framework/test_app.h"

#include <gtest/gtest.h>

namespace {

// Each test begins from the state ResetFrameworkTest sets up, and TearDown removes the message-box
// hook so that it does not outlive the test.
class FrameworkMessages : public ::testing::Test {
protected:
    void SetUp() override { ResetFrameworkTest(); }
    void TearDown() override { RbSetMessageBoxHook(nullptr); }
};

// The text expected for codes without a message of their own. The table below expects it for
// 0x82000002 and 0x8200000E as well as for plain E_FAIL and even S_OK.
constexpr char kGeneric[] =
    "Generic application error. Enable\ndebug output for detailed information.";

// One app reports every row as a Warning. That kind appends nothing, so the box must hold exactly
// the table's text, line breaks included.
TEST_F(FrameworkMessages, EveryCodeHasItsMessage) {
    struct Case {
        HRESULT code;
        const char* text;
    };
    // The codes are spelled as numbers, so changing a framework code's value fails here even if
    // its name stays. The casts are needed because these literals are unsigned and do not fit a
    // signed HRESULT, which brace initialisation would reject as narrowing.
    const Case cases[] = {
        {(HRESULT)0x82000001,
         "Could not initialize Direct3D. You may\nwant to check that the latest version "
         "of\nDirectX is correctly installed on your\nsystem.  Also make sure that this "
         "program\nwas compiled with header files that match\nthe installed DirectX DLLs."},
        {(HRESULT)0x82000002, kGeneric},
        {(HRESULT)0x82000003, "Could not find any compatible Direct3D\ndevices."},
        {(HRESULT)0x82000004,
         "This sample cannot run in a desktop\nwindow with the current display "
         "settings.\nPlease change your desktop settings to a\n16- or 32-bit display mode and "
         "re-run this\nsample."},
        {(HRESULT)0x82000005, "No hardware-accelerated Direct3D devices\nwere found."},
        {(HRESULT)0x82000006, "This sample requires functionality that is\nnot available on "
                              "your Direct3D hardware\naccelerator."},
        {(HRESULT)0x82000007,
         "Your Direct3D hardware accelerator cannot\nrender into a window.\nPress F2 while the "
         "app is running to see a\nlist of available devices and modes."},
        {(HRESULT)0x82000008,
         "Your Direct3D hardware accelerator cannot\nrender into a window with the "
         "current\ndesktop display settings.\nPress F2 while the app is running to see "
         "a\nlist of available devices and modes."},
        {(HRESULT)0x82000009,
         "This sample requires functionality that is\nnot available on your Direct3D "
         "hardware\naccelerator with the current desktop display\nsettings.\nPress F2 while "
         "the app is running to see a\nlist of available devices and modes."},
        {(HRESULT)0x8200000A, "A D3D object has a non-zero reference\ncount (meaning things "
                              "were not properly\ncleaned up)."},
        {(HRESULT)0x8200000B, "Could not load required media."},
        {(HRESULT)0x8200000C, "Could not reset the Direct3D device."},
        {(HRESULT)0x8200000D,
         "Warning: Nothing will be rendered.\nThe reference rendering device was selected, "
         "but your\ncomputer only has a reduced-functionality reference device\ninstalled.  "
         "Install the DirectX SDK to get the full\nreference device.\n"},
        {(HRESULT)0x8200000E, kGeneric},
        {(HRESULT)0x80070002, "Could not load required media."},
        {(HRESULT)0x8007000E, "Not enough memory."},
        {(HRESULT)0x8876017C, "Not enough video memory."},
        {E_FAIL, kGeneric},
        {S_OK, kGeneric},
    };
    TestApp app;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code);
        // Emptied for each row, so the size check below counts only this row's box.
        shownBoxes.clear();
        // ReportError hands back the code it was given, so a caller can report and return in one
        // statement.
        EXPECT_EQ(app.ReportError(c.code, Warning), c.code);
        ASSERT_EQ(shownBoxes.size(), 1u);
        EXPECT_EQ(shownBoxes[0].text, c.text);
        EXPECT_EQ(shownBoxes[0].caption, "D3D9 Application");
        EXPECT_EQ(shownBoxes[0].type, (UINT)MB_ICONWARNING);
    }
    // Warnings must leave the flag clear. Once it is set, later reports show no box, as
    // OnlyTheFirstFatalReportIsShown checks.
    EXPECT_FALSE(fatalErrorReported);
}

TEST_F(FrameworkMessages, KindsAppendTheirTextAndIcon) {
    struct Case {
        ReportKind kind;
        const char* text;
        UINT type;
    };
    // Fatal has to stay the last row: after a fatal report the same process state shows no further
    // boxes, and a row behind it would find shownBoxes empty. The value 7 matches none of the
    // other kinds and must behave like a plain warning.
    const Case cases[] = {
        {Warning, "Not enough memory.", MB_ICONWARNING},
        {ReferenceFallback,
         "Not enough memory.\n\nSwitching to the reference rasterizer,\na software device that "
         "implements the entire\nDirect3D feature set, but runs very slowly.",
         MB_ICONWARNING},
        {(ReportKind)7, "Not enough memory.", MB_ICONWARNING},
        {Fatal, "Not enough memory.\n\nThis sample will now exit.", MB_ICONERROR},
    };
    TestApp app;
    // Differs from the default title, which shows that the caption is taken from windowTitle when
    // the report is made.
    app.windowTitle = "main";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        shownBoxes.clear();
        EXPECT_EQ(app.ReportError(E_OUTOFMEMORY, c.kind), E_OUTOFMEMORY);
        ASSERT_EQ(shownBoxes.size(), 1u);
        EXPECT_EQ(shownBoxes[0].text, c.text);
        EXPECT_EQ(shownBoxes[0].caption, "main");
        EXPECT_EQ(shownBoxes[0].type, c.type);
    }
}

// The suffix belongs to the kind and not to the code, so the generic text gets it too. The generic
// text ends without a line break; the two that separate the parts come from the suffix.
TEST_F(FrameworkMessages, GenericCodeWithReferenceFallback) {
    TestApp app;
    app.ReportError((HRESULT)0x82000002, ReferenceFallback);
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text,
              std::string(kGeneric) +
                  "\n\nSwitching to the reference rasterizer,\na software device that "
                  "implements the entire\nDirect3D feature set, but runs very slowly.");
}

// After the first fatal report the other kinds are silenced as well as further fatal ones, but
// each call still returns its own code. shownBoxes is not cleared between the four calls, so a
// size of 1 at the end proves that three of them showed nothing.
TEST_F(FrameworkMessages, OnlyTheFirstFatalReportIsShown) {
    TestApp app; // no window: nothing is sent
    EXPECT_EQ(app.ReportError(AppFailReset, Fatal), AppFailReset);
    EXPECT_TRUE(fatalErrorReported);
    EXPECT_EQ(app.ReportError(AppFailNoUsableDevice, Fatal), AppFailNoUsableDevice);
    EXPECT_EQ(app.ReportError(E_FAIL, Warning), E_FAIL);
    EXPECT_EQ(app.ReportError(E_FAIL, ReferenceFallback), E_FAIL);
    ASSERT_EQ(shownBoxes.size(), 1u);
    EXPECT_EQ(shownBoxes[0].text,
              "Could not reset the Direct3D device.\n\nThis sample will now exit.");
    EXPECT_EQ(shownBoxes[0].type, (UINT)MB_ICONERROR);
}

// The constructor registers the app as activeApp and leaves it paused, with pauseDepth at 1 and
// active false. The 400x300 client size is also the windowed back buffer size that the scripted
// device tests expect later.
TEST_F(FrameworkMessages, ConstructionDefaults) {
    TestApp app;
    EXPECT_EQ(activeApp, &app);
    EXPECT_EQ(pauseDepth, 1);
    EXPECT_FALSE(app.active);
    EXPECT_TRUE(app.windowed);
    EXPECT_TRUE(app.frameMoving);
    EXPECT_FALSE(app.singleStep);
    EXPECT_FALSE(app.deviceLost);
    EXPECT_FALSE(app.confineCursor);
    EXPECT_FALSE(app.showDeviceCursor);
    EXPECT_FALSE(app.startFullscreen);
    EXPECT_STREQ(app.windowTitle, "D3D9 Application");
    EXPECT_EQ(app.clientWidth, 400u);
    EXPECT_EQ(app.clientHeight, 300u);
    EXPECT_EQ(app.window, nullptr);
    EXPECT_EQ(app.d3d, nullptr);
    EXPECT_EQ(app.device, nullptr);
    EXPECT_STREQ(app.deviceStatusLine, "");
    EXPECT_STREQ(app.frameStatusLine, "");
}

// Create was not called, so device is null. StepFrame has to return a failure before it reaches a
// hook, which the empty log confirms.
TEST_F(FrameworkMessages, StepFrameWithoutADeviceFailsInsteadOfCrashing) {
    TestApp app;
    EXPECT_TRUE(FAILED(app.StepFrame()));
    EXPECT_TRUE(app.log.empty());
}

// The callback gets no app argument, yet it must reach the live TestApp. It turns the vertex
// processing type into creation flags, passes them to the application and reduces the HRESULT
// answer to accepted or not.
TEST_F(FrameworkMessages, DeviceCapsCallbackMapsTypesToFlagsAndAsksTheApplication) {
    struct Case {
        VertexProcessingType type;
        DWORD flags;
    };
    // The pure hardware row is the hardware value 0x40 with 0x10 added. The last row is a type
    // outside the four named ones: it maps to 0, and the application is still asked.
    const Case cases[] = {{SOFTWARE_VP, 0x20},
                          {MIXED_VP, 0x80},
                          {HARDWARE_VP, 0x40},
                          {PURE_HARDWARE_VP, 0x50},
                          {(VertexProcessingType)4, 0}};
    TestApp app;
    D3DCAPS9 caps = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        app.acceptedFlags.clear();
        app.acceptResult = S_OK;
        EXPECT_TRUE(RenderApp::DeviceCapsCallback(&caps, c.type, D3DFMT_X8R8G8B8));
        app.acceptResult = S_FALSE; // success codes accept
        EXPECT_TRUE(RenderApp::DeviceCapsCallback(&caps, c.type, D3DFMT_X8R8G8B8));
        app.acceptResult = E_FAIL;
        EXPECT_FALSE(RenderApp::DeviceCapsCallback(&caps, c.type, D3DFMT_X8R8G8B8));
        // Three calls were made for this type, so three equal entries show that the application
        // was asked each time with the same flags, whatever it answered.
        EXPECT_EQ(app.acceptedFlags, std::vector<DWORD>(3, c.flags));
    }
}

// A RenderApp whose status-line inputs are set directly.
struct StatusCase {
    const char* name;
    // Equal formats are printed once. Different ones are printed as a "backbuf" and "adapter"
    // pair.
    D3DFORMAT backBuffer, adapter;
    UINT width, height;
    bool needDepth;
    // Printed only when needDepth is set; several rows give a depth format without it to check
    // that it stays out of the line.
    D3DFORMAT depth;
    // Kept as a number so that a row can hold a value outside the enumeration. 0 and 17 print
    // nothing, 1 prints the nonmaskable text, and 4 and 16 print as sample counts.
    UINT multisample;
    const char* expected;
};

TEST_F(FrameworkMessages, FrameStatusLineByteForByte) {
    // In the last row the full text would be 92 characters long. The limit of 89 drops the final
    // "le)", so the line ends in "Multisamp".
    const StatusCase cases[] = {
        {"one format with depth", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 512, 512, true, D3DFMT_D16, 0,
         "0.50 fps (512x512), X8R8G8B8 (D16)"},
        {"no depth", D3DFMT_R5G6B5, D3DFMT_R5G6B5, 640, 480, false, D3DFMT_D16, 0,
         "0.50 fps (640x480), R5G6B5"},
        {"two formats, nonmaskable", D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, 400, 300, false, D3DFMT_D16,
         1,
         "0.50 fps (400x300), backbuf A8R8G8B8, adapter X8R8G8B8 (Nonmaskable "
         "Multisample)"},
        {"4 samples", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 512, 512, true, D3DFMT_D24S8, 4,
         "0.50 fps (512x512), X8R8G8B8 (D24S8) (4x Multisample)"},
        {"16 samples", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 8, 8, false, D3DFMT_D16, 16,
         "0.50 fps (8x8), X8R8G8B8 (16x Multisample)"},
        {"17 is no multisample type", D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 8, 8, false, D3DFMT_D16, 17,
         "0.50 fps (8x8), X8R8G8B8"},
        {"cut to 89 characters", D3DFMT_A2B10G10R10, D3DFMT_A2R10G10B10, 65535, 65535, true,
         D3DFMT_D24X4S4, 16,
         "0.50 fps (65535x65535), backbuf A2B10G10R10, adapter A2R10G10B10 (D24X4S4) (16x "
         "Multisamp"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp ran only once for the whole table, so every row resets the shared state itself
        // before it sets the clock.
        ResetFrameworkTest();
        SetScriptedClock(2000000, 0); // the first refresh measures 2 s from time 0
        // A new app per row makes the refresh below its first one: 1 frame in 2 s gives the 0.50
        // fps that every row expects.
        TestApp app;
        app.backBufferDesc.Format = c.backBuffer;
        app.backBufferDesc.Width = c.width;
        app.backBufferDesc.Height = c.height;
        app.selection.windowed = true;
        // The adapter format in the status line is read from this display mode, because the
        // selection is windowed.
        app.selection.windowedChoice.displayMode = {c.width, c.height, 60, c.adapter};
        app.selection.windowedChoice.depthStencilFormat = c.depth;
        app.selection.windowedChoice.multisampleType = (D3DMULTISAMPLE_TYPE)c.multisample;
        app.enumeration.needDepthBuffer = c.needDepth;
        app.RefreshStatusLines();
        EXPECT_STREQ(app.frameStatusLine, c.expected);
        EXPECT_LE(strlen(app.frameStatusLine), 89u);
    }
}

// A refresh happens only when more than one second has passed since the last one, and it restarts
// both the frame count and the time. Calls in between are counted but leave the text alone.
TEST_F(FrameworkMessages, FrameRateRefreshesOnlyAfterMoreThanASecond) {
    SetScriptedClock(2000000, 0);
    TestApp app;
    app.backBufferDesc.Format = D3DFMT_X8R8G8B8;
    app.backBufferDesc.Width = 512;
    app.backBufferDesc.Height = 512;
    app.selection.windowedChoice.displayMode = {512, 512, 60, D3DFMT_X8R8G8B8};

    app.RefreshStatusLines(); // first frame: 1 frame in 2 s
    EXPECT_STREQ(app.frameStatusLine, "0.50 fps (512x512), X8R8G8B8");
    SetScriptedClock(2500000, 0);
    // At 2.5 s only half a second has passed since the refresh at 2 s, so these 59 calls just add
    // to the count.
    for (int i = 0; i < 59; i++) {
        app.RefreshStatusLines();
    }
    SetScriptedClock(3000000, 0); // exactly one second: not yet
    app.RefreshStatusLines();
    EXPECT_STREQ(app.frameStatusLine, "0.50 fps (512x512), X8R8G8B8");
    // The count is 59 + 1 + 1 = 61, and 61 / 1.25 = 48.80. Had the first frame been left in the
    // count, the result would be 62 / 1.25 = 49.60.
    SetScriptedClock(3250000, 0); // 61 frames in 1.25 s
    app.RefreshStatusLines();
    EXPECT_STREQ(app.frameStatusLine, "48.80 fps (512x512), X8R8G8B8");
    EXPECT_FLOAT_EQ(app.framesPerSecond, 48.8f);
}

} // namespace
