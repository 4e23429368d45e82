// Normals for the faces of a model that has none.
//
// The bake looks out along each surface's normal, so a face without one
// gets it from its corners' winding: the face normal is the cross product
// (b - a) x (c - a) of its corners, the front of a triangle wound clockwise
// in a left-handed frame (an X file's faces) or counter-clockwise in a
// right-handed one (glTF, OBJ and the other interchange formats): the same
// numbers in both. At each corner the normals of the faces that meet at
// that position (by value, so that seams in the texture layout do not
// break the smoothing) are averaged, weighted by each face's angle at the
// corner, over those faces whose normal is within kSmoothingAngle degrees
// of the corner's own face: a curved surface comes out smooth, a box's
// edges stay sharp. A vertex used with different normals is split.
//
// Faces that already have normals at all three corners keep them; a face
// lacking one at any corner (no normals in the file, or a zero normal where
// one mesh of a file had none) gets all three made.
#pragma once

#include "platform/d3dx9/xfile/xfile_mesh.h"

#include <cstddef>

// Faces meeting at less than this angle are smoothed together.
constexpr float kSmoothingAngle = 60.0f;

// Makes the missing normals of `mesh` (adding D3DFVF_NORMAL) and returns the
// number of faces that got them; 0 leaves the mesh as it was.
size_t GenerateMissingNormals(rb::xfile::MeshData* mesh);
