// A flattened mesh written back as a text X file, for the baker to load.
//
// One Mesh object with the positions and triangles, MeshNormals (one normal
// per vertex, the same faces), MeshTextureCoords when the mesh has them,
// and MeshMaterialList with each face's material: diffuse colour, power,
// specular and emissive colours, and the TextureFilename when the material
// has a texture. Numbers are written with nine significant digits, so every
// float reads back as the same float. A mesh without materials gets one
// white material: the baker draws a mesh through its materials' subsets.
// Texture names are written as given; they must not hold a double quote,
// which the text format cannot escape.
#pragma once

#include "platform/d3dx9/xfile/xfile_mesh.h"

#include <string>

std::string XFileText(const rb::xfile::MeshData& mesh);
