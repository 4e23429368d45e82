// Initial device selection against the scripted runtime: which windowed and
// fullscreen settings are chosen, and which one the program starts with.
#include "display/initial_selection.h"
#include "tests/display/fake_runtime.h"

#include <gtest/gtest.h>

namespace {

// Both pairs share the X8R8G8B8 display format and differ only in the back buffer, so the chosen
// back buffer tells which rule decided: X8R8G8B8 equals the desktop format, A8R8G8B8 is merely the
// first candidate. The list feeds a yes/no check on each pair, so reordering it does not reorder
// the candidates.
const std::vector<std::pair<D3DFORMAT, D3DFORMAT>> kThirtyTwoBitPairs = {
    {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}, {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8}};

// The mode list is the same whatever desktopFormat is: 640x480 and 1024x768 at 60 Hz, each in
// X8R8G8B8 and R5G6B5, four modes in all. A desktop in a third format, such as P8, therefore still
// has fullscreen modes to offer.
FakeAdapter Adapter(D3DFORMAT desktopFormat, std::vector<FakeDeviceKind> kinds) {
    FakeAdapter adapter;
    // With a desktop format of X8R8G8B8 or R5G6B5 this is exactly one of the listed modes, so a
    // fullscreen pick in that format can take the desktop mode itself.
    adapter.desktop = {1024, 768, 60, desktopFormat};
    adapter.modes = FakeModes(D3DFMT_X8R8G8B8, {{640, 480}, {1024, 768}}, {60});
    auto sixteen = FakeModes(D3DFMT_R5G6B5, {{640, 480}, {1024, 768}}, {60});
    adapter.modes.insert(adapter.modes.end(), sixteen.begin(), sixteen.end());
    adapter.kinds = std::move(kinds);
    return adapter;
}

// Each test fills runtime.adapters and any enumeration flags first, then calls Populate, then
// Choose or one of the Pick functions; adapters changed after Populate would not be in the
// enumerated records. The selection points into those records and the enumeration is given the
// address of the runtime, so the members are declared in that order and destroyed in reverse.
struct Selecting {
    FakeRuntime runtime;
    DisplayEnumeration enumeration;
    DeviceSelection selection;
    // Returns void because ASSERT_EQ needs a function without a return value. A failed assertion
    // leaves this function only; the calling test goes on with its next statement.
    void Populate() {
        enumeration.AttachDirect3D(&runtime);
        ASSERT_EQ(enumeration.Populate(), S_OK);
    }
    // Runs the whole decision: the windowed choice, the fullscreen choice, and which of them is
    // current. Tests of a single pass call PickWindowedSettings or PickFullscreenSettings
    // directly.
    HRESULT Choose(bool startFullscreen = false) {
        return ChooseInitialSettings(enumeration, &runtime, selection, startFullscreen);
    }
};

TEST(InitialSelection, WindowedTakesTheBackBufferEqualToTheDesktopFormat) {
    Selecting s;
    s.runtime.adapters = {Adapter(D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs)})};
    s.Populate();
    ASSERT_EQ(s.Choose(), S_OK);
    EXPECT_TRUE(s.selection.windowed);
    const DeviceChoice& w = s.selection.windowedChoice;
    // Fatal, because the lines below read through this pointer.
    ASSERT_NE(w.combination, nullptr);
    EXPECT_TRUE(w.combination->windowed);
    EXPECT_EQ(w.combination->adapterFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(w.combination->backBufferFormat, D3DFMT_X8R8G8B8); // though A8R8G8B8 comes first
    // The choice holds the enumeration's own adapter record, not a copy, so the addresses are
    // equal.
    EXPECT_EQ(w.adapter, s.enumeration.Adapter(0));
    EXPECT_EQ(w.deviceKind->deviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(w.displayMode.Width, 1024u);
    EXPECT_EQ(w.displayMode.Format, D3DFMT_X8R8G8B8);
    EXPECT_EQ(w.multisampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(w.multisampleQuality, 0u);
    EXPECT_EQ(w.vertexProcessing, HARDWARE_VP);
    // Windowed settings take the immediate interval, while fullscreen settings take
    // D3DPRESENT_INTERVAL_DEFAULT, as a later test checks.
    EXPECT_EQ(w.presentInterval, (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(s.selection.CurrentCombination(), w.combination);
}

// The device also accepts a 32-bit pair, so the 16-bit result has to come from comparing with the
// desktop format and not from a lack of alternatives.
TEST(InitialSelection, SixteenBitDesktopUsesSixteenBitFormats) {
    Selecting s;
    s.runtime.adapters = {
        Adapter(D3DFMT_R5G6B5, {FakeKind(D3DDEVTYPE_HAL, {{D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
                                                          {D3DFMT_R5G6B5, D3DFMT_R5G6B5}})})};
    s.Populate();
    ASSERT_EQ(s.Choose(), S_OK);
    EXPECT_TRUE(s.selection.windowed);
    EXPECT_EQ(s.selection.windowedChoice.combination->adapterFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(s.selection.windowedChoice.combination->backBufferFormat, D3DFMT_R5G6B5);
    // Fullscreen also prefers the desktop's format and a matching back buffer.
    const DeviceChoice& f = s.selection.fullscreenChoice;
    // The desktop is 1024x768 at 60 Hz in R5G6B5 and that mode is listed, so adapter format, size
    // and mode format all follow it.
    EXPECT_EQ(f.combination->adapterFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(f.displayMode.Format, D3DFMT_R5G6B5);
    EXPECT_EQ(f.displayMode.Width, 1024u);
    EXPECT_EQ(f.displayMode.Height, 768u);
}

TEST(InitialSelection, DesktopFormatOutsideTheCandidatesStartsFullscreenOrFails) {
    {
        Selecting s;
        // The device works only with an X8R8G8B8 display format, which never equals the P8
        // desktop. That rules out every windowed candidate, but fullscreen may change the display
        // mode and still has X8R8G8B8 modes.
        s.runtime.adapters = {Adapter(D3DFMT_P8, {FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs)})};
        s.Populate();
        ASSERT_EQ(s.Choose(), S_OK);
        EXPECT_FALSE(s.selection.windowed);
        EXPECT_EQ(s.selection.windowedChoice.combination, nullptr);
        EXPECT_FALSE(s.selection.CurrentCombination()->windowed);
    }
    {
        Selecting s;
        FakeDeviceKind windowedOnly = FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs);
        // Replaces the pair check with one that looks only at the windowed flag, so no fullscreen
        // combination can exist. With the P8 desktop ruling out the windowed ones as well, neither
        // choice can be filled and the call fails.
        windowedOnly.deviceType = [](D3DFORMAT, D3DFORMAT, bool windowed) { return windowed; };
        s.runtime.adapters = {Adapter(D3DFMT_P8, {windowedOnly})};
        s.Populate();
        EXPECT_EQ(s.Choose(), AppFailNoUsableDevice);
    }
}

TEST(InitialSelection, NothingEnumeratedFails) {
    Selecting s;
    // An empty adapter list is not an enumeration error: Populate still expects S_OK, and the lack
    // of a device is first reported by Choose.
    s.Populate();
    EXPECT_EQ(s.Choose(), AppFailNoUsableDevice);
}

// The pairs are those of the first test, where a HAL device ends with X8R8G8B8. Only the device
// type differs here, so the A8R8G8B8 result shows that the back-buffer comparison is not applied
// to REF.
TEST(InitialSelection, OnlyAReferenceDeviceIsUsedForBothAndStartsWindowed) {
    Selecting s;
    s.runtime.adapters = {Adapter(D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_REF, kThirtyTwoBitPairs)})};
    s.Populate();
    ASSERT_EQ(s.Choose(), S_OK);
    EXPECT_TRUE(s.selection.windowed);
    EXPECT_EQ(s.selection.windowedChoice.deviceKind->deviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(s.selection.fullscreenChoice.deviceKind->deviceType, D3DDEVTYPE_REF);
    // Not HAL: the first candidate stays, whatever its back buffer.
    EXPECT_EQ(s.selection.windowedChoice.combination->backBufferFormat, D3DFMT_A8R8G8B8);
}

TEST(InitialSelection, StartFullscreenIsHonouredWhenAFullscreenSetExists) {
    Selecting s;
    s.runtime.adapters = {Adapter(D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs)})};
    s.Populate();
    ASSERT_EQ(s.Choose(true), S_OK);
    EXPECT_FALSE(s.selection.windowed);
    // Asking for fullscreen changes which choice is current; the windowed choice is filled all the
    // same.
    EXPECT_NE(s.selection.windowedChoice.combination, nullptr);
}

// The second adapter's own desktop is R5G6B5, but its only pair uses X8R8G8B8. Compared with its
// own desktop it would drop out and REF would win, so the HAL result depends on the primary
// adapter's format being used.
TEST(InitialSelection, HalIsPreferredOverAnEarlierNonHalCandidate) {
    Selecting s;
    // The REF adapter comes first in the walk; the HAL on the second adapter
    // has only an A8R8G8B8 back buffer, still preferred over REF.
    FakeAdapter second =
        Adapter(D3DFMT_R5G6B5, {FakeKind(D3DDEVTYPE_HAL, {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}})});
    s.runtime.adapters = {Adapter(D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_REF, kThirtyTwoBitPairs)}),
                          second};
    s.Populate();
    ASSERT_EQ(s.Choose(), S_OK);
    // Windowed candidates on every adapter are compared with the primary
    // adapter's desktop format (X8R8G8B8), and the display mode is the
    // primary's desktop mode.
    const DeviceChoice& w = s.selection.windowedChoice;
    EXPECT_EQ(w.deviceKind->deviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(w.adapter->ordinal, 1u);
    EXPECT_EQ(w.combination->backBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(w.displayMode.Format, D3DFMT_X8R8G8B8);
}

TEST(InitialSelection, FullscreenRuleThreeComparesWithTheWalkedAdaptersDesktop) {
    Selecting s;
    // First adapter: HAL in X8R8G8B8 (desktop X8R8G8B8) but with only an
    // A8R8G8B8 back buffer, so the walk goes on. Second adapter: desktop
    // R5G6B5, HAL offering R5G6B5 with an X1R5G5B5 back buffer: the best's
    // format differs from this adapter's desktop format, the candidate's
    // matches it.
    FakeAdapter first =
        Adapter(D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_HAL, {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}})});
    FakeAdapter second =
        Adapter(D3DFMT_R5G6B5, {FakeKind(D3DDEVTYPE_HAL, {{D3DFMT_R5G6B5, D3DFMT_X1R5G5B5}})});
    // Adapter() gives every adapter a 1024x768 desktop. A different size here lets the width and
    // height below show whose desktop the mode follows; 640x480 is also in this adapter's mode
    // list.
    second.desktop = {640, 480, 60, D3DFMT_R5G6B5};
    s.runtime.adapters = {first, second};
    s.Populate();
    // The two flags require a HAL and a REF device, in that order. With both false any device type
    // may be picked.
    ASSERT_TRUE(PickFullscreenSettings(s.enumeration, &s.runtime, s.selection, false, false));
    const DeviceChoice& f = s.selection.fullscreenChoice;
    EXPECT_EQ(f.adapter->ordinal, 1u);
    EXPECT_EQ(f.combination->adapterFormat, D3DFMT_R5G6B5);
    // The mode follows the second adapter's desktop.
    EXPECT_EQ(f.displayMode.Width, 640u);
    EXPECT_EQ(f.displayMode.Height, 480u);
    EXPECT_EQ(f.displayMode.Format, D3DFMT_R5G6B5);
    EXPECT_FALSE(s.selection.windowed);
}

