// Finding and checking the textures a model names (see texture_lookup.h).
#include "app/bake/texture_lookup.h"

#include "app/bake/model_check.h"
#include "platform/d3dx9/files/input_file.h"
#include "platform/d3dx9/texture/image.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// lstat does not follow links, so a symbolic link whose target is gone still counts as existing
// and gets checked instead of being passed over.
bool Exists(const std::string& path) {
    struct stat info;
    return !path.empty() && lstat(path.c_str(), &info) == 0;
}

// Returns the reader's message when the file cannot be read, else the decoder's verdict; an empty
// string means the file decodes.
std::string CheckFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string problem;
    HRESULT hr = S_OK;
    if (!rb::files::ReadInputFile(path.c_str(), rb::texture::kMaxFileBytes, &bytes, &problem,
                                  &hr)) {
        return problem;
    }
    return TextureDecodeProblem(bytes);
}

} // namespace

std::string TextureDecodeProblem(const std::vector<uint8_t>& bytes) {
    rb::texture::Image image;
    std::string problem;
    // An empty result means success to the callers, so a decoder failure that brings no message
    // needs this stand-by text.
    if (!rb::texture::DecodeImage(bytes.data(), bytes.size(), &image, &problem)) {
        return problem.empty() ? "cannot decode the picture" : problem;
    }
    return "";
}

TextureLookup FindModelTexture(const std::string& modelPath, const std::string& shownModel,
                               const std::string& name) {
    TextureLookup lookup;
    if (name.empty()) {
        lookup.problem = "the model names a texture without a file name";
        return lookup;
    }
    std::string slashed = name;
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    const fs::path given(slashed);
    const fs::path folder = fs::path(modelPath).parent_path();

    // Candidates in order of preference. For the model "m/a.x" and the name "tex\wood.png" they
    // are "m/tex/wood.png", then "m/wood.png".
    std::vector<std::string> beside;
    if (given.is_absolute()) {
        beside.push_back(given.string());
    } else {
        beside.push_back((folder / given).string());
    }
    if (given.has_filename()) {
        beside.push_back((folder / given.filename()).string());
    }
    // The first existing candidate ends the search even if it is broken: `path` and `problem` are
    // then both set.
    for (const std::string& path : beside) {
        if (Exists(path)) {
            lookup.path = path;
            lookup.problem = CheckFile(path);
            return lookup;
        }
    }

    std::vector<uint8_t> bytes;
    std::string problem;
    std::string found;
    if (ReadSearchedFile(slashed, rb::texture::kMaxFileBytes, &bytes, &problem, &found)) {
        lookup.path = found;
        lookup.problem = TextureDecodeProblem(bytes);
        return lookup;
    }
    // A file that is there but could not be read keeps the reader's message instead of "no such
    // file".
    if (!found.empty() || Exists(slashed)) {
        lookup.path = found.empty() ? slashed : found;
        lookup.problem = problem;
        return lookup;
    }
    const fs::path shownParent = fs::path(shownModel).parent_path();
    const std::string shownFolder = shownParent.empty() ? "." : shownParent.string();
    std::string places = SearchedPlaces();
    // Overwrites the first eight characters of the text, so SearchedPlaces must go on opening with
    // "(looked ".
    places.replace(0, std::string("(looked ").size(),
                   "(looked beside the model in '" + shownFolder + "', ");
    lookup.problem = "no such file " + places;
    return lookup;
}
