// Finding and checking the textures a model names.
//
// A texture is looked for beside the model first (the name as the model
// gives it, relative to the model's folder, then its bare file name there),
// then through the media search (the current folder, then the media
// folder). Names written on Windows ('\' between folders) are read with
// '/'. The first file that exists is the texture: it must be a regular file
// of a sane size that the texture loader decodes.
//
// Textures play no part in the baked maps (the bake sees only where the
// surfaces are), so a missing or broken texture is a warning for the tool,
// never a refusal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TextureLookup {
    std::string path;    // the file found; empty when none was
    std::string problem; // empty when the file decodes
};

// `modelPath` is the path the model was read from, `shownModel` the name
// the user gave it (messages name the folder through it).
TextureLookup FindModelTexture(const std::string& modelPath, const std::string& shownModel,
                               const std::string& name);

// Empty when `bytes` decode as a texture, otherwise what is wrong.
std::string TextureDecodeProblem(const std::vector<uint8_t>& bytes);
