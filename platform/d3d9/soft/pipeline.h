// The software pipeline: how the device turns a draw into pixels.
//
// The device (platform/d3d9/device*.cpp) checks each call and describes the
// draw with plain views of memory: vertex elements, index data, colour and
// depth targets, textures, and the pipeline state. This layer knows nothing
// of interfaces or reference counts.
//
// Stages, each in its own file:
//   vertex_stage.cpp   fetch vertex elements; fixed-function transform and
//                      lighting, or a vertex program through the interpreter
//   clipper.cpp        clipping against 0 <= z <= w and the guard band
//   rasterizer.cpp     triangle set-up, the top-left fill rule, 2x2 quads with
//                      coverage masks, perspective-correct attributes
//   pixel_stage.cpp    fixed-function texture stages, or a pixel program
//   sampler.cpp        texture sampling: filters, mipmaps, addressing
//   output_merger.cpp  alpha, stencil and depth tests, blending, write masks
//   clear.cpp          clears and fills of rectangles
//
// The draw (pipeline.cpp) finds the distinct vertices, runs the vertex
// stage on them, sets up the raster and then tries its paths in a fixed
// order, the general path last (draw_paths.h). Each path gives the general
// path's bytes:
//   vertex_dedupe.cpp  each distinct vertex once, or an earlier draw's
//                      result for the same index data
//   coverage_paths.cpp draws of one packed colour marked in a coverage mask,
//                      from the processed vertices (cover_draw.cpp) or from
//                      the assembled triangles
//   primitive_assembly.cpp the viewport transform, clipping, the corners of
//                      each triangle
//   axis_aligned_*.cpp screen-aligned textured rectangles (previews, sprites,
//                      glyphs) by spans, instead of the quad rasteriser:
//                      the draw, filtered texel rows, span shading
//   general_path.cpp   the quad rasteriser through the pixel stage and the
//                      output merger
//   band_workers.cpp   large draws in interleaved bands of rows on worker
//                      threads; bands never share a pixel
//   invariant_pixels.cpp a pixel program that reads no input, run once
// And beside them:
//   pipeline_stats.cpp optional time counters for the bench
//   draw_path_counts.cpp which path each draw took (for tests)
//   fast_paths.cpp     the switch for the direct paths (tests compare both)
//   simd.h, lanes8.h   four-lane vectors for the per-quad arithmetic, eight-
//                      lane (AVX2) vectors for the axis-aligned path
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/device_limits.h"
#include "platform/d3d9/pipeline_state.h"
#include "platform/shader/program.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace rb::d3d9::soft {

struct SurfaceView {
    uint8_t* bits = nullptr; // null: nothing bound
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // The write stamp of each row (null: not kept): a row that still has the
    // stamp of a draw holds what that draw left in it.
    const uint64_t* rowStamps = nullptr;
};

inline constexpr uint32_t kMaxMipLevels = 16;

struct TextureView {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t levelCount = 0; // 0: no texture bound
    uint32_t firstLevel = 0; // most detailed level sampling may use
    struct Level {
        const uint8_t* bits = nullptr;
        uint32_t pitch = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        // The write stamp of each texel row (SurfaceView), or null.
        const uint64_t* rowStamps = nullptr;
    } levels[kMaxMipLevels];
};

struct VertexElementView {
    const uint8_t* data = nullptr; // the stream's bytes from its offset on
    size_t size = 0;               // bytes readable from data
    uint32_t stride = 0;
    uint32_t offset = 0; // of the element within a vertex
    uint8_t type = 0;    // D3DDECLTYPE
    uint8_t usage = 0;   // D3DDECLUSAGE
    uint8_t usageIndex = 0;
};

struct DrawCall {
    D3DPRIMITIVETYPE primitiveType = D3DPT_TRIANGLELIST;
    uint32_t primitiveCount = 0;
    // Index data (indexSize 2 or 4), or none (indexSize 0): vertices then run
    // from firstVertex.
    const uint8_t* indices = nullptr;
    uint32_t indexSize = 0;
    size_t indexCount = 0; // indices readable from `indices`
    int64_t baseVertex = 0;
    uint32_t firstVertex = 0;

    VertexElementView elements[MAXD3DDECLLENGTH];
    uint32_t elementCount = 0;

    const PipelineState* state = nullptr;
    const shader::Program* vertexProgram = nullptr; // null: fixed function
    const shader::Program* pixelProgram = nullptr;  // null: fixed function

    SurfaceView colorTargets[kMaxRenderTargets];
    SurfaceView depthTarget;
    TextureView textures[kSamplerSlots];

    // Whether the caller wants the tight bounds of the pixels the draw may
    // write (which costs a pass over the triangles), or the clip rectangle
    // will do.
    bool boundsWanted = false;
    // The stamp the caller marks the rows the draw may write with
    // afterwards (0: none), so that the draw can tell them on a later draw.
    uint64_t writeStamp = 0;
};

// Fills `rect` (clipped to the surface) of a colour surface with `color`.
void FillColor(const SurfaceView& target, const RECT& rect, const float color[4]);
// Fills `rect` of a depth-stencil surface; either part may be skipped.
void FillDepthStencil(const SurfaceView& target, const RECT& rect, bool depth, float z,
                      bool stencil, uint32_t stencilValue);
// Copies `srcRect` of one surface onto `dstRect` of another, converting
// formats and scaling with point or linear filtering.
void StretchCopy(const SurfaceView& src, const RECT& srcRect, const SurfaceView& dst,
                 const RECT& dstRect, bool linear);

class Pipeline {
public:
    Pipeline();
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // Draws triangles (lists, strips, fans). Triangles with non-finite or
    // unrepresentable positions are dropped. Returns a rectangle that holds
    // every pixel the draw may have written (colour, depth or stencil), or
    // an empty one when it wrote none: the bounds of its triangles within
    // the clip rectangle when the call asks for them, else the clip
    // rectangle itself.
    RECT Draw(const DrawCall& call);

private:
    struct Impl; // the draw loop's scratch memory and workers (pipeline.cpp)
    std::unique_ptr<Impl> impl_;
};

} // namespace rb::d3d9::soft
