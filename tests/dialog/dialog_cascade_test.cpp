// The settings dialog over a scripted runtime with two adapters, three
// device kinds, two adapter formats, several modes and rates, and
// multisample types with quality counts and a depth-format conflict.
//
// Sections:
//   runtime script     the adapters, kinds and answers every test uses
//   opening            the cascade fills every list from the given selection;
//                      OK without changes hands it back unchanged
//   display mode       windowed lists, resolutions and rates, a device kind
//                      without windowed combinations, another adapter
//   device settings    depth conflicts, quality counts, no depth buffer,
//                      a choice left without a combination
#include "display/display_settings_dialog.h"
#include "display/initial_selection.h"
#include "tests/dialog/dialog_driver.h"
#include "tests/display/fake_runtime.h"

#include <gtest/gtest.h>

using namespace dialogtest;

namespace {

using Texts = std::vector<std::string>;

// ---- runtime script ---------------------------------------------------------------

constexpr D3DFORMAT X8 = D3DFMT_X8R8G8B8;
constexpr D3DFORMAT A8 = D3DFMT_A8R8G8B8;
constexpr D3DFORMAT R565 = D3DFMT_R5G6B5;

// Back buffers take NONE (1 level), 2 samples (4 levels) and 4 samples (0
// levels); a D16 depth buffer cannot take 4 samples.
int Multisample(D3DFORMAT surface, bool, D3DMULTISAMPLE_TYPE type) {
    // A result above 0 is the number of quality levels. Zero still offers the type but without
    // qualities, and -1 refuses it, which removes it from the list.
    switch (type) {
    case D3DMULTISAMPLE_NONE:
        return 1;
    case D3DMULTISAMPLE_2_SAMPLES:
        return 4;
    case D3DMULTISAMPLE_4_SAMPLES:
        // This single refusal makes the depth conflict. X8 and D24S8 answer 0 for 4 samples and
        // D16 answers -1, so the type is offered with D24S8 and withheld with D16.
        return surface == D3DFMT_D16 ? -1 : 0;
    default:
        return -1;
    }
}

// Primary adapter: a HAL with two 32-bit back buffers and a 16-bit format,
// windowed and fullscreen, and a REF that runs only fullscreen. Its modes
// are listed out of order: the enumeration sorts them.
FakeAdapter PrimaryAdapter(UINT desktopRate) {
    FakeAdapter adapter;
    adapter.description = "Primary adapter";
    // The desktop is the one mode the windowed lists may show. Only its rate varies between tests.
    adapter.desktop = {1024, 768, desktopRate, X8};
    adapter.modes = FakeModes(X8, {{1024, 768}, {640, 480}, {800, 600}}, {85, 60, 75});
    // The 16-bit format lacks 1024 by 768 and any rate but 60, so a switch to it from 800 by 600
    // at 85 Hz can keep the size but must drop the rate.
    const auto sixteen = FakeModes(R565, {{800, 600}, {640, 480}}, {60});
    adapter.modes.insert(adapter.modes.end(), sixteen.begin(), sixteen.end());

    // Each pair is an adapter format and a back buffer format. X8 goes with two back buffers, so
    // that list has a choice to make, while R565 goes with itself only.
    FakeDeviceKind hal = FakeKind(D3DDEVTYPE_HAL, {{X8, A8}, {X8, X8}, {R565, R565}});
    // INTERVAL_TWO is in the caps so that the windowed and fullscreen interval lists differ.
    // INTERVAL_DEFAULT is listed as well, although it is zero and has no bit of its own here.
    hal.caps =
        FakeCaps(D3DDEVTYPE_HAL, true, true,
                 D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO);
    hal.multisample = Multisample;
    FakeDeviceKind ref = FakeKind(D3DDEVTYPE_REF, {});
    // Refusing each windowed query leaves REF without a windowed combination, which is what
    // disables the Windowed button for it. Fullscreen it accepts just X8 with X8.
    ref.deviceType = [](D3DFORMAT adapterFormat, D3DFORMAT backBuffer, bool windowed) {
        return !windowed && adapterFormat == X8 && backBuffer == X8;
    };
    // The order matters: the device list shows HAL before REF, and the tests expect HAL as the
    // initial kind.
    adapter.kinds = {hal, ref};
    return adapter;
}

// Second adapter: a SW and a REF device, one format.
FakeAdapter SecondAdapter() {
    FakeAdapter adapter;
    adapter.description = "Second adapter";
    adapter.desktop = {1280, 1024, 75, X8};
    adapter.modes = FakeModes(X8, {{640, 480}, {1280, 1024}}, {75});
    // There is no HAL here, so a switch from the primary adapter's HAL has to fall back. SW stands
    // first and is therefore the expected fallback.
    adapter.kinds = {FakeKind(D3DDEVTYPE_SW, {{X8, X8}}), FakeKind(D3DDEVTYPE_REF, {{X8, X8}})};
    return adapter;
}

// Each test calls Prepare once, may then adjust `selection`, and calls Run with one lambda per
// user action. Run leaves the edited copy in `result`, so a test can compare what went in with
// what came out. Prepare returns void because the ASSERT macros leave the function with a plain
// return.
class SettingsDialog : public ::testing::Test {
protected:
    // Enumerates the script and makes the initial choice.
    void Prepare(bool startFullscreen, bool needDepthBuffer = true, UINT desktopRate = 60) {
        // A test that needs other adapters fills runtime.adapters before calling Prepare. They are
        // then kept, and desktopRate has no effect.
        if (runtime.adapters.empty()) {
            runtime.adapters = {PrimaryAdapter(desktopRate), SecondAdapter()};
        }
        // The depth buffer need and the runtime must both be set before Populate, which builds the
        // lists from them.
        enumeration.needDepthBuffer = needDepthBuffer;
        enumeration.AttachDirect3D(&runtime);
        ASSERT_EQ(enumeration.Populate(), S_OK);
        ASSERT_EQ(enumeration.AdapterCount(), 2u);
        ASSERT_EQ(ChooseInitialSettings(enumeration, &runtime, selection, startFullscreen), S_OK);
    }

