// Larger models from a small one, for benchmarks of the per-texel cost
// against the triangle count: every triangle split into four at its edges'
// midpoints, `levels` times (4, 16, 64 times the triangles for 1, 2, 3). The
// new triangles lie in their parent's plane, so the model's shape and its
// bake stay the same; only the work per view grows.
#pragma once

#include "platform/d3dx9/xfile/xfile_mesh.h"

#include <string>

// The flattened mesh `mesh` (positions, normals, texture coordinates), split
// `levels` times, as the text of an X file with one material (the mesh's
// first, or a white one). Vertices on a split edge are shared by the
// triangles on both sides; their normals are their ends' normals averaged
// and renormalised, their texture coordinates the ends' averaged.
std::string SubdividedXText(const rb::xfile::MeshData& mesh, int levels);
