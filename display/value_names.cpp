// Direct3D value names (see value_names.h).
#include "display/value_names.h"

#include <cstring>

namespace {

// Turns Direct3D values into constant texts. Device types, vertex processing and present intervals
// go through switches, multisample types index an array directly, and formats are looked up by a
// linear search of kFormats, whose rows pair a value with its name. A value that is not known
// gives a fallback text and not null, so a caller can print the result without a check.
struct FormatText {
    D3DFORMAT format;
    const char* text;
};

// The # operator takes the argument as it is spelled, so the text of a row cannot drift from its
// enumerator. The macro is undefined again after the table.
#define RB_FORMAT(name)                                                                            \
    { name, #name }
const FormatText kFormats[] = {
    RB_FORMAT(D3DFMT_UNKNOWN),
    // Colour formats, values 20 to 36.
    RB_FORMAT(D3DFMT_R8G8B8),
    RB_FORMAT(D3DFMT_A8R8G8B8),
    RB_FORMAT(D3DFMT_X8R8G8B8),
    RB_FORMAT(D3DFMT_R5G6B5),
    RB_FORMAT(D3DFMT_X1R5G5B5),
    RB_FORMAT(D3DFMT_A1R5G5B5),
    RB_FORMAT(D3DFMT_A4R4G4B4),
    RB_FORMAT(D3DFMT_R3G3B2),
    RB_FORMAT(D3DFMT_A8),
    RB_FORMAT(D3DFMT_A8R3G3B2),
    RB_FORMAT(D3DFMT_X4R4G4B4),
    RB_FORMAT(D3DFMT_A2B10G10R10),
    RB_FORMAT(D3DFMT_A8B8G8R8),
    RB_FORMAT(D3DFMT_X8B8G8R8),
    RB_FORMAT(D3DFMT_G16R16),
    RB_FORMAT(D3DFMT_A2R10G10B10),
    RB_FORMAT(D3DFMT_A16B16G16R16),
    // Palettised, luminance and bump-map formats.
    RB_FORMAT(D3DFMT_A8P8),
    RB_FORMAT(D3DFMT_P8),
    RB_FORMAT(D3DFMT_L8),
    RB_FORMAT(D3DFMT_A8L8),
    RB_FORMAT(D3DFMT_A4L4),
    RB_FORMAT(D3DFMT_V8U8),
    RB_FORMAT(D3DFMT_L6V5U5),
    RB_FORMAT(D3DFMT_X8L8V8U8),
    RB_FORMAT(D3DFMT_Q8W8V8U8),
    RB_FORMAT(D3DFMT_V16U16),
    RB_FORMAT(D3DFMT_A2W10V10U10),
    // Depth-stencil formats.
    RB_FORMAT(D3DFMT_D16_LOCKABLE),
    RB_FORMAT(D3DFMT_D32),
    RB_FORMAT(D3DFMT_D15S1),
    RB_FORMAT(D3DFMT_D24S8),
    RB_FORMAT(D3DFMT_D24X8),
    RB_FORMAT(D3DFMT_D24X4S4),
    RB_FORMAT(D3DFMT_D16),
    RB_FORMAT(D3DFMT_L16),
    // Buffer formats.
    RB_FORMAT(D3DFMT_VERTEXDATA),
    RB_FORMAT(D3DFMT_INDEX16),
    RB_FORMAT(D3DFMT_INDEX32),
    // Wide and floating-point formats, values 110 to 117.
    RB_FORMAT(D3DFMT_Q16W16V16U16),
    RB_FORMAT(D3DFMT_R16F),
    RB_FORMAT(D3DFMT_G16R16F),
    RB_FORMAT(D3DFMT_A16B16G16R16F),
    RB_FORMAT(D3DFMT_R32F),
    RB_FORMAT(D3DFMT_G32R32F),
    RB_FORMAT(D3DFMT_A32B32G32R32F),
    RB_FORMAT(D3DFMT_CxV8U8),
    // Four-character-code formats.
    RB_FORMAT(D3DFMT_MULTI2_ARGB8),
    RB_FORMAT(D3DFMT_DXT1),
    RB_FORMAT(D3DFMT_DXT2),
    RB_FORMAT(D3DFMT_DXT3),
    RB_FORMAT(D3DFMT_DXT4),
    RB_FORMAT(D3DFMT_DXT5),
    RB_FORMAT(D3DFMT_YUY2),
    RB_FORMAT(D3DFMT_UYVY),
};
#undef RB_FORMAT
// Adding or dropping a row breaks the build until this number is changed too; the count is also
// stated in the header.
static_assert(sizeof(kFormats) / sizeof(kFormats[0]) == 56);

const char kFormatPrefix[] = "D3DFMT_";

} // namespace

const char* DeviceTypeName(D3DDEVTYPE deviceType) {
    switch (deviceType) {
    case D3DDEVTYPE_HAL:
        return "D3DDEVTYPE_HAL";
    case D3DDEVTYPE_REF:
        return "D3DDEVTYPE_REF";
    case D3DDEVTYPE_SW:
        return "D3DDEVTYPE_SW";
    default:
        return "Unknown devType";
    }
}

const char* MultisampleTypeName(D3DMULTISAMPLE_TYPE multisampleType) {
    // The position in the array is the enumerator's value: NONE is 0, NONMASKABLE is 1, and from 2
    // to 16 the index equals the sample count. The entries must therefore keep this order without
    // gaps.
    static const char* const kNames[] = {
        "D3DMULTISAMPLE_NONE",       "D3DMULTISAMPLE_NONMASKABLE", "D3DMULTISAMPLE_2_SAMPLES",
        "D3DMULTISAMPLE_3_SAMPLES",  "D3DMULTISAMPLE_4_SAMPLES",   "D3DMULTISAMPLE_5_SAMPLES",
        "D3DMULTISAMPLE_6_SAMPLES",  "D3DMULTISAMPLE_7_SAMPLES",   "D3DMULTISAMPLE_8_SAMPLES",
        "D3DMULTISAMPLE_9_SAMPLES",  "D3DMULTISAMPLE_10_SAMPLES",  "D3DMULTISAMPLE_11_SAMPLES",
        "D3DMULTISAMPLE_12_SAMPLES", "D3DMULTISAMPLE_13_SAMPLES",  "D3DMULTISAMPLE_14_SAMPLES",
        "D3DMULTISAMPLE_15_SAMPLES", "D3DMULTISAMPLE_16_SAMPLES",
    };
    // As an unsigned value a negative input becomes very large, so the single upper bound covers
    // both ends. With 17 names, 16 is the last valid index and 17 gives the fallback.
    DWORD value = (DWORD)multisampleType;
    return value < sizeof(kNames) / sizeof(kNames[0]) ? kNames[value] : "Unknown Multisample Type";
}

const char* VertexProcessingTypeName(UINT vertexProcessingType) {
    // The cases are bare numbers, so nothing here makes the compiler notice if
    // VertexProcessingType is renumbered; the two must be changed together.
    switch (vertexProcessingType) {
    case 0:
        return "SOFTWARE_VP";
    case 1:
        return "MIXED_VP";
    case 2:
        return "HARDWARE_VP";
    case 3:
        return "PURE_HARDWARE_VP";
    default:
        return "Unknown VertexProcessingType";
    }
}

const char* PresentIntervalName(UINT presentInterval) {
    // The interval values other than DEFAULT, which is 0, are single bits and are compared whole,
    // so a mask such as ONE | TWO gives the fallback. The casts bring the labels to the unsigned
    // type of the argument, which matters for IMMEDIATE because it uses the top bit.
    switch (presentInterval) {
    case (UINT)D3DPRESENT_INTERVAL_DEFAULT:
        return "D3DPRESENT_INTERVAL_DEFAULT";
    case (UINT)D3DPRESENT_INTERVAL_ONE:
        return "D3DPRESENT_INTERVAL_ONE";
    case (UINT)D3DPRESENT_INTERVAL_TWO:
        return "D3DPRESENT_INTERVAL_TWO";
    case (UINT)D3DPRESENT_INTERVAL_THREE:
        return "D3DPRESENT_INTERVAL_THREE";
    case (UINT)D3DPRESENT_INTERVAL_FOUR:
        return "D3DPRESENT_INTERVAL_FOUR";
    case (UINT)D3DPRESENT_INTERVAL_IMMEDIATE:
        return "D3DPRESENT_INTERVAL_IMMEDIATE";
    default:
        return "Unknown PresentInterval";
    }
}

const char* FormatName(D3DFORMAT format, bool withPrefix) {
    const char* text = "Unknown format";
    for (const FormatText& known : kFormats) {
        if (known.format == format) {
            text = known.text;
            break;
        }
    }
    // The fallback text does not contain the prefix and so is returned whole. For a table entry,
    // sizeof counts the terminator, so 8 - 1 = 7 characters are skipped and "D3DFMT_X8R8G8B8"
    // becomes "X8R8G8B8". The result points into the same constant, so nothing is copied; skipping
    // from the start is right only because each name in the table begins with the prefix.
    if (!withPrefix && std::strstr(text, kFormatPrefix) != nullptr)
        return text + (sizeof(kFormatPrefix) - 1);
    return text;
}
