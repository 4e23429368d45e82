// The user's model made ready for the baker, which loads X files only.
//
// An X file goes through the project's own X loader. A model in any other
// format is read through the Assimp library (scene_import.h), and the
// flattened scene is written as an X file (xfile_text.h) into a private
// temporary folder, which the baker then loads: positions, normals, the
// chosen texture coordinate set as the only one, and the materials with
// their texture file names. Converting the scene into the one format the
// baker reads keeps the bake itself, and the interactive program, exactly
// as they are.
//
//   1. find the model through the media search and read it (a regular file
//      of at most 512 MiB)
//   2. X: flatten it; other formats: import it in a child process
//   3. make the normals that faces lack (normal_generation.h), with a note
//   4. check the geometry as the baker's own check does (model_check.h)
//   5. rasterise the texture layout (uv_layout.h): no texel claimed is an
//      error, texels claimed twice and triangles outside the unit square
//      are warnings
//   6. find every texture beside the model, then through the media search
//      (texture_lookup.h); a missing or broken one is a warning
//   7. write the X file, when the model is not one the baker can load as
//      it is (another format, made normals, no materials)
// Messages name the model as the user gave it. The folder is removed with
// the object.
#pragma once

#include "app/bake/uv_layout.h"

#include <string>
#include <vector>

struct ModelMessage {
    bool warning = false; // otherwise a note
    std::string text;     // one line, naming the model
};

class PreparedModel {
public:
    PreparedModel() = default;
    ~PreparedModel();
    PreparedModel(const PreparedModel&) = delete;
    PreparedModel& operator=(const PreparedModel&) = delete;

    // `uvSet` -1 takes the default set. `isolateImport` runs the importer
    // in a child process (the tool does; tests in a threaded process may
    // not). False with a one-line message naming the model in `error`.
    bool Prepare(const std::string& modelName, int uvSet, bool isolateImport, std::string* error);

    // The file for the baker: the user's own X file as given, or the
    // written one (an absolute path in the private folder).
    const std::string& BakeFile() const { return bakeFile; }
    bool Converted() const { return !folder.empty(); }
    int UvSet() const { return uvSet; }
    const UvLayout& Layout() const { return layout; }
    const std::vector<ModelMessage>& Messages() const { return messages; }

private:
    bool MakeFolder(std::string* error);

    std::string bakeFile;
    std::string folder; // the private folder, when one was made
    int uvSet = 0;
    UvLayout layout;
    std::vector<ModelMessage> messages;
};
