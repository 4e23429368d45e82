// Display enumeration against the scripted runtime: filters, orders, the
// lists of a combination, dropped records and allocation failures.
#include "display/display_enumeration.h"
#include "tests/display/fake_runtime.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Copies a list into a vector so that one comparison checks length, order and values together. T
// must be the type that the list stores.
template <class T>
std::vector<T> Values(const GrowableArray* list) {
    std::vector<T> out;
    for (UINT i = 0; i < list->Size(); i++) {
        out.push_back(ValueAt<T>(list, i));
    }
    return out;
}

// One adapter with a hardware kind that accepts X8R8G8B8 with A8R8G8B8 and
// X8R8G8B8 back buffers; 640x480 and 800x600 at 60 Hz.
FakeAdapter PlainAdapter() {
    // With the default limits this adapter gives four combinations: two back buffer formats, each
    // fullscreen and windowed. Many tests change one property of it and count from those four.
    FakeAdapter adapter;
    adapter.modes = FakeModes(D3DFMT_X8R8G8B8, {{640, 480}, {800, 600}}, {60});
    adapter.kinds.push_back(FakeKind(
        D3DDEVTYPE_HAL, {{D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}, {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8}}));
    return adapter;
}

// Settings and adapters are filled in first, then Populate is called. The runtime is declared
// before the enumeration, so it is destroyed after it and outlives the pointer given to
// AttachDirect3D.
struct Enumerated {
    FakeRuntime runtime;
    DisplayEnumeration enumeration;
    HRESULT Populate() {
        enumeration.AttachDirect3D(&runtime);
        return enumeration.Populate();
    }
    // The arguments are positions in the lists that were kept, not runtime ordinals. The two
    // differ once an adapter has been dropped.
    DeviceKindEntry* Kind(UINT adapter, UINT kind) {
        return PointerAt<DeviceKindEntry>(enumeration.Adapter(adapter)->deviceKinds, kind);
    }
    DeviceCombination* Combination(UINT adapter, UINT kind, UINT combination) {
        return PointerAt<DeviceCombination>(Kind(adapter, kind)->combinations, combination);
    }
};

// A colour format counts the bits of its narrowest colour channel, not of the whole pixel: R5G6B5
// gives 5 and R3G3B2 gives 2. Colour formats report no depth, depth formats report no colour, and
// a format outside the classification, such as D16_LOCKABLE, reports zero for all four.
TEST(FormatClassification, BitCountsOfEveryClassifiedFormat) {
    struct Case {
        D3DFORMAT format;
        UINT color, alpha, depth, stencil;
    };
    const Case cases[] = {
        {D3DFMT_R8G8B8, 8, 0, 0, 0},       {D3DFMT_A8R8G8B8, 8, 8, 0, 0},
        {D3DFMT_X8R8G8B8, 8, 0, 0, 0},     {D3DFMT_R5G6B5, 5, 0, 0, 0},
        {D3DFMT_X1R5G5B5, 5, 0, 0, 0},     {D3DFMT_A1R5G5B5, 5, 1, 0, 0},
        {D3DFMT_A4R4G4B4, 4, 4, 0, 0},     {D3DFMT_X4R4G4B4, 4, 0, 0, 0},
        {D3DFMT_R3G3B2, 2, 0, 0, 0},       {D3DFMT_A8R3G3B2, 2, 8, 0, 0},
        {D3DFMT_A2B10G10R10, 10, 2, 0, 0}, {D3DFMT_A2R10G10B10, 10, 2, 0, 0},
        {D3DFMT_D32, 0, 0, 32, 0},         {D3DFMT_D15S1, 0, 0, 15, 1},
        {D3DFMT_D24S8, 0, 0, 24, 8},       {D3DFMT_D24X8, 0, 0, 24, 0},
        {D3DFMT_D24X4S4, 0, 0, 24, 4},     {D3DFMT_D16, 0, 0, 16, 0},
        {D3DFMT_D16_LOCKABLE, 0, 0, 0, 0}, {D3DFMT_A16B16G16R16F, 0, 0, 0, 0},
        {D3DFMT_P8, 0, 0, 0, 0},           {D3DFMT_UNKNOWN, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.format);
        EXPECT_EQ(ColorBitsOf(c.format), c.color);
        EXPECT_EQ(AlphaBitsOf(c.format), c.alpha);
        EXPECT_EQ(DepthBitsOf(c.format), c.depth);
        EXPECT_EQ(StencilBitsOf(c.format), c.stencil);
    }
}

