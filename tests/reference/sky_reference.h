// The reference the bake is measured against: cosine-weighted sky
// visibility by ray casting on Embree.
//
// For a surface point p with unit normal n it computes
//
//     V = 1/pi * integral over the hemisphere around n of
//                cos(theta) * [the ray from p along that direction leaves the model]
//
// the quantity the bake writes to its radiance map. Each texel casts `rays`
// rays (4,096 by default), cosine-distributed from a Hammersley set with a
// per-texel rotation (sample_set.h), from p + eps * n, tnear 0, with eps =
// 1e-7 times the diagonal of the model's bounding box plus 2e-6 times |p|:
// above the rounding of p and of the faces through it (a few units in the
// last place of the coordinates), below any gap the scenes hold (a point
// 1.5e-4 under a leaning face must stay under it). Triangles are
// double-sided: any hit occludes, so a ray also stops at a face seen from
// behind. The normal is normalised here; p and n come from the bake's own
// captured maps, so the reference sees the same texel centres and
// interpolated normals as the gather.
//
// Noise of the default 4,096 rays, measured against 65,536 rays of the same
// set over every covered texel of each accuracy scene's bake: RMS 0.0005 to
// 0.0007 and worst texel 0.003 on the generated scenes, RMS 0.0010 and worst
// texel 0.007 on the gazebo (either size); no bias (mean under 0.0001). That
// is far below the accuracy asked of the bake (RMS 0.012). 4,096 rays take
// 0.5 to 3 s for a whole map on 15 cores in a release build.
//
// Results do not depend on the number of threads: each texel's value is a
// function of its own p, n and index only.
#pragma once

#include "app/bake/map_images.h"
#include "tests/reference/scene_geometry.h"
#include "tests/reference/texel_map.h"

#include <string>

struct RTCDeviceTy;
struct RTCSceneTy;

class SkyReference {
public:
    static constexpr int kDefaultRays = 4096;

    static constexpr double kEpsilonFactor = 1e-7;
    static constexpr double kRelativeOffset = 2e-6;

    // Builds the ray-casting structure over every triangle of `geometry`.
    // Rays start `epsilonFactor` times the model's diagonal plus
    // kRelativeOffset times the point's distance from the origin off the
    // surface.
    // Check Ok() before use; Error() says what failed.
    explicit SkyReference(const SceneGeometry& geometry, double epsilonFactor = kEpsilonFactor);
    ~SkyReference();
    SkyReference(const SkyReference&) = delete;
    SkyReference& operator=(const SkyReference&) = delete;

    bool Ok() const { return scene != nullptr; }
    const std::string& Error() const { return error; }
    double Epsilon() const { return epsilon; }

    // V at one point; `texel` picks the rotation of the sample set. `normal`
    // need not be of unit length, but must not be zero.
    double Visibility(const float position[3], const float normal[3], uint32_t texel,
                      int rays = kDefaultRays) const;

    // V at every covered texel of a capture (texel_map.h), NaN elsewhere.
    // `threads` 0 uses every core.
    TexelMap Map(const RgbImageF& position, const RgbImageF& normal, int rays = kDefaultRays,
                 int threads = 0) const;

private:
    RTCDeviceTy* device = nullptr;
    RTCSceneTy* scene = nullptr;
    double epsilon = 0.0;
    std::string error;
};
