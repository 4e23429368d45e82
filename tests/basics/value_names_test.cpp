// Names of Direct3D values.
#include "display/value_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The unknown text is the same with and without the prefix, so the bare form cannot be made by
// always cutting seven characters: that would turn "Unknown format" into " format".
TEST(ValueNamesTest, FormatNameWithAndWithoutPrefix) {
    struct Case {
        D3DFORMAT format;
        const char* full;
        const char* bare;
    } cases[] = {
        {D3DFMT_X8R8G8B8, "D3DFMT_X8R8G8B8", "X8R8G8B8"},
        {D3DFMT_D24S8, "D3DFMT_D24S8", "D24S8"},
        {D3DFMT_UNKNOWN, "D3DFMT_UNKNOWN", "UNKNOWN"},
        {D3DFMT_A16B16G16R16F, "D3DFMT_A16B16G16R16F", "A16B16G16R16F"},
        {D3DFMT_CxV8U8, "D3DFMT_CxV8U8", "CxV8U8"},
        {D3DFMT_MULTI2_ARGB8, "D3DFMT_MULTI2_ARGB8", "MULTI2_ARGB8"},
        {(D3DFORMAT)MAKEFOURCC('D', 'X', 'T', '3'), "D3DFMT_DXT3", "DXT3"},
        {D3DFMT_L16, "D3DFMT_L16", "L16"},
        {D3DFMT_INDEX32, "D3DFMT_INDEX32", "INDEX32"},
        // Formats outside the named set, newer ones among them.
        {D3DFMT_D32F_LOCKABLE, "Unknown format", "Unknown format"},
        {D3DFMT_D24FS8, "Unknown format", "Unknown format"},
        {D3DFMT_R8G8_B8G8, "Unknown format", "Unknown format"},
        {(D3DFORMAT)19, "Unknown format", "Unknown format"},
        {(D3DFORMAT)118, "Unknown format", "Unknown format"},
    };
    // Both forms are checked for each value, and the numeric format is printed on failure because
    // the returned text alone may not tell which row failed.
    for (const Case& c : cases) {
        EXPECT_STREQ(FormatName(c.format, true), c.full) << c.format;
        EXPECT_STREQ(FormatName(c.format, false), c.bare) << c.format;
    }
}

TEST(ValueNamesTest, FormatRangesAreNamed) {
    // Every value of the two contiguous ranges has a name, and the bare name
    // is the full name after its prefix.
    for (DWORD value : {20u, 21u, 22u, 23u, 24u,  25u,  26u,  27u,  28u,  29u,  30u,  31u, 32u,
                        33u, 34u, 35u, 36u, 110u, 111u, 112u, 113u, 114u, 115u, 116u, 117u}) {
        std::string full = FormatName((D3DFORMAT)value, true);
        // rfind with position 0 looks only at the start of the string, so it tests for the prefix.
        // It is an ASSERT because the next line cuts those seven characters off and means nothing
        // without them.
        ASSERT_EQ(full.rfind("D3DFMT_", 0), 0u) << value;
        EXPECT_EQ(std::string(FormatName((D3DFORMAT)value, false)), full.substr(7)) << value;
    }
}

TEST(ValueNamesTest, DeviceTypeNames) {
    EXPECT_STREQ(DeviceTypeName(D3DDEVTYPE_HAL), "D3DDEVTYPE_HAL");
    EXPECT_STREQ(DeviceTypeName(D3DDEVTYPE_REF), "D3DDEVTYPE_REF");
    EXPECT_STREQ(DeviceTypeName(D3DDEVTYPE_SW), "D3DDEVTYPE_SW");
    // 0 lies below the first device type, and the null reference device is a valid Direct3D value
    // that still has no name here.
    EXPECT_STREQ(DeviceTypeName((D3DDEVTYPE)0), "Unknown devType");
    EXPECT_STREQ(DeviceTypeName(D3DDEVTYPE_NULLREF), "Unknown devType");
}

TEST(ValueNamesTest, MultisampleTypeNames) {
    EXPECT_STREQ(MultisampleTypeName(D3DMULTISAMPLE_NONE), "D3DMULTISAMPLE_NONE");
    EXPECT_STREQ(MultisampleTypeName(D3DMULTISAMPLE_NONMASKABLE), "D3DMULTISAMPLE_NONMASKABLE");
    // The sample count is the enum value itself, so the expected name can be built from it: 2
    // gives D3DMULTISAMPLE_2_SAMPLES. NONE and NONMASKABLE take the values 0 and 1 before the
    // loop's range.
    for (int samples = 2; samples <= 16; samples++)
        EXPECT_EQ(std::string(MultisampleTypeName((D3DMULTISAMPLE_TYPE)samples)),
                  "D3DMULTISAMPLE_" + std::to_string(samples) + "_SAMPLES");
    EXPECT_STREQ(MultisampleTypeName((D3DMULTISAMPLE_TYPE)17), "Unknown Multisample Type");
    // All bits set is -1 when read as signed, so a lookup that checked only the upper bound in
    // signed arithmetic would let it through.
    EXPECT_STREQ(MultisampleTypeName((D3DMULTISAMPLE_TYPE)0xFFFFFFFFu), "Unknown Multisample Type");
}

TEST(ValueNamesTest, VertexProcessingTypeNames) {
    // The position in the array is the value looked up, so the order of these names matters; 4 is
    // the first value past the end.
    const char* expected[] = {"SOFTWARE_VP", "MIXED_VP", "HARDWARE_VP", "PURE_HARDWARE_VP"};
    for (UINT value = 0; value < 4; value++)
        EXPECT_STREQ(VertexProcessingTypeName(value), expected[value]);
    EXPECT_STREQ(VertexProcessingTypeName(4), "Unknown VertexProcessingType");
}

// The intervals are single bits, so the names do not follow the numbers: THREE is 4 and FOUR is 8.
// The value 3 is ONE and TWO together and has no name.
TEST(ValueNamesTest, PresentIntervalNames) {
    struct Case {
        UINT value;
        const char* text;
    } cases[] = {
        {0, "D3DPRESENT_INTERVAL_DEFAULT"}, {1, "D3DPRESENT_INTERVAL_ONE"},
        {2, "D3DPRESENT_INTERVAL_TWO"},     {4, "D3DPRESENT_INTERVAL_THREE"},
        {8, "D3DPRESENT_INTERVAL_FOUR"},    {0x80000000u, "D3DPRESENT_INTERVAL_IMMEDIATE"},
        {3, "Unknown PresentInterval"}, // not a single interval value
        {16, "Unknown PresentInterval"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(PresentIntervalName(c.value), c.text) << c.value;
}

} // namespace