TEST(InitialSelection, FullscreenKeepsABestThatAlreadyMatchesTheDesktopFormat) {
    Selecting s;
    // Both candidates match the desktop format and neither back buffer
    // equals it: the first stays.
    s.runtime.adapters = {Adapter(
        D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_HAL, {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                                                    {D3DFMT_X8R8G8B8, D3DFMT_A2R10G10B10}})})};
    s.Populate();
    ASSERT_TRUE(PickFullscreenSettings(s.enumeration, &s.runtime, s.selection, false, false));
    // With kThirtyTwoBitPairs the second candidate would win, because its X8R8G8B8 back buffer
    // equals the display format. A2R10G10B10 has no such advantage over the first.
    EXPECT_EQ(s.selection.fullscreenChoice.combination->backBufferFormat, D3DFMT_A8R8G8B8);
}

TEST(InitialSelection, FullscreenEndsAtTheFirstExactHalMatch) {
    Selecting s;
    FakeAdapter first = Adapter(D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs)});
    // An identical copy offers an equally good match, so only the ordinal can tell which adapter
    // was taken.
    FakeAdapter second = first;
    s.runtime.adapters = {first, second};
    s.Populate();
    ASSERT_TRUE(PickFullscreenSettings(s.enumeration, &s.runtime, s.selection, false, false));
    EXPECT_EQ(s.selection.fullscreenChoice.adapter->ordinal, 0u);
    EXPECT_EQ(s.selection.fullscreenChoice.combination->backBufferFormat, D3DFMT_X8R8G8B8);
}