// AttachDirect3D is not called here. Both lists must still be null afterwards, which shows that
// the failure comes before anything is built.
TEST(DisplayEnumeration, PopulateWithoutRuntimeFailsAndCreatesNothing) {
    DisplayEnumeration enumeration;
    EXPECT_EQ(enumeration.Populate(), E_FAIL);
    EXPECT_EQ(enumeration.adapters, nullptr);
    EXPECT_EQ(enumeration.candidateAdapterFormats, nullptr);
}

TEST(DisplayEnumeration, DefaultsAndCandidateFormats) {
    Enumerated e;
    EXPECT_EQ(e.enumeration.minModeWidth, 640u);
    EXPECT_EQ(e.enumeration.minModeHeight, 480u);
    EXPECT_EQ(e.enumeration.minColorBits, 5u);
    EXPECT_EQ(e.enumeration.minDepthBits, 15u);
    EXPECT_FALSE(e.enumeration.needDepthBuffer);
    ASSERT_EQ(e.Populate(), S_OK);
    // The order matters as much as the content, since the combinations of a device follow it.
    EXPECT_EQ(Values<D3DFORMAT>(e.enumeration.candidateAdapterFormats),
              (std::vector<D3DFORMAT>{D3DFMT_X8R8G8B8, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5,
                                      D3DFMT_A2R10G10B10}));
    EXPECT_EQ(e.enumeration.AdapterCount(), 0u); // nothing usable is still a success
}

// The two runs differ in their adapter count, so leftovers would show: a tree that was added to
// would hold three adapters and eight candidate formats instead of two and four.
TEST(DisplayEnumeration, PopulatingAgainReplacesTheTree) {
    Enumerated e;
    e.runtime.adapters = {PlainAdapter()};
    ASSERT_EQ(e.Populate(), S_OK);
    e.runtime.adapters = {PlainAdapter(), PlainAdapter()};
    ASSERT_EQ(e.Populate(), S_OK);
    EXPECT_EQ(e.enumeration.AdapterCount(), 2u);
    EXPECT_EQ(e.enumeration.candidateAdapterFormats->Size(), 4u);
}

// Sixteen modes go in. The last three fall below 640 in width or 480 in height, so thirteen
// remain, ordered by size, then format, then refresh rate.
TEST(DisplayEnumeration, ModesAreFilteredBySizeAndSortedBySizeFormatRate) {
    Enumerated e;
    FakeAdapter adapter = PlainAdapter();
    adapter.modes.clear();
    // Scrambled input: A2R10G10B10 (35), X1R5G5B5 (24), R5G6B5 (23), X8R8G8B8 (22).
    for (D3DFORMAT format : {D3DFMT_A2R10G10B10, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8}) {
        for (UINT rate : {85u, 60u, 75u}) {
            adapter.modes.push_back({800, 600, rate, format});
        }
    }
    // Shows that size outranks format: this mode must come first although R5G6B5 (23) sorts after
    // X8R8G8B8 (22) at equal size.
    adapter.modes.push_back({640, 480, 60, D3DFMT_R5G6B5});
    adapter.modes.push_back({512, 384, 60, D3DFMT_X8R8G8B8}); // too small both ways
    adapter.modes.push_back({640, 400, 60, D3DFMT_X8R8G8B8}); // too low
    adapter.modes.push_back({600, 800, 60, D3DFMT_X8R8G8B8}); // too narrow
    e.runtime.adapters = {adapter};
    ASSERT_EQ(e.Populate(), S_OK);
    ASSERT_EQ(e.enumeration.AdapterCount(), 1u);

    // The expected list is built in sorted order: the small mode, then 800x600 with the format
    // values rising from 22 to 35 and the rates rising within each format.
    std::vector<D3DDISPLAYMODE> expected = {{640, 480, 60, D3DFMT_R5G6B5}};
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A2R10G10B10}) {
        for (UINT rate : {60u, 75u, 85u}) {
            expected.push_back({800, 600, rate, format});
        }
    }
    const auto modes = Values<D3DDISPLAYMODE>(e.enumeration.Adapter(0)->displayModes);
    ASSERT_EQ(modes.size(), expected.size());
    for (size_t i = 0; i < modes.size(); i++) {
        SCOPED_TRACE(i);
        // The comparison function is checked together with the plain fields, so a comparison that
        // ignored format or rate could not hide a wrong order.
        EXPECT_EQ(CompareDisplayModes(modes[i], expected[i]), 0);
        EXPECT_EQ(modes[i].Format, expected[i].Format);
        EXPECT_EQ(modes[i].RefreshRate, expected[i].RefreshRate);
    }
}

