// The eight-lane conversions the axis-aligned path's kernels build on,
// against the scalar arithmetic the general path uses, for every byte.

#include "platform/d3d9/soft/lanes8.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using rb::d3d9::soft::F8;
using rb::d3d9::soft::I8;

// Bytes first .. first + 7 to floats through Unorm8x8, and floats back to
// bytes through UnitToByte.
RB_LANES8 void ToUnitAndBack(int first, float units[8], int32_t bytes[8]) {
    const I8 in = {first,     first + 1, first + 2, first + 3,
                   first + 4, first + 5, first + 6, first + 7};
    const F8 unit = rb::d3d9::soft::Unorm8x8(in);
    std::memcpy(units, &unit, sizeof(unit));
    F8 scalar;
    for (int i = 0; i < 8; ++i)
        scalar[i] = static_cast<float>(first + i) / 255.0f;
    const I8 back = rb::d3d9::soft::UnitToByte(scalar);
    std::memcpy(bytes, &back, sizeof(back));
}

TEST(Lanes8, ByteConversionsAreTheDivisionAndItsInverseForEveryByte) {
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2: the eight-lane kernels are not used";
    for (int first = 0; first < 256; first += 8) {
        float units[8];
        int32_t bytes[8];
        ToUnitAndBack(first, units, bytes);
        for (int i = 0; i < 8; ++i) {
            const int v = first + i;
            const float quotient = static_cast<float>(v) / 255.0f;
            EXPECT_EQ(std::memcmp(&units[i], &quotient, sizeof(float)), 0)
                << v << ": " << units[i] << " against " << quotient;
            EXPECT_EQ(bytes[i], v);
        }
    }
}

} // namespace