TEST(InitialSelection, FullscreenDisplayModeChoice) {
    // Each case gives the desktop mode, the adapter's whole mode list and the mode that must be
    // picked from it.
    struct Case {
        const char* name;
        D3DDISPLAYMODE desktop;
        std::vector<D3DDISPLAYMODE> modes;
        D3DDISPLAYMODE expected;
    };
    const D3DFORMAT X = D3DFMT_X8R8G8B8;
    // In the second case 1280x1024 at 75 Hz is not listed; four modes are 1280 wide, and the last,
    // 1280x1024 at 85 Hz, is taken. In the third nothing is 1152 wide, so 800x600 wins although
    // 1024x768 is listed before it. In the fourth the only 1024-wide mode is R5G6B5, which leaves
    // 1280x1024 as the smallest X8R8G8B8 mode.
    const Case cases[] = {
        {"desktop size and rate listed",
         {1024, 768, 75, X},
         {{800, 600, 60, X},
          {1024, 768, 60, X},
          {1024, 768, 75, X},
          {1024, 768, 85, X},
          {1280, 1024, 75, X}},
         {1024, 768, 75, X}},
        {"desktop width only: last of that width",
         {1280, 1024, 75, X},
         {{1024, 768, 75, X},
          {1280, 960, 60, X},
          {1280, 960, 85, X},
          {1280, 1024, 60, X},
          {1280, 1024, 85, X},
          {1600, 1200, 75, X}},
         {1280, 1024, 85, X}},
        {"no mode of the desktop's width: the smallest",
         {1152, 864, 75, X},
         {{1024, 768, 60, X}, {800, 600, 60, X}, {1280, 1024, 60, X}},
         {800, 600, 60, X}},
        {"modes of other formats are not looked at",
         {1024, 768, 60, X},
         {{1024, 768, 60, D3DFMT_R5G6B5}, {1280, 1024, 60, X}},
         {1280, 1024, 60, X}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Selecting s;
        FakeAdapter adapter =
            Adapter(D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs)});
        // Desktop and mode list are both replaced, so none of the modes that Adapter() supplies
        // can take part in the choice.
        adapter.desktop = c.desktop;
        adapter.modes = c.modes;
        s.runtime.adapters = {adapter};
        s.Populate();
        ASSERT_TRUE(PickFullscreenSettings(s.enumeration, &s.runtime, s.selection, false, false));
        const D3DDISPLAYMODE mode = s.selection.fullscreenChoice.displayMode;
        EXPECT_EQ(mode.Width, c.expected.Width);
        EXPECT_EQ(mode.Height, c.expected.Height);
        EXPECT_EQ(mode.RefreshRate, c.expected.RefreshRate);
        EXPECT_EQ(mode.Format, c.expected.Format);
    }
}