// In most cases a later field points the other way, which proves that the earlier one decides.
// Against 800x600 at 50 Hz in R5G6B5 the base mode sorts first because 22 is below 23, although
// its rate of 60 is higher.
TEST(DisplayEnumeration, CompareDisplayModesOrdersFieldByField) {
    const D3DDISPLAYMODE base = {800, 600, 60, D3DFMT_X8R8G8B8};
    struct Case {
        D3DDISPLAYMODE other;
        int sign; // of CompareDisplayModes(base, other)
    };
    const Case cases[] = {
        {{800, 600, 60, D3DFMT_X8R8G8B8}, 0},    {{1024, 480, 50, D3DFMT_UNKNOWN}, -1},
        {{640, 768, 85, D3DFMT_A2R10G10B10}, 1}, {{800, 768, 50, D3DFMT_UNKNOWN}, -1},
        {{800, 600, 50, D3DFMT_R5G6B5}, -1},     {{800, 600, 85, D3DFMT_UNKNOWN}, 1},
        {{800, 600, 85, D3DFMT_X8R8G8B8}, -1},   {{800, 600, 50, D3DFMT_X8R8G8B8}, 1},
    };
    for (const Case& c : cases) {
        const int result = CompareDisplayModes(base, c.other);
        // Only the sign of the result is compared, so the function is free to return any
        // magnitude, for instance a plain difference.
        EXPECT_EQ((result > 0) - (result < 0), c.sign)
            << c.other.Width << "x" << c.other.Height << " " << c.other.RefreshRate << " "
            << (int)c.other.Format;
    }
}

