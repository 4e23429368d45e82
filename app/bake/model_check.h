// What the bake asks of its model, checked before the baker loads it.
//
// CheckBakeModel finds the model as the baker does (the media search), reads
// it through the loaders' own reader (a regular file of a sane size, opened
// without blocking) and parses it with the X loader's device-free entry
// point. Then it checks what the bake needs:
//   - normals: the texel camera looks along them;
//   - texture coordinates: they place every surface on the map;
//   - finite positions and normals, no coordinate beyond kMaxCoordinate.
// The first problem found is the message, naming the model as the user gave
// it. Textures play no part in the maps; the tool looks at them while it
// prepares the model (bake_model.h) and only warns about them.
#pragma once

#include "platform/d3dx9/xfile/xfile_mesh.h"

#include <cstdint>
#include <string>
#include <vector>

// The largest coordinate magnitude the bake accepts. The texel camera looks
// from the surface point towards that point plus its unit normal, in single
// precision: near 2^23 (8.4e6) a coordinate's last place is 1, the normal is
// lost in the sum and the camera points anywhere. Up to 1e7 the gazebo
// benchmark, scaled there, bakes within 0.006 RMS of its bake at its own
// size; at 1e8 every texel is wrong.
constexpr float kMaxCoordinate = 1e7f;

// True when the bake can use the model `modelName` (as given on the command
// line); otherwise false with the message in `error`.
bool CheckBakeModel(const std::string& modelName, std::string* error);

// Reads `name` found as the baker finds it (the media search); when the
// search finds nothing but the name exists as given, reading that says why
// it cannot be used (a folder, a FIFO, no permission). `foundPath`, when
// given, receives the path read. False with what is wrong in `problem`.
bool ReadSearchedFile(const std::string& name, uint64_t maxBytes, std::vector<uint8_t>* bytes,
                      std::string* problem, std::string* foundPath);

// Where the media search looks for a file that is not in the current folder,
// in words: "(looked in the current folder and in ROOT)".
std::string SearchedPlaces();

// The geometry checks alone: empty when the flattened mesh has what the bake
// needs, otherwise what it lacks or holds wrongly (without the file name).
std::string GeometryProblem(const rb::xfile::MeshData& mesh);

// Empty, or a note that the model is small against its coordinates' size.
// The effect's texel camera looks from 1e-7 units plus 4e-6 of the
// coordinates' magnitude above the surface (hlsl.fx): gaps narrower than
// that let light through. Beyond 3e-5 of the model's size (a model 0.001
// across, or a unit-sized one 15 units from its origin) the map shows it:
// the gazebo benchmark at a thousandth of its size is off by RMS 0.015
// instead of 0.007, at a hundredth (6e-6 of its size) by 0.009.
std::string GeometryWarning(const rb::xfile::MeshData& mesh);
