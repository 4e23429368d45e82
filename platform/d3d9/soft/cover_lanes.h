// Eight rows of four 32-bit values to four vectors of eight lanes and
// back, for the eight-lane code of coverage draws and clip codes: the
// processor gathers such values one by one (slowly, on some processors,
// in microcode), while a row loaded whole and a transpose cost a few
// shuffles.
#pragma once

#include "platform/d3d9/soft/lanes8.h"

namespace rb::d3d9::soft {

// out[c] lane l = rows[l][c].
RB_LANES8 inline void TransposeRows(const __m128 (&rows)[8], __m256 (&out)[4]) {
    const __m256 r0 = _mm256_insertf128_ps(_mm256_castps128_ps256(rows[0]), rows[4], 1);
    const __m256 r1 = _mm256_insertf128_ps(_mm256_castps128_ps256(rows[1]), rows[5], 1);
    const __m256 r2 = _mm256_insertf128_ps(_mm256_castps128_ps256(rows[2]), rows[6], 1);
    const __m256 r3 = _mm256_insertf128_ps(_mm256_castps128_ps256(rows[3]), rows[7], 1);
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    out[0] = _mm256_shuffle_ps(t0, t2, 0x44);
    out[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    out[2] = _mm256_shuffle_ps(t1, t3, 0x44);
    out[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
}

// The rows of four floats at base + stride * l (in floats), transposed.
RB_LANES8 inline void LoadRows(const float* base, size_t stride, __m256 (&out)[4]) {
    __m128 rows[8];
    for (int l = 0; l < 8; ++l)
        rows[l] = _mm_loadu_ps(base + stride * static_cast<size_t>(l));
    TransposeRows(rows, out);
}

// rows[l] = {in[0] lane l, in[1] lane l, in[2] lane l, in[3] lane l}.
RB_LANES8 inline void StoreRows(const __m256 (&in)[4], float* const (&rows)[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(in[0], in[1]), t1 = _mm256_unpackhi_ps(in[0], in[1]);
    const __m256 t2 = _mm256_unpacklo_ps(in[2], in[3]), t3 = _mm256_unpackhi_ps(in[2], in[3]);
    const __m256 r[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                         _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
    for (int l = 0; l < 4; ++l) {
        _mm_storeu_ps(rows[l], _mm256_castps256_ps128(r[l]));
        _mm_storeu_ps(rows[l + 4], _mm256_extractf128_ps(r[l], 1));
    }
}

} // namespace rb::d3d9::soft