// The limit counts bits per channel, so a minimum of 8 removes both sixteen-bit formats, which
// have 5. It has to act on the mode list and on the combinations alike.
TEST(DisplayEnumeration, RaisingMinColorBitsDropsSixteenBitModesAndFormats) {
    Enumerated e;
    FakeAdapter adapter = PlainAdapter();
    auto more = FakeModes(D3DFMT_R5G6B5, {{640, 480}}, {60});
    auto more2 = FakeModes(D3DFMT_X1R5G5B5, {{640, 480}}, {60});
    adapter.modes.insert(adapter.modes.end(), more.begin(), more.end());
    adapter.modes.insert(adapter.modes.end(), more2.begin(), more2.end());
    // The device is made to accept the sixteen-bit formats too, so that only the minimum can keep
    // them out of the result.
    adapter.kinds[0] = FakeKind(D3DDEVTYPE_HAL, {{D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
                                                 {D3DFMT_R5G6B5, D3DFMT_R5G6B5},
                                                 {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5}});
    e.runtime.adapters = {adapter};
    e.enumeration.minColorBits = 8;
    ASSERT_EQ(e.Populate(), S_OK);
    for (const D3DDISPLAYMODE& mode :
         Values<D3DDISPLAYMODE>(e.enumeration.Adapter(0)->displayModes)) {
        EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    }
    const GrowableArray* combinations = e.Kind(0, 0)->combinations;
    for (UINT i = 0; i < combinations->Size(); i++) {
        EXPECT_EQ(PointerAt<DeviceCombination>(combinations, i)->adapterFormat, D3DFMT_X8R8G8B8);
    }
}

// One adapter fails because its only mode is too small, the other has good modes but no device
// kind. Both must vanish from the list.
TEST(DisplayEnumeration, UnusableAdaptersAreDroppedAndOrdinalsKeepTheirGaps) {
    Enumerated e;
    FakeAdapter small = PlainAdapter();
    small.modes = FakeModes(D3DFMT_X8R8G8B8, {{512, 384}}, {60});
    FakeAdapter noDevice = PlainAdapter();
    noDevice.kinds.clear();
    e.runtime.adapters = {small, PlainAdapter(), noDevice, PlainAdapter()};
    e.runtime.adapters[3].description = "Fourth";
    ASSERT_EQ(e.Populate(), S_OK);
    ASSERT_EQ(e.enumeration.AdapterCount(), 2u);
    // Positions 0 and 1 belong to the runtime's adapters 1 and 3. The ordinal must stay the
    // runtime's number, because that is what later calls pass to it; the position would address
    // the wrong adapter.
    EXPECT_EQ(e.enumeration.Adapter(0)->ordinal, 1u);
    EXPECT_EQ(e.enumeration.Adapter(1)->ordinal, 3u);
    EXPECT_STREQ(e.enumeration.Adapter(1)->identifier.Description, "Fourth");
    // The ordinal is repeated in the device kind and in the combination, so the gap has to be kept
    // at each level of the tree.
    EXPECT_EQ(e.Kind(1, 0)->ordinal, 3u);
    EXPECT_EQ(e.Combination(1, 0, 0)->ordinal, 3u);
}

// The order of the kinds comes from the enumeration and not from the runtime. A kind without caps
// leaves no empty entry behind, so REF moves up to position 1.
TEST(DisplayEnumeration, DeviceKindsInHalSwRefOrderAndAbsentWhenCapsFail) {
    Enumerated e;
    FakeAdapter adapter = PlainAdapter();
    FakeDeviceKind ref = adapter.kinds[0];
    ref.type = D3DDEVTYPE_REF;
    // REF scripted before HAL, no SW kind: GetDeviceCaps fails for SW.
    adapter.kinds.insert(adapter.kinds.begin(), ref);
    e.runtime.adapters = {adapter};
    ASSERT_EQ(e.Populate(), S_OK);
    const GrowableArray* kinds = e.enumeration.Adapter(0)->deviceKinds;
    ASSERT_EQ(kinds->Size(), 2u);
    EXPECT_EQ(PointerAt<DeviceKindEntry>(kinds, 0)->deviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(PointerAt<DeviceKindEntry>(kinds, 1)->deviceType, D3DDEVTYPE_REF);
}

TEST(DisplayEnumeration, CombinationsOrderedByAdapterFormatBackBufferThenFullscreenFirst) {
    Enumerated e;
    FakeAdapter adapter;
    // R5G6B5 modes appear first in the sorted list only through size: the
    // adapter formats keep their candidate order of first appearance.
    adapter.modes = FakeModes(D3DFMT_X8R8G8B8, {{800, 600}}, {60});
    auto more = FakeModes(D3DFMT_R5G6B5, {{640, 480}}, {60});
    adapter.modes.insert(adapter.modes.end(), more.begin(), more.end());
    // The pairs are scripted in nearly the reverse of the expected order, so a correct result
    // cannot come from the script. The 640x480 R5G6B5 mode sorts first, yet the X8R8G8B8
    // combinations still lead.
    adapter.kinds.push_back(FakeKind(D3DDEVTYPE_HAL, {{D3DFMT_R5G6B5, D3DFMT_R5G6B5},
                                                      {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
                                                      {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}}));
    e.runtime.adapters = {adapter};
    ASSERT_EQ(e.Populate(), S_OK);
    struct Expected {
        D3DFORMAT adapterFormat, backBufferFormat;
        bool windowed;
    };
    // Adapter format is the outermost key, then back buffer format, with A8R8G8B8 ahead of
    // X8R8G8B8. Within a pair fullscreen precedes windowed, which is why other tests read index 0
    // as fullscreen and index 1 as windowed.
    const Expected expected[] = {
        {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, false}, {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, true},
        {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false}, {D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, true},
        {D3DFMT_R5G6B5, D3DFMT_R5G6B5, false},     {D3DFMT_R5G6B5, D3DFMT_R5G6B5, true},
    };
    const GrowableArray* combinations = e.Kind(0, 0)->combinations;
    ASSERT_EQ(combinations->Size(), std::size(expected));
    for (UINT i = 0; i < combinations->Size(); i++) {
        SCOPED_TRACE(i);
        const DeviceCombination* c = PointerAt<DeviceCombination>(combinations, i);
        EXPECT_EQ(c->adapterFormat, expected[i].adapterFormat);
        EXPECT_EQ(c->backBufferFormat, expected[i].backBufferFormat);
        EXPECT_EQ(c->windowed, expected[i].windowed);
        EXPECT_EQ(c->deviceType, D3DDEVTYPE_HAL);
    }
}

// The plain adapter's four combinations are halved by each setting. Either window setting leaves
// one entry per back buffer format, while one required alpha bit leaves A8R8G8B8 in both window
// modes.
TEST(DisplayEnumeration, WindowedOnlyFullscreenOnlyAndMinAlphaBits) {
    struct Case {
        bool windowedOnly, fullscreenOnly;
        UINT minAlphaBits;
        UINT expectedCount;
    };
    const Case cases[] = {
        {false, false, 0, 4}, {true, false, 0, 2}, {false, true, 0, 2}, {false, false, 1, 2}};
    for (const Case& c : cases) {
        Enumerated e;
        e.runtime.adapters = {PlainAdapter()};
        e.enumeration.windowedOnly = c.windowedOnly;
        e.enumeration.fullscreenOnly = c.fullscreenOnly;
        e.enumeration.minAlphaBits = c.minAlphaBits;
        ASSERT_EQ(e.Populate(), S_OK);
        const GrowableArray* combinations = e.Kind(0, 0)->combinations;
        ASSERT_EQ(combinations->Size(), c.expectedCount);
        for (UINT i = 0; i < combinations->Size(); i++) {
            const DeviceCombination* combination = PointerAt<DeviceCombination>(combinations, i);
            if (c.windowedOnly) {
                EXPECT_TRUE(combination->windowed);
            }
            if (c.fullscreenOnly) {
                EXPECT_FALSE(combination->windowed);
            }
            if (c.minAlphaBits > 0) {
                EXPECT_EQ(combination->backBufferFormat, D3DFMT_A8R8G8B8);
            }
        }
    }
}

// The default interval, 0, is listed whatever the caps say. The others need their caps bit, and a
// windowed combination also leaves out TWO, THREE and FOUR. Caps of ONE and FOUR thus give 0, 1, 8
// fullscreen but 0, 1 windowed.
TEST(DisplayEnumeration, PresentIntervalsPerWindowedFlagAndCaps) {
    const DWORD all = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE |
                      D3DPRESENT_INTERVAL_TWO | D3DPRESENT_INTERVAL_THREE |
                      D3DPRESENT_INTERVAL_FOUR;
    const UINT immediate = D3DPRESENT_INTERVAL_IMMEDIATE;
    struct Case {
        DWORD caps;
        std::vector<UINT> fullscreen, windowed;
    };
    const Case cases[] = {
        {all, {immediate, 0, 1, 2, 4, 8}, {immediate, 0, 1}},
        {0, {0}, {0}},
        {D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_FOUR, {0, 1, 8}, {0, 1}},
        {D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_TWO,
         {immediate, 0, 2},
         {immediate, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caps);
        Enumerated e;
        FakeAdapter adapter = PlainAdapter();
        adapter.kinds[0].caps.PresentationIntervals = c.caps;
        e.runtime.adapters = {adapter};
        ASSERT_EQ(e.Populate(), S_OK);
        const DeviceCombination* fullscreen = e.Combination(0, 0, 0);
        const DeviceCombination* windowed = e.Combination(0, 0, 1);
        // Confirms that indexes 0 and 1 are the fullscreen and the windowed entry before their
        // lists are compared.
        ASSERT_FALSE(fullscreen->windowed);
        ASSERT_TRUE(windowed->windowed);
        EXPECT_EQ(Values<UINT>(fullscreen->presentIntervals), c.fullscreen);
        EXPECT_EQ(Values<UINT>(windowed->presentIntervals), c.windowed);
    }
}

// The capability test's calls, recorded; it accepts the types in `accepted`.
std::vector<VertexProcessingType> callbackCalls;
// Shared with the callback below. The test sets this list and clears the recorded calls before
// each Populate, or one case would leak into the next.
std::vector<VertexProcessingType> accepted;
// The type is recorded before the answer is worked out, so rejected types appear among the calls
// too. That lets a test tell a type that was never offered from one that was refused.
bool RecordingCallback(const D3DCAPS9* caps, VertexProcessingType type, D3DFORMAT format) {
    EXPECT_NE(caps, nullptr);
    EXPECT_NE(format, D3DFMT_UNKNOWN);
    callbackCalls.push_back(type);
    return std::find(accepted.begin(), accepted.end(), type) != accepted.end();
}

// Types are offered from the fastest to plain software. The pure and mixed types count only along
// with hardware transform and lighting: the case without it sets both flags and is still asked
// about software alone.
TEST(DisplayEnumeration, VertexProcessingListsPerCapsAndCallback) {
    const std::vector<VertexProcessingType> everything = {SOFTWARE_VP, MIXED_VP, HARDWARE_VP,
                                                          PURE_HARDWARE_VP};
    struct Case {
        const char* name;
        bool hardwareTnL, pure, allowMixed;
        std::vector<VertexProcessingType> accepted;
        std::vector<VertexProcessingType> asked;    // per combination
        std::vector<VertexProcessingType> expected; // empty: combination dropped
    };
    const Case cases[] = {
        {"pure device",
         true,
         true,
         false,
         everything,
         {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP},
         {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}},
        {"pure device with mixed",
         true,
         true,
         true,
         everything,
         {PURE_HARDWARE_VP, HARDWARE_VP, MIXED_VP, SOFTWARE_VP},
         {PURE_HARDWARE_VP, HARDWARE_VP, MIXED_VP, SOFTWARE_VP}},
        {"hardware, not pure",
         true,
         false,
         false,
         everything,
         {HARDWARE_VP, SOFTWARE_VP},
         {HARDWARE_VP, SOFTWARE_VP}},
        {"no hardware TnL", false, true, true, everything, {SOFTWARE_VP}, {SOFTWARE_VP}},
        {"callback rejects hardware",
         true,
         true,
         false,
         {SOFTWARE_VP},
         {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP},
         {SOFTWARE_VP}},
        {"callback rejects software on a software-only device",
         false,
         false,
         false,
         {HARDWARE_VP},
         {SOFTWARE_VP},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Enumerated e;
        FakeAdapter adapter = PlainAdapter();
        adapter.kinds[0] = FakeKind(D3DDEVTYPE_HAL, {{D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8}});
        // The final 0 means no present interval bits, which leaves only the default interval and
        // does not affect this test.
        adapter.kinds[0].caps = FakeCaps(D3DDEVTYPE_HAL, c.hardwareTnL, c.pure, 0);
        // One format pair, windowed only, yields a single combination. The callback is therefore
        // asked once per type and its calls can be compared directly with the expected list.
        adapter.kinds[0].deviceType = [](D3DFORMAT a, D3DFORMAT b, bool windowed) {
            return a == D3DFMT_X8R8G8B8 && b == D3DFMT_X8R8G8B8 && windowed;
        };
        e.runtime.adapters = {adapter};
        e.enumeration.allowMixedVertexProcessing = c.allowMixed;
        e.enumeration.acceptDevice = RecordingCallback;
        accepted = c.accepted;
        callbackCalls.clear();
        ASSERT_EQ(e.Populate(), S_OK);
        EXPECT_EQ(callbackCalls, c.asked);
        // A combination left without any vertex processing type is dropped. It was the only one,
        // so its device kind goes with it and then the adapter.
        if (c.expected.empty()) {
            EXPECT_EQ(e.enumeration.AdapterCount(), 0u);
        } else {
            ASSERT_EQ(e.enumeration.AdapterCount(), 1u);
            EXPECT_EQ(Values<VertexProcessingType>(e.Combination(0, 0, 0)->vertexProcessingTypes),
                      c.expected);
        }
    }
}

// The callback is left unset, which must act like one that accepts each type. The caps allow mixed
// processing as well, but it is missing from the result because it has to be switched on
// separately.
TEST(DisplayEnumeration, NoCallbackAcceptsEverything) {
    Enumerated e;
    FakeAdapter adapter = PlainAdapter();
    adapter.kinds[0].caps = FakeCaps(D3DDEVTYPE_HAL, true, true, 0);
    e.runtime.adapters = {adapter};
    ASSERT_EQ(e.Populate(), S_OK);
    EXPECT_EQ(Values<VertexProcessingType>(e.Combination(0, 0, 0)->vertexProcessingTypes),
              (std::vector<VertexProcessingType>{PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}));
}

// needDepthBuffer keeps its default of false, so a device with no depth format at all still gets
// its four combinations. The lists are created but empty, so callers can ask for their size
// without a null check.
TEST(DisplayEnumeration, WithoutDepthBufferTheDepthAndConflictListsStayEmpty) {
    Enumerated e;
    FakeAdapter adapter = PlainAdapter();
    adapter.kinds[0].depthFormats.clear(); // would drop everything if depth were needed
    e.runtime.adapters = {adapter};
    ASSERT_EQ(e.Populate(), S_OK);
    const GrowableArray* combinations = e.Kind(0, 0)->combinations;
    ASSERT_EQ(combinations->Size(), 4u);
    for (UINT i = 0; i < combinations->Size(); i++) {
        const DeviceCombination* c = PointerAt<DeviceCombination>(combinations, i);
        EXPECT_EQ(c->depthStencilFormats->Size(), 0u);
        EXPECT_EQ(c->conflicts->Size(), 0u);
    }
}

// The minimums apply together and the fixed candidate order survives the filter. With 16 depth
// bits and 1 stencil bit, D15S1 has the stencil but fails on depth and D16 has the depth but no
// stencil, which leaves D24S8 and D24X4S4.
TEST(DisplayEnumeration, DepthFormatsInOrderFilteredByBitsAndMatch) {
    struct Case {
        const char* name;
        UINT minDepthBits, minStencilBits;
        std::vector<D3DFORMAT> expected;
    };
    const Case cases[] = {
        {"defaults",
         15,
         0,
         {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}},
        {"24 depth bits", 24, 0, {D3DFMT_D24X8, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D32}},
        {"4 stencil bits", 15, 4, {D3DFMT_D24S8, D3DFMT_D24X4S4}},
        {"16 depth bits, 1 stencil bit", 16, 1, {D3DFMT_D24S8, D3DFMT_D24X4S4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Enumerated e;
        FakeAdapter adapter = PlainAdapter();
        // Scripted in reverse; D16_LOCKABLE has no depth bits by the rules.
        adapter.kinds[0].depthFormats = {D3DFMT_D32,         D3DFMT_D24X4S4, D3DFMT_D24S8,
                                         D3DFMT_D24X8,       D3DFMT_D15S1,   D3DFMT_D16,
                                         D3DFMT_D16_LOCKABLE};
        e.runtime.adapters = {adapter};
        e.enumeration.needDepthBuffer = true;
        e.enumeration.minDepthBits = c.minDepthBits;
        e.enumeration.minStencilBits = c.minStencilBits;
        ASSERT_EQ(e.Populate(), S_OK);
        EXPECT_EQ(Values<D3DFORMAT>(e.Combination(0, 0, 0)->depthStencilFormats), c.expected);
    }
}

// The device supports the depth formats as such, but none of them matches an X8R8G8B8 back buffer.
// Of the four combinations the two with A8R8G8B8 remain, fullscreen and windowed.
TEST(DisplayEnumeration, CombinationWithoutMatchingDepthFormatIsDropped) {
    Enumerated e;
    FakeAdapter adapter = PlainAdapter();
    // Depth works only with 32-bit back buffers carrying alpha.
    adapter.kinds[0].depthMatch = [](D3DFORMAT, D3DFORMAT backBuffer, D3DFORMAT) {
        return backBuffer == D3DFMT_A8R8G8B8;
    };
    e.runtime.adapters = {adapter};
    e.enumeration.needDepthBuffer = true;
    ASSERT_EQ(e.Populate(), S_OK);
    const GrowableArray* combinations = e.Kind(0, 0)->combinations;
    ASSERT_EQ(combinations->Size(), 2u);
    for (UINT i = 0; i < combinations->Size(); i++) {
        EXPECT_EQ(PointerAt<DeviceCombination>(combinations, i)->backBufferFormat, D3DFMT_A8R8G8B8);
    }
}

// A type that works for the back buffer but not for some depth format stays in the list. The bad
// pairing is recorded as a conflict instead, so the type can still be used with another depth
// format.
TEST(DisplayEnumeration, MultisampleTypesWithQualityCountsAndConflicts) {
    Enumerated e;
    FakeAdapter adapter = PlainAdapter();
    adapter.kinds[0].depthFormats = {D3DFMT_D16, D3DFMT_D24S8};
    // The result is the number of quality levels, or a negative value when the surface cannot use
    // the type.
    adapter.kinds[0].multisample = [](D3DFORMAT surface, bool, D3DMULTISAMPLE_TYPE type) {
        if (type == D3DMULTISAMPLE_NONE) {
            return 1;
        }
        if (type == D3DMULTISAMPLE_NONMASKABLE) {
            return 3;
        }
        if (type == D3DMULTISAMPLE_4_SAMPLES) {
            return surface == D3DFMT_D16 ? -1 : 2; // D16 cannot do 4 samples
        }
        return -1;
    };
    e.runtime.adapters = {adapter};
    e.enumeration.needDepthBuffer = true;
    ASSERT_EQ(e.Populate(), S_OK);
    const DeviceCombination* c = e.Combination(0, 0, 0);
    EXPECT_EQ(Values<D3DMULTISAMPLE_TYPE>(c->multisampleTypes),
              (std::vector<D3DMULTISAMPLE_TYPE>{D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_NONMASKABLE,
                                                D3DMULTISAMPLE_4_SAMPLES}));
    // Runs parallel to the type list: entry i is the number of quality levels of type i, so the
    // two must be filled in step.
    EXPECT_EQ(Values<DWORD>(c->multisampleQualityCounts), (std::vector<DWORD>{1, 3, 2}));
    const auto conflicts = Values<DepthMultisampleConflict>(c->conflicts);
    // Two depth formats with three types make six pairs. Only D16 with 4 samples is refused, so
    // there is one conflict and none for D24S8.
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].depthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(conflicts[0].multisampleType, D3DMULTISAMPLE_4_SAMPLES);
}

// A8R8G8B8 is refused for each type, even for no multisampling, so its two combinations have
// nothing to offer. A depth buffer is not asked for, so the scripted function decides on back
// buffers alone.
TEST(DisplayEnumeration, CombinationWithoutMultisampleTypeIsDropped) {
    Enumerated e;
    FakeAdapter adapter = PlainAdapter();
    adapter.kinds[0].multisample = [](D3DFORMAT surface, bool, D3DMULTISAMPLE_TYPE) {
        return surface == D3DFMT_X8R8G8B8 ? 1 : -1;
    };
    e.runtime.adapters = {adapter};
    ASSERT_EQ(e.Populate(), S_OK);
    const GrowableArray* combinations = e.Kind(0, 0)->combinations;
    ASSERT_EQ(combinations->Size(), 2u);
    EXPECT_EQ(PointerAt<DeviceCombination>(combinations, 0)->backBufferFormat, D3DFMT_X8R8G8B8);
}

// Fails the n-th block allocation of any list.
int allocationsLeft = 0;
// True lets the allocation go ahead. The counter is tested before it drops, so a start value of 3
// allows three allocations and refuses the fourth. It then stays below zero, and all later ones
// are refused too.
bool FailAfter(size_t) {
    return allocationsLeft-- > 0;
}

TEST(DisplayEnumeration, AllocationFailureAnywhereGivesOutOfMemoryWithoutLeaks) {
    // Two adapters with depth and multisampling: every list kind is built.
    FakeAdapter adapter = PlainAdapter();
    // D16 refuses each type except no multisampling, which makes sure that the conflict lists
    // receive entries and allocate as well.
    adapter.kinds[0].multisample = [](D3DFORMAT surface, bool, D3DMULTISAMPLE_TYPE type) {
        return type == D3DMULTISAMPLE_NONE ? 1 : (surface == D3DFMT_D16 ? -1 : 2);
    };
    int failures = 0;
    // Each round lets one more allocation succeed than the last, so the failure moves step by step
    // through the whole build. The enumeration is new each time and its destructor has to cope
    // with a tree that is only partly built.
    for (int n = 0; n < 400; n++) {
        Enumerated e;
        e.runtime.adapters = {adapter, adapter};
        e.enumeration.needDepthBuffer = true;
        allocationsLeft = n;
        // The hook is active for Populate alone. It is removed before the result is looked at, so
        // no way out of the loop leaves it installed for other tests.
        SetGrowableArrayAllocationHookForTesting(FailAfter);
        const HRESULT hr = e.Populate();
        SetGrowableArrayAllocationHookForTesting(nullptr);
        if (hr == S_OK) {
            EXPECT_EQ(e.enumeration.AdapterCount(), 2u);
            break; // every later n succeeds as well
        }
        EXPECT_EQ(hr, E_OUTOFMEMORY) << n;
        failures++;
    }
    // A hook that was never consulted would let the very first round succeed and leave the count
    // at 0.
    EXPECT_GT(failures, 10); // the hook really reached the lists
}

} // namespace