TEST(InitialSelection, FullscreenPresentIntervalIsDefaultAndQualityZero) {
    Selecting s;
    FakeDeviceKind kind = FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs);
    kind.multisample = [](D3DFORMAT, bool, D3DMULTISAMPLE_TYPE type) {
        // Four quality levels for NONE make 0 to 3 valid, so a quality of 0 is a choice and not
        // the only possible value. The negative answer marks every other type as unsupported.
        return type == D3DMULTISAMPLE_NONE ? 4 : -1;
    };
    s.runtime.adapters = {Adapter(D3DFMT_X8R8G8B8, {kind})};
    s.Populate();
    // The value 7 is planted before the choice so that the zeros below prove the quality is
    // written, not just left at an initial value.
    s.selection.fullscreenChoice.multisampleQuality = 7;
    s.selection.windowedChoice.multisampleQuality = 7;
    ASSERT_EQ(s.Choose(), S_OK);
    const DeviceChoice& f = s.selection.fullscreenChoice;
    // Establishes that the combination's first interval is the immediate one, so the default
    // interval below cannot have been copied from the head of that list.
    ASSERT_EQ(ValueAt<UINT>(f.combination->presentIntervals, 0),
              (UINT)D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(f.presentInterval, (UINT)D3DPRESENT_INTERVAL_DEFAULT);
    EXPECT_EQ(f.multisampleQuality, 0u);
    EXPECT_EQ(s.selection.windowedChoice.multisampleQuality, 0u);
}