    // Runs the dialog over `selection` with the script; `result` receives
    // the edited selection.
    INT_PTR Run(std::vector<Step> steps) {
        // The script starts its timer before ShowModal, but the ticks are delivered by the
        // dialog's own message loop. The steps therefore run inside ShowModal, on this thread, and
        // their captured locals are still alive.
        DisplaySettingsDialog dialog(&enumeration, selection);
        DialogScript script(std::move(steps));
        const INT_PTR answer = dialog.ShowModal(nullptr);
        EXPECT_TRUE(script.Completed());
        // The selection is taken whatever the answer was, so a test can also look at the edits of
        // a cancelled dialog.
        dialog.TakeSelection(result);
        return answer;
    }

    // Members are destroyed in reverse order, so the runtime outlives the enumeration attached to
    // it, and the enumeration outlives the selections whose pointers are compared with its
    // entries.
    FakeRuntime runtime;
    DisplayEnumeration enumeration;
    DeviceSelection selection;
    DeviceSelection result;
};

// The device kind and the combination are compared as pointers, not by content, so both choices
// must come from the same enumeration. EXPECT instead of ASSERT lets one run report every field
// that differs.
void ExpectSameChoice(const DeviceChoice& a, const DeviceChoice& b) {
    EXPECT_EQ(a.adapter, b.adapter);
    EXPECT_EQ(a.deviceKind, b.deviceKind);
    EXPECT_EQ(a.combination, b.combination);
    EXPECT_EQ(a.displayMode.Width, b.displayMode.Width);
    EXPECT_EQ(a.displayMode.Height, b.displayMode.Height);
    EXPECT_EQ(a.displayMode.RefreshRate, b.displayMode.RefreshRate);
    EXPECT_EQ(a.displayMode.Format, b.displayMode.Format);
    EXPECT_EQ(a.depthStencilFormat, b.depthStencilFormat);
    EXPECT_EQ(a.multisampleType, b.multisampleType);
    EXPECT_EQ(a.multisampleQuality, b.multisampleQuality);
    EXPECT_EQ(a.vertexProcessing, b.vertexProcessing);
    EXPECT_EQ(a.presentInterval, b.presentInterval);
}

// Both choices are compared, not just the one in use, so an edit that leaks into the inactive mode
// is noticed too.
void ExpectSameSelection(const DeviceSelection& a, const DeviceSelection& b) {
    EXPECT_EQ(a.windowed, b.windowed);
    {
        // The trace lasts until the closing brace. Without separate blocks the windowed label
        // would also appear on failures of the fullscreen choice.
        SCOPED_TRACE("windowed choice");
        ExpectSameChoice(a.windowedChoice, b.windowedChoice);
    }
    {
        SCOPED_TRACE("fullscreen choice");
        ExpectSameChoice(a.fullscreenChoice, b.fullscreenChoice);
    }
}

// The full list, as expected when no depth conflict applies. The 4-sample type belongs to it even
// though it has no quality levels.
const Texts kMultisampleTypes = {"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_2_SAMPLES",
                                 "D3DMULTISAMPLE_4_SAMPLES"};

// ---- opening ------------------------------------------------------------------------

TEST_F(SettingsDialog, OpeningFillsEveryListFromTheSelectionAndOkHandsItBack) {
    Prepare(false);
    ASSERT_TRUE(selection.windowed);
    // A8 comes first in the back buffer list, so an initial choice of X8 makes that list prove
    // that it selects by value.
    ASSERT_EQ(selection.windowedChoice.combination->backBufferFormat, X8);
    // Values that are none of the lists' first items, so that each list
    // must select what the selection holds.
    selection.SetDepthStencilFormat(D3DFMT_D24S8);
    // Two samples is the only scripted type with more than one quality level. Its 4 levels are
    // numbered 0 to 3, so quality 3 below is the last valid one.
    selection.SetMultisampleType(D3DMULTISAMPLE_2_SAMPLES);
    selection.SetMultisampleQuality(3);
    selection.SetVertexProcessing(SOFTWARE_VP);
    selection.SetPresentInterval(D3DPRESENT_INTERVAL_ONE);

    const INT_PTR answer = Run({
        [](HWND d) {
            EXPECT_EQ(Items(d, IDC_ADAPTER_COMBO), (Texts{"Primary adapter", "Second adapter"}));
            EXPECT_EQ(SelectedText(d, IDC_ADAPTER_COMBO), "Primary adapter");
            EXPECT_EQ(Items(d, IDC_DEVICE_COMBO), (Texts{"D3DDEVTYPE_HAL", "D3DDEVTYPE_REF"}));
            EXPECT_EQ(SelectedText(d, IDC_DEVICE_COMBO), "D3DDEVTYPE_HAL");
            EXPECT_TRUE(Checked(d, IDC_WINDOW));
            EXPECT_FALSE(Checked(d, IDC_FULLSCREEN));
            EXPECT_TRUE(Enabled(d, IDC_WINDOW));
            EXPECT_TRUE(Enabled(d, IDC_FULLSCREEN));
            // Windowed mode takes format, size and rate from the desktop, so these three lists
            // hold one item each although the adapter has many modes.
            EXPECT_EQ(Items(d, IDC_ADAPTERFORMAT_COMBO), (Texts{"D3DFMT_X8R8G8B8"}));
            EXPECT_EQ(Items(d, IDC_RESOLUTION_COMBO), (Texts{"1024 by 768"}));
            EXPECT_EQ(Items(d, IDC_REFRESHRATE_COMBO), (Texts{"60 Hz"}));
            EXPECT_EQ(Items(d, IDC_BACKBUFFERFORMAT_COMBO),
                      (Texts{"D3DFMT_A8R8G8B8", "D3DFMT_X8R8G8B8"}));
            EXPECT_EQ(SelectedText(d, IDC_BACKBUFFERFORMAT_COMBO), "D3DFMT_X8R8G8B8");
            EXPECT_EQ(Items(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO),
                      (Texts{"D3DFMT_D16", "D3DFMT_D24S8"}));
            EXPECT_EQ(SelectedText(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO), "D3DFMT_D24S8");
            EXPECT_EQ(Items(d, IDC_MULTISAMPLE_COMBO), kMultisampleTypes);
            EXPECT_EQ(SelectedText(d, IDC_MULTISAMPLE_COMBO), "D3DMULTISAMPLE_2_SAMPLES");
            EXPECT_EQ(Items(d, IDC_MULTISAMPLE_QUALITY_COMBO), (Texts{"0", "1", "2", "3"}));
            EXPECT_EQ(SelectedText(d, IDC_MULTISAMPLE_QUALITY_COMBO), "3");
            EXPECT_EQ(Items(d, IDC_VERTEXPROCESSING_COMBO),
                      (Texts{"PURE_HARDWARE_VP", "HARDWARE_VP", "SOFTWARE_VP"}));
            EXPECT_EQ(SelectedText(d, IDC_VERTEXPROCESSING_COMBO), "SOFTWARE_VP");
            // Windowed: no intervals beyond ONE though the caps offer TWO.
            EXPECT_EQ(Items(d, IDC_PRESENTINTERVAL_COMBO),
                      (Texts{"D3DPRESENT_INTERVAL_IMMEDIATE", "D3DPRESENT_INTERVAL_DEFAULT",
                             "D3DPRESENT_INTERVAL_ONE"}));
            EXPECT_EQ(SelectedText(d, IDC_PRESENTINTERVAL_COMBO), "D3DPRESENT_INTERVAL_ONE");
            // The last step has to close the dialog. If it stays open, the next tick reports a
            // failure and cancels it.
            Click(d, IDOK);
        },
    });
    EXPECT_EQ(answer, IDOK);
    // Filling a list must not overwrite the selection it was filled from. Had one list reset to
    // its first item on the way, a field would differ here.
    ExpectSameSelection(result, selection);
}

TEST_F(SettingsDialog, FullscreenOpeningListsTheModesAndOkHandsThemBack) {
    Prepare(true);
    ASSERT_FALSE(selection.windowed);
    // The size and format are checked first because the 75 Hz set below exists only among the X8
    // modes, whose rates are 60, 75 and 85. It is neither the first nor the last of them.
    const D3DDISPLAYMODE mode = selection.fullscreenChoice.displayMode;
    ASSERT_EQ(mode.Width, 1024u);
    ASSERT_EQ(mode.Format, X8);
    // A rate other than the first of its resolution.
    selection.fullscreenChoice.displayMode.RefreshRate = 75;

    const INT_PTR answer = Run({
        [](HWND d) {
            EXPECT_TRUE(Checked(d, IDC_FULLSCREEN));
            EXPECT_FALSE(Checked(d, IDC_WINDOW));
            // In fullscreen the user picks the mode, so the three lists that windowed mode
            // disables must be enabled.
            for (int id : {IDC_ADAPTERFORMAT_COMBO, IDC_RESOLUTION_COMBO, IDC_REFRESHRATE_COMBO}) {
                EXPECT_TRUE(Enabled(d, id)) << id;
            }
            EXPECT_EQ(Items(d, IDC_ADAPTERFORMAT_COMBO),
                      (Texts{"D3DFMT_X8R8G8B8", "D3DFMT_R5G6B5"}));
            EXPECT_EQ(SelectedText(d, IDC_ADAPTERFORMAT_COMBO), "D3DFMT_X8R8G8B8");
            EXPECT_EQ(SelectedText(d, IDC_RESOLUTION_COMBO), "1024 by 768");
            EXPECT_EQ(SelectedText(d, IDC_REFRESHRATE_COMBO), "75 Hz");
            // Fullscreen offers every interval of the caps.
            EXPECT_EQ(Items(d, IDC_PRESENTINTERVAL_COMBO),
                      (Texts{"D3DPRESENT_INTERVAL_IMMEDIATE", "D3DPRESENT_INTERVAL_DEFAULT",
                             "D3DPRESENT_INTERVAL_ONE", "D3DPRESENT_INTERVAL_TWO"}));
            Click(d, IDOK);
        },
    });
    EXPECT_EQ(answer, IDOK);
    // The 75 Hz has to survive the filling of the resolution and rate lists, which come before it
    // in the cascade.
    ExpectSameSelection(result, selection);
}

TEST_F(SettingsDialog, CancelEndsTheDialogWithCancelAfterChanges) {
    // The changes span the adapter, the mode and the resolution, one per step, so that each starts
    // from lists the previous change has refilled.
    Prepare(false);
    const INT_PTR answer = Run({
        [](HWND d) { Choose(d, IDC_ADAPTER_COMBO, "Second adapter"); },
        [](HWND d) { Click(d, IDC_FULLSCREEN); },
        [](HWND d) { Choose(d, IDC_RESOLUTION_COMBO, "1280 by 1024"); },
        [](HWND d) {
            // The second adapter has only 75 Hz modes, so the rate shows that the list was
            // refilled for the new adapter and resolution.
            EXPECT_EQ(SelectedText(d, IDC_REFRESHRATE_COMBO), "75 Hz");
            Click(d, IDCANCEL);
        },
    });
    EXPECT_EQ(answer, IDCANCEL);
    // The dialog edited its own copy only.
    EXPECT_EQ(result.fullscreenChoice.displayMode.Width, 1280u);
    // The caller's selection must still be windowed on adapter 0, although the dialog ended
    // fullscreen on the second adapter.
    EXPECT_TRUE(selection.windowed);
    EXPECT_EQ(selection.CurrentAdapterOrdinal(), 0u);
}

// ---- display mode -------------------------------------------------------------------

struct DesktopRate {
    UINT rate;
    const char* text;
};

// Deriving from the fixture gives the parameterized tests the same Prepare and Run, with the
// desktop rate as the parameter.
class WindowedModeLists : public SettingsDialog,
                          public ::testing::WithParamInterface<DesktopRate> {};

TEST_P(WindowedModeLists, ShowOneDisabledItemEachFromTheDesktop) {
    // Starting fullscreen means that the windowed lists are produced by the click on Windowed, not
    // by the opening of the dialog.
    Prepare(true, true, GetParam().rate);
    ASSERT_FALSE(selection.windowed);
    const std::string rateText = GetParam().text;
    const INT_PTR answer = Run({
        [](HWND d) {
            // The X8 modes come in three sizes with three rates each, yet the list holds three
            // entries, one per size.
            EXPECT_EQ(Items(d, IDC_RESOLUTION_COMBO).size(), 3u);
            Click(d, IDC_WINDOW);
        },
        [&](HWND d) {
            EXPECT_EQ(Items(d, IDC_ADAPTERFORMAT_COMBO), (Texts{"D3DFMT_X8R8G8B8"}));
            EXPECT_EQ(Items(d, IDC_RESOLUTION_COMBO), (Texts{"1024 by 768"}));
            EXPECT_EQ(Items(d, IDC_REFRESHRATE_COMBO), (Texts{rateText}));
            for (int id : {IDC_ADAPTERFORMAT_COMBO, IDC_RESOLUTION_COMBO, IDC_REFRESHRATE_COMBO}) {
                EXPECT_FALSE(Enabled(d, id)) << id;
                EXPECT_EQ(SelectedText(d, id), Items(d, id)[0]) << id;
            }
            EXPECT_EQ(Items(d, IDC_BACKBUFFERFORMAT_COMBO),
                      (Texts{"D3DFMT_A8R8G8B8", "D3DFMT_X8R8G8B8"}));
            // Going back to fullscreen must enable the lists again and refill them from the
            // adapter's modes. The last click on Windowed then makes the windowed choice the one
            // handed back.
            Click(d, IDC_FULLSCREEN);
        },
        [](HWND d) {
            for (int id : {IDC_ADAPTERFORMAT_COMBO, IDC_RESOLUTION_COMBO, IDC_REFRESHRATE_COMBO}) {
                EXPECT_TRUE(Enabled(d, id)) << id;
            }
            EXPECT_EQ(Items(d, IDC_ADAPTERFORMAT_COMBO).size(), 2u);
            Click(d, IDC_WINDOW);
        },
        [](HWND d) { Click(d, IDOK); },
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(result.windowed);
    ASSERT_NE(result.windowedChoice.combination, nullptr);
    EXPECT_TRUE(result.windowedChoice.combination->windowed);
    // The device kind was never changed in the dialog, so the switch to windowed must stay on the
    // same entry of the enumeration.
    EXPECT_EQ(result.windowedChoice.deviceKind, selection.fullscreenChoice.deviceKind);
    // A rate of 0 must come back as 0. Only its text in the list is special.
    EXPECT_EQ(result.windowedChoice.displayMode.RefreshRate, GetParam().rate);
    // The fullscreen settings survive the round trip.
    ExpectSameChoice(result.fullscreenChoice, selection.fullscreenChoice);
}

INSTANTIATE_TEST_SUITE_P(DesktopRates, WindowedModeLists,
                         ::testing::Values(DesktopRate{60, "60 Hz"},
                                           DesktopRate{0, "Default Rate"}));

TEST_F(SettingsDialog, ResolutionsAreListedOnceWithTheirRatesAscending) {
    Prepare(true);
    const INT_PTR answer = Run({
        [](HWND d) {
            EXPECT_EQ(Items(d, IDC_RESOLUTION_COMBO),
                      (Texts{"640 by 480", "800 by 600", "1024 by 768"}));
            // 800 by 600 is chosen because both adapter formats offer it. 1024 by 768 would have
            // no counterpart in the 16-bit format.
            Choose(d, IDC_RESOLUTION_COMBO, "800 by 600");
        },
        [](HWND d) {
            EXPECT_EQ(Items(d, IDC_REFRESHRATE_COMBO), (Texts{"60 Hz", "75 Hz", "85 Hz"}));
            EXPECT_EQ(SelectedText(d, IDC_REFRESHRATE_COMBO), "60 Hz"); // the rate in use
            // 85 Hz does not exist for the 16-bit format, so the coming format change cannot
            // simply keep the rate.
            Choose(d, IDC_REFRESHRATE_COMBO, "85 Hz");
        },
        // Another adapter format keeps the resolution where it is offered and
        // falls back to the first rate.
        [](HWND d) { Choose(d, IDC_ADAPTERFORMAT_COMBO, "D3DFMT_R5G6B5"); },
        [](HWND d) {
            EXPECT_EQ(Items(d, IDC_RESOLUTION_COMBO), (Texts{"640 by 480", "800 by 600"}));
            EXPECT_EQ(SelectedText(d, IDC_RESOLUTION_COMBO), "800 by 600");
            EXPECT_EQ(Items(d, IDC_REFRESHRATE_COMBO), (Texts{"60 Hz"}));
            // The back buffer list follows the adapter format: R565 is paired with itself alone,
            // so both X8 choices disappear.
            EXPECT_EQ(Items(d, IDC_BACKBUFFERFORMAT_COMBO), (Texts{"D3DFMT_R5G6B5"}));
            Click(d, IDOK);
        },
    });
    EXPECT_EQ(answer, IDOK);
    // The mode and the combination are stored separately, so both are checked for the new format.
    // A change that reached only one of them would fail here.
    const DeviceChoice& f = result.fullscreenChoice;
    EXPECT_EQ(f.displayMode.Width, 800u);
    EXPECT_EQ(f.displayMode.Height, 600u);
    EXPECT_EQ(f.displayMode.RefreshRate, 60u);
    EXPECT_EQ(f.displayMode.Format, R565);
    ASSERT_NE(f.combination, nullptr);
    EXPECT_EQ(f.combination->adapterFormat, R565);
    EXPECT_EQ(f.combination->backBufferFormat, R565);
    EXPECT_FALSE(f.combination->windowed);
}

TEST_F(SettingsDialog, DeviceKindWithoutWindowedCombinationsRunsFullscreen) {
    Prepare(false);
    ASSERT_TRUE(selection.windowed);
    const INT_PTR answer = Run({
        [](HWND d) { Choose(d, IDC_DEVICE_COMBO, "D3DDEVTYPE_REF"); },
        [](HWND d) {
            // REF has no windowed combination, so choosing it must disable Windowed and also move
            // the dialog to fullscreen, since it was opened windowed.
            EXPECT_FALSE(Enabled(d, IDC_WINDOW));
            EXPECT_TRUE(Enabled(d, IDC_FULLSCREEN));
            EXPECT_TRUE(Checked(d, IDC_FULLSCREEN));
            EXPECT_FALSE(Checked(d, IDC_WINDOW));
            EXPECT_TRUE(Enabled(d, IDC_ADAPTERFORMAT_COMBO));
            EXPECT_EQ(Items(d, IDC_ADAPTERFORMAT_COMBO), (Texts{"D3DFMT_X8R8G8B8"}));
            EXPECT_EQ(Items(d, IDC_BACKBUFFERFORMAT_COMBO), (Texts{"D3DFMT_X8R8G8B8"}));
            EXPECT_EQ(Items(d, IDC_RESOLUTION_COMBO).size(), 3u);
            Click(d, IDC_WINDOW); // disabled: nothing happens
        },
        [](HWND d) {
            // The state is read one step later, so that a reaction to the click on the disabled
            // button would have shown by now.
            EXPECT_TRUE(Checked(d, IDC_FULLSCREEN));
            Click(d, IDOK);
        },
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_FALSE(result.windowed);
    const DeviceChoice& f = result.fullscreenChoice;
    EXPECT_EQ(f.deviceKind->deviceType, D3DDEVTYPE_REF);
    ASSERT_NE(f.combination, nullptr);
    EXPECT_EQ(f.combination->deviceType, D3DDEVTYPE_REF);
    EXPECT_FALSE(f.combination->windowed);
    // The windowed settings keep their combination and mode.
    EXPECT_EQ(result.windowedChoice.combination, selection.windowedChoice.combination);
    EXPECT_EQ(result.windowedChoice.displayMode.Width, selection.windowedChoice.displayMode.Width);
}

TEST_F(SettingsDialog, AnotherAdapterKeepsTheDeviceTypeWhereOffered) {
    // The type is kept where the new adapter has it: REF stays REF, although it is not the first
    // kind there. HAL is missing, so SW takes its place.
    const struct {
        const char* deviceBefore;
        const char* deviceAfter;
        D3DDEVTYPE type;
    } cases[] = {
        {"D3DDEVTYPE_REF", "D3DDEVTYPE_REF", D3DDEVTYPE_REF},
        {"D3DDEVTYPE_HAL", "D3DDEVTYPE_SW", D3DDEVTYPE_SW}, // no HAL there: the first kind
    };
    // One Prepare serves both cases, because Run edits a copy and leaves `selection` on the
    // primary adapter's HAL.
    Prepare(false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceBefore);
        const std::string before = c.deviceBefore, after = c.deviceAfter;
        const INT_PTR answer = Run({
            [&](HWND d) { Choose(d, IDC_DEVICE_COMBO, before); },
            [](HWND d) { Choose(d, IDC_ADAPTER_COMBO, "Second adapter"); },
            [&](HWND d) {
                EXPECT_EQ(Items(d, IDC_DEVICE_COMBO), (Texts{"D3DDEVTYPE_SW", "D3DDEVTYPE_REF"}));
                EXPECT_EQ(SelectedText(d, IDC_DEVICE_COMBO), after);
                Click(d, IDOK);
            },
        });
        EXPECT_EQ(answer, IDOK);
        EXPECT_EQ(result.CurrentAdapter(), enumeration.Adapter(1));
        EXPECT_EQ(result.CurrentDeviceKind()->deviceType, c.type);
        EXPECT_EQ(result.CurrentAdapterOrdinal(), 1u);
        EXPECT_EQ(result.CurrentDeviceType(), c.type);
    }
}

// ---- device settings ----------------------------------------------------------------

TEST_F(SettingsDialog, ConflictingMultisampleTypeLeavesAndComesBackWithAnotherDepthFormat) {
    // The walk goes from D24S8 with 4 samples to D16, which forbids that type, then to 2 samples,
    // and back to D24S8.
    Prepare(false);
    selection.SetDepthStencilFormat(D3DFMT_D24S8);
    selection.SetMultisampleType(D3DMULTISAMPLE_4_SAMPLES);
    const INT_PTR answer = Run({
        [](HWND d) {
            EXPECT_EQ(Items(d, IDC_MULTISAMPLE_COMBO), kMultisampleTypes);
            EXPECT_EQ(SelectedText(d, IDC_MULTISAMPLE_COMBO), "D3DMULTISAMPLE_4_SAMPLES");
            Choose(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, "D3DFMT_D16");
        },
        [](HWND d) {
            EXPECT_EQ(Items(d, IDC_MULTISAMPLE_COMBO),
                      (Texts{"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_2_SAMPLES"}));
            // The selected type has just left the list, so the first item takes over.
            EXPECT_EQ(SelectedText(d, IDC_MULTISAMPLE_COMBO), "D3DMULTISAMPLE_NONE");
            // Both depth formats accept 2 samples, so this choice has to survive the change back
            // to D24S8.
            Choose(d, IDC_MULTISAMPLE_COMBO, "D3DMULTISAMPLE_2_SAMPLES");
        },
        [](HWND d) { Choose(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO, "D3DFMT_D24S8"); },
        [](HWND d) {
            EXPECT_EQ(Items(d, IDC_MULTISAMPLE_COMBO), kMultisampleTypes);
            // The 4-sample type is offered again but not selected again: the earlier choice is
            // forgotten, and the user's later one stays.
            EXPECT_EQ(SelectedText(d, IDC_MULTISAMPLE_COMBO), "D3DMULTISAMPLE_2_SAMPLES");
            Click(d, IDOK);
        },
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(result.CurrentDepthStencilFormat(), D3DFMT_D24S8);
    EXPECT_EQ(result.CurrentMultisampleType(), D3DMULTISAMPLE_2_SAMPLES);
}

TEST_F(SettingsDialog, QualityListRunsUpToTheCountAndStaysEmptyForNone) {
    Prepare(false);
    selection.SetDepthStencilFormat(D3DFMT_D24S8); // takes every type
    selection.SetMultisampleType(D3DMULTISAMPLE_NONE);
    selection.SetMultisampleQuality(0);
    const INT_PTR answer = Run({
        [](HWND d) {
            // NONE reports one level, which gives the single quality 0.
            EXPECT_EQ(Items(d, IDC_MULTISAMPLE_QUALITY_COMBO), (Texts{"0"}));
            Choose(d, IDC_MULTISAMPLE_COMBO, "D3DMULTISAMPLE_2_SAMPLES");
        },
        [](HWND d) {
            EXPECT_EQ(Items(d, IDC_MULTISAMPLE_QUALITY_COMBO), (Texts{"0", "1", "2", "3"}));
            EXPECT_EQ(SelectedText(d, IDC_MULTISAMPLE_QUALITY_COMBO), "0");
            // Quality 2 is neither the first item nor the default, so it can be recognized after
            // the list has been emptied.
            Choose(d, IDC_MULTISAMPLE_QUALITY_COMBO, "2");
        },
        [](HWND d) { Choose(d, IDC_MULTISAMPLE_COMBO, "D3DMULTISAMPLE_4_SAMPLES"); },
        [](HWND d) {
            // A count of 0 offers the type without qualities. The list is empty and nothing can be
            // selected, which SelectedText reports as an empty string.
            EXPECT_TRUE(Items(d, IDC_MULTISAMPLE_QUALITY_COMBO).empty());
            EXPECT_EQ(SelectedText(d, IDC_MULTISAMPLE_QUALITY_COMBO), "");
            Click(d, IDOK);
        },
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(result.CurrentMultisampleType(), D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(result.CurrentMultisampleQuality(), 2u); // the empty list changed nothing
}

TEST_F(SettingsDialog, WithoutADepthBufferTheDepthListIsAPlaceholder) {
    Prepare(false, false);
    // The test relies on no particular depth format. It only requires that the placeholder text
    // never replaces the stored value.
    const D3DFORMAT depthBefore = selection.CurrentDepthStencilFormat();
    const INT_PTR answer = Run({
        [](HWND d) {
            EXPECT_EQ(Items(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO), (Texts{"(not used)"}));
            EXPECT_EQ(SelectedText(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO), "(not used)");
            EXPECT_FALSE(Enabled(d, IDC_DEPTHSTENCILBUFFERFORMAT_COMBO));
            // No depth format, no conflicts: every type is offered.
            EXPECT_EQ(Items(d, IDC_MULTISAMPLE_COMBO), kMultisampleTypes);
            Click(d, IDOK);
        },
    });
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(result.CurrentDepthStencilFormat(), depthBefore);
}

TEST_F(SettingsDialog, ChoiceWithoutACombinationIsHandedBackAsCancel) {
    // A desktop format outside the candidates leaves no windowed settings;
    // the device still has windowed combinations of other formats, so
    // Windowed can be chosen, but no back buffer goes with the desktop.
    FakeAdapter primary = PrimaryAdapter(60);
    primary.desktop.Format = D3DFMT_P8;
    // The adapters are set before Prepare, which would otherwise install the usual ones.
    runtime.adapters = {primary, SecondAdapter()};
    // The start must be fullscreen. The X8 modes still give a valid choice there, while the P8
    // desktop gives none for windowed mode.
    Prepare(true);
    // This is the precondition of the test: the windowed choice has no combination before the
    // dialog opens.
    ASSERT_EQ(selection.windowedChoice.combination, nullptr);
    const INT_PTR answer = Run({
        [](HWND d) {
            ASSERT_TRUE(Enabled(d, IDC_WINDOW));
            Click(d, IDC_WINDOW);
        },
        [](HWND d) {
            EXPECT_TRUE(Items(d, IDC_BACKBUFFERFORMAT_COMBO).empty());
            Click(d, IDOK);
        },
    });
    // OK was clicked, but the windowed choice still has no combination. The answer is therefore
    // IDCANCEL, so a caller that acts only on IDOK does not get a null combination.
    EXPECT_EQ(answer, IDCANCEL);
}

} // namespace
