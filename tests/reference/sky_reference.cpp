// Cosine-weighted sky visibility by ray casting (see sky_reference.h).
#include "tests/reference/sky_reference.h"

#include "tests/reference/sample_set.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Embree reports failures through a callback; the last message is kept for
// the constructor to pass on.
void KeepError(void* user, RTCError, const char* message) {
    *static_cast<std::string*>(user) = message != nullptr ? message : "unknown Embree error";
}

} // namespace

// The member `scene` is assigned only on the last line, so every early return leaves Ok() false.
// Handles made along the way are released on those paths, except the device, which stays for the
// destructor.
SkyReference::SkyReference(const SceneGeometry& geometry, double epsilonFactor) {
    epsilon = epsilonFactor * geometry.BoundingDiagonal();
    if (geometry.TriangleCount() == 0) {
        error = "the model holds no triangle";
        return;
    }
    device = rtcNewDevice(nullptr);
    if (device == nullptr) {
        error = "cannot create the Embree device";
        return;
    }
    // Embree keeps the address of the member `error`, so this object must stay in place while the
    // device lives; the deleted copy operations help to ensure that. Registering before the first
    // buffer is made lets a failed allocation below leave its message.
    rtcSetDeviceErrorFunction(device, KeepError, &error);

    RTCScene built = rtcNewScene(device);
    // Robust traversal: no ray slips between two triangles sharing an edge.
    rtcSetSceneFlags(built, RTC_SCENE_FLAG_ROBUST);
    rtcSetSceneBuildQuality(built, RTC_BUILD_QUALITY_HIGH);
    RTCGeometry mesh = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t vertexCount = geometry.positions.size() / 3;
    auto* vertices = (float*)rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertexCount);
    auto* indices =
        (uint32_t*)rtcSetNewGeometryBuffer(mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                           3 * sizeof(uint32_t), geometry.TriangleCount());
    if (vertices == nullptr || indices == nullptr) {
        rtcReleaseGeometry(mesh);
        rtcReleaseScene(built);
        return;
    }
    std::memcpy(vertices, geometry.positions.data(), geometry.positions.size() * sizeof(float));
    for (size_t i = 0; i < geometry.indices.size(); i++) {
        // Embree is given the indices as they are and would read past the vertex buffer on a bad
        // one. With 4 vertices, 0 to 3 pass and 4 is refused.
        if (geometry.indices[i] >= vertexCount) {
            error = "a triangle names vertex " + std::to_string(geometry.indices[i]) + " of " +
                    std::to_string(vertexCount);
            rtcReleaseGeometry(mesh);
            rtcReleaseScene(built);
            return;
        }
        indices[i] = geometry.indices[i];
    }
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(built, mesh);
    // Attaching gave the scene its own reference to the geometry, so dropping this one does not
    // destroy it.
    rtcReleaseGeometry(mesh);
    rtcCommitScene(built);
    // The commit calls return nothing, so a failed build shows only in the device's error state.
    if (rtcGetDeviceError(device) != RTC_ERROR_NONE) {
        rtcReleaseScene(built);
        return;
    }
    scene = built;
}

SkyReference::~SkyReference() {
    if (scene != nullptr) {
        rtcReleaseScene(scene);
    }
    if (device != nullptr) {
        rtcReleaseDevice(device);
    }
}

// Because the directions already follow the cosine density, the weight cancels and V is simply the
// share of rays that escape: 3072 open out of 4096 gives 0.75. `rays` must be positive and Ok()
// true. The method changes no member, which lets Map() call it from several threads.
double SkyReference::Visibility(const float position[3], const float normal[3], uint32_t texel,
                                int rays) const {
    double n[3] = {normal[0], normal[1], normal[2]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double& c : n) {
        c /= length;
    }
    double t[3], b[3];
    sample_set::Basis(n, t, b);
    const sample_set::Rotation rotation = sample_set::TexelRotation(texel);

    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRay ray;
    // Float spacing grows with the coordinates, hence the part proportional to the distance from
    // the origin. A model of diagonal 5 and a point at distance 100 give 5e-7 + 2e-4 = 2.005e-4.
    const double offset = epsilon + kRelativeOffset * std::sqrt((double)position[0] * position[0] +
                                                                (double)position[1] * position[1] +
                                                                (double)position[2] * position[2]);
    const float origin[3] = {(float)(position[0] + offset * n[0]),
                             (float)(position[1] + offset * n[1]),
                             (float)(position[2] + offset * n[2])};
    int open = 0;
    for (int i = 0; i < rays; i++) {
        double d[3];
        sample_set::CosineDirection((uint32_t)i, (uint32_t)rays, rotation, d);
        // The ray is filled afresh on each pass because a hit overwrites its tfar; a stale value
        // would spoil the next query.
        ray.org_x = origin[0];
        ray.org_y = origin[1];
        ray.org_z = origin[2];
        ray.tnear = 0.0f;
        // The sample's third component runs along the normal and the first two along the tangents
        // t and b.
        ray.dir_x = (float)(d[0] * t[0] + d[1] * b[0] + d[2] * n[0]);
        ray.dir_y = (float)(d[0] * t[1] + d[1] * b[1] + d[2] * n[1]);
        ray.dir_z = (float)(d[0] * t[2] + d[1] * b[2] + d[2] * n[2]);
        ray.time = 0.0f;
        ray.tfar = std::numeric_limits<float>::infinity();
        ray.mask = 0xFFFFFFFFu;
        ray.id = 0;
        ray.flags = 0;
        rtcOccluded1(scene, &context, &ray);
        // An occluded ray comes back with tfar set to -infinity.
        open += ray.tfar >= 0.0f;
    }
    return (double)open / rays;
}

TexelMap SkyReference::Map(const RgbImageF& position, const RgbImageF& normal, int rays,
                           int threads) const {
    TexelMap map(normal.width, normal.height);
    if (threads <= 0) {
        // hardware_concurrency() may return 0 when the count is unknown, so at least one thread is
        // kept.
        threads = (int)std::max(1u, std::thread::hardware_concurrency());
    }
    // Rows are the unit of work, so threads beyond the row count would be idle: 300 asked for on
    // 256 rows become 256.
    threads = std::min(threads, std::max(1, normal.height));
    std::atomic<int> nextRow{0};
    auto work = [&] {
        // The atomic counter hands each row to exactly one thread, and a thread writes only the
        // texels of its own rows, so the map needs no lock. Taking rows one by one also evens out
        // the load when some hold few covered texels.
        for (int row = nextRow++; row < normal.height; row = nextRow++) {
            for (int column = 0; column < normal.width; column++) {
                // The index numbers texels row by row: at width 256, row 2, column 5 is texel 517,
                // whose three floats start at 1551. It also picks the sample rotation, so results
                // depend on it.
                const size_t texel = (size_t)row * normal.width + column;
                if (IsCovered(normal, texel)) {
                    map.values[texel] = (float)Visibility(
                        &position.rgb[texel * 3], &normal.rgb[texel * 3], (uint32_t)texel, rays);
                }
            }
        }
    };
    std::vector<std::thread> pool;
    // Counting starts at 1 because the calling thread does a share of the work itself.
    for (int i = 1; i < threads; i++) {
        pool.emplace_back(work);
    }
    work();
    // The workers hold references to `map`, `nextRow` and the arguments, so all must finish before
    // the function returns.
    for (std::thread& thread : pool) {
        thread.join();
    }
    return map;
}
