// The ray directions of the reference: a Hammersley set of cosine-weighted
// directions, shifted per texel by a Cranley-Patterson rotation.
//
// The Hammersley set (i / N, radical inverse of i in base 2) is stratified
// in both dimensions, so the error of a visibility estimate over N of its
// points falls off much faster than the 1 / sqrt(N) of random directions.
// The rotation adds the same random offset (mod 1) to every point of a
// texel; it comes from a hash of the texel's index, so neighbouring texels
// do not share the same structured error and every run gives the same map.
#pragma once

#include <cmath>
#include <cstdint>

namespace sample_set {

// Base-2 radical inverse of i: its bits mirrored about the binary point.
inline double RadicalInverse2(uint32_t i) {
    i = (i << 16) | (i >> 16);
    i = ((i & 0x00FF00FFu) << 8) | ((i & 0xFF00FF00u) >> 8);
    i = ((i & 0x0F0F0F0Fu) << 4) | ((i & 0xF0F0F0F0u) >> 4);
    i = ((i & 0x33333333u) << 2) | ((i & 0xCCCCCCCCu) >> 2);
    i = ((i & 0x55555555u) << 1) | ((i & 0xAAAAAAAAu) >> 1);
    return i * (1.0 / 4294967296.0);
}

// splitmix64's finaliser: a well-mixed 64-bit hash of `x`.
inline uint64_t Mix64(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

struct Rotation {
    double u, v; // each in [0, 1)
};

inline Rotation TexelRotation(uint32_t texel) {
    const uint64_t h = Mix64(texel);
    return {(double)(h >> 40) / 16777216.0, (double)((h >> 16) & 0xFFFFFF) / 16777216.0};
}

// Point i of the N-point set, rotated, as a cosine-weighted direction around
// +z: (x, y, z) with z = cos(theta) >= 0.
inline void CosineDirection(uint32_t i, uint32_t count, const Rotation& r, double out[3]) {
    double u = (double)i / count + r.u;
    double v = RadicalInverse2(i) + r.v;
    u -= std::floor(u);
    v -= std::floor(v);
    const double radius = std::sqrt(u);
    const double phi = 2.0 * M_PI * v;
    out[0] = radius * std::cos(phi);
    out[1] = radius * std::sin(phi);
    out[2] = std::sqrt(std::fmax(0.0, 1.0 - u));
}

// Two unit vectors t, b that make (t, b, n) orthonormal, for a unit n
// (Duff et al., "Building an Orthonormal Basis, Revisited", 2017).
inline void Basis(const double n[3], double t[3], double b[3]) {
    const double sign = std::copysign(1.0, n[2]);
    const double a = -1.0 / (sign + n[2]);
    const double c = n[0] * n[1] * a;
    t[0] = 1.0 + sign * n[0] * n[0] * a;
    t[1] = sign * c;
    t[2] = -sign * n[0];
    b[0] = c;
    b[1] = sign + n[1] * n[1] * a;
    b[2] = -n[1];
}

} // namespace sample_set