TEST(InitialSelection, DepthStencilFormatIsTheFirstEntryOnlyWhenNeeded) {
    for (bool needDepth : {false, true}) {
        SCOPED_TRACE(needDepth);
        Selecting s;
        FakeDeviceKind kind = FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs);
        // The first entry is the expected pick. D15S1, planted below, is deliberately absent from
        // this list, so it can only survive if the field was not written.
        kind.depthFormats = {D3DFMT_D24S8, D3DFMT_D32};
        s.runtime.adapters = {Adapter(D3DFMT_X8R8G8B8, {kind})};
        // Set before Populate, so that the flag is in force both while enumerating and while
        // choosing.
        s.enumeration.needDepthBuffer = needDepth;
        s.Populate();
        s.selection.windowedChoice.depthStencilFormat = D3DFMT_D15S1;
        s.selection.fullscreenChoice.depthStencilFormat = D3DFMT_D15S1;
        ASSERT_EQ(s.Choose(), S_OK);
        // Without a depth buffer the field keeps its earlier value, so callers must not read it as
        // a chosen format in that case.
        const D3DFORMAT expected = needDepth ? D3DFMT_D24S8 : D3DFMT_D15S1;
        EXPECT_EQ(s.selection.windowedChoice.depthStencilFormat, expected);
        EXPECT_EQ(s.selection.fullscreenChoice.depthStencilFormat, expected);
    }
}

TEST(InitialSelection, RequireFlagsRestrictTheDeviceType) {
    Selecting s;
    s.runtime.adapters = {Adapter(D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs),
                                                    FakeKind(D3DDEVTYPE_REF, kThirtyTwoBitPairs)})};
    s.Populate();
    // The last flag requires REF. Without it HAL would win, since both kinds accept the same pairs
    // and HAL is preferred.
    ASSERT_TRUE(PickWindowedSettings(s.enumeration, &s.runtime, s.selection, false, true));
    EXPECT_EQ(s.selection.windowedChoice.deviceKind->deviceType, D3DDEVTYPE_REF);
    ASSERT_TRUE(PickFullscreenSettings(s.enumeration, &s.runtime, s.selection, false, true));
    EXPECT_EQ(s.selection.fullscreenChoice.deviceKind->deviceType, D3DDEVTYPE_REF);
    // Picks again into the same selection, so the REF choice made above must be replaced by HAL.
    ASSERT_TRUE(PickWindowedSettings(s.enumeration, &s.runtime, s.selection, true, false));
    EXPECT_EQ(s.selection.windowedChoice.deviceKind->deviceType, D3DDEVTYPE_HAL);
}

TEST(InitialSelection, FailedPickLeavesTheSelectionUnchanged) {
    Selecting s;
    s.runtime.adapters = {Adapter(D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs)})};
    s.Populate();
    ASSERT_EQ(s.Choose(), S_OK);
    // The copy keeps the pointers into the enumeration's records, which stay valid as long as the
    // enumeration is not populated again, so comparing addresses below is enough to detect a
    // changed combination.
    const DeviceSelection before = s.selection;
    // Choose left this flag true. Turning it off first makes it visible if the failing windowed
    // pick were to set it.
    s.selection.windowed = false;
    // The adapter has only a HAL device, so requiring REF leaves both picks without a candidate.
    EXPECT_FALSE(PickWindowedSettings(s.enumeration, &s.runtime, s.selection, false, true));
    EXPECT_FALSE(PickFullscreenSettings(s.enumeration, &s.runtime, s.selection, false, true));
    EXPECT_FALSE(s.selection.windowed);
    EXPECT_EQ(s.selection.windowedChoice.combination, before.windowedChoice.combination);
    EXPECT_EQ(s.selection.fullscreenChoice.combination, before.fullscreenChoice.combination);
}

TEST(InitialSelection, DesktopModeThatCannotBeReadGivesADefinedResult) {
    Selecting s;
    FakeAdapter adapter = Adapter(D3DFMT_X8R8G8B8, {FakeKind(D3DDEVTYPE_HAL, kThirtyTwoBitPairs)});
    adapter.desktopFails = true;
    s.runtime.adapters = {adapter};
    s.Populate();
    // No windowed set can match an unknown desktop format; fullscreen still
    // works and takes the smallest mode of its format.
    ASSERT_EQ(s.Choose(), S_OK);
    EXPECT_FALSE(s.selection.windowed);
    EXPECT_EQ(s.selection.windowedChoice.combination, nullptr);
    const DeviceChoice& f = s.selection.fullscreenChoice;
    ASSERT_NE(f.combination, nullptr);
    // With a readable desktop the same adapter would give 1024x768; 640x480 is the smaller of its
    // two X8R8G8B8 sizes.
    EXPECT_EQ(f.displayMode.Width, 640u);
    EXPECT_EQ(f.displayMode.Height, 480u);
    EXPECT_EQ(f.displayMode.Format, f.combination->adapterFormat);
}

// Needs no runtime or enumeration: two hand-made combinations with different ordinals and device
// types show which choice an accessor reads. The choices' adapter and deviceKind pointers are
// never set here, so the ordinal and the device type have to come from the combination.
TEST(DeviceSelection, AccessorsAndSettersFollowTheWindowedFlag) {
    DeviceCombination windowedCombination, fullscreenCombination;
    windowedCombination.ordinal = 0;
    windowedCombination.deviceType = D3DDEVTYPE_HAL;
    fullscreenCombination.ordinal = 2;
    fullscreenCombination.deviceType = D3DDEVTYPE_REF;
    DeviceSelection selection;
    // The selection only borrows its combinations; these are locals of the test and outlive it.
    selection.windowedChoice.combination = &windowedCombination;
    selection.windowedChoice.displayMode = {800, 600, 60, D3DFMT_X8R8G8B8};
    selection.fullscreenChoice.combination = &fullscreenCombination;
    selection.fullscreenChoice.displayMode = {640, 480, 75, D3DFMT_R5G6B5};

    // While the flag is false the setters write to the fullscreen choice only, and the accessors
    // read the same one back.
    selection.windowed = false;
    selection.SetDepthStencilFormat(D3DFMT_D24S8);
    selection.SetMultisampleType(D3DMULTISAMPLE_2_SAMPLES);
    selection.SetMultisampleQuality(3);
    selection.SetVertexProcessing(PURE_HARDWARE_VP);
    selection.SetPresentInterval(D3DPRESENT_INTERVAL_TWO);
    EXPECT_EQ(selection.CurrentAdapterOrdinal(), 2u);
    EXPECT_EQ(selection.CurrentDeviceType(), D3DDEVTYPE_REF);
    EXPECT_EQ(selection.CurrentDisplayMode().RefreshRate, 75u);
    EXPECT_EQ(selection.CurrentDepthStencilFormat(), D3DFMT_D24S8);
    EXPECT_EQ(selection.CurrentMultisampleType(), D3DMULTISAMPLE_2_SAMPLES);
    EXPECT_EQ(selection.CurrentMultisampleQuality(), 3u);
    EXPECT_EQ(selection.CurrentVertexProcessing(), PURE_HARDWARE_VP);
    EXPECT_EQ(selection.CurrentPresentInterval(), (UINT)D3DPRESENT_INTERVAL_TWO);

    selection.windowed = true;
    EXPECT_EQ(selection.CurrentAdapterOrdinal(), 0u);
    EXPECT_EQ(selection.CurrentDeviceType(), D3DDEVTYPE_HAL);
    EXPECT_EQ(selection.CurrentDisplayMode().Width, 800u);
    EXPECT_EQ(selection.CurrentMultisampleQuality(), 0u); // untouched by the fullscreen setters
    // SOFTWARE_VP is the value a choice starts with, so the PURE_HARDWARE_VP set above did not
    // reach the windowed choice.
    EXPECT_EQ(selection.windowedChoice.vertexProcessing, SOFTWARE_VP);

    // A copy is a plain value that points into the same records.
    DeviceSelection copy = selection;
    copy.windowed = false;
    EXPECT_EQ(copy.CurrentCombination(), &fullscreenCombination);
    EXPECT_TRUE(selection.windowed);
}

} // namespace
