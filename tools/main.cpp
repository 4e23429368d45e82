// make_scene: writes the courtyard scene (map.x, floor.png, wall.png) into
// the folder given as its one argument (default: the current directory).
//
//   make_scene media
//
// The output depends on nothing but this program, so running it again
// reproduces the committed files exactly.
#include <cstdio>
#include <fstream>
#include <string>

#include "tools/scene_builder.h"
#include "tools/scene_writer.h"

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const scene_gen::Scene scene = scene_gen::BuildCourtyard();

    const std::string meshPath = folder + "/map.x";
    std::ofstream mesh(meshPath, std::ios::binary);
    mesh << scene_gen::XFileText(scene);
    mesh.close();
    if (!mesh) {
        std::fprintf(stderr, "make_scene: cannot write %s\n", meshPath.c_str());
        return 1;
    }
    for (int m = 0; m < scene_gen::kMaterialCount; ++m) {
        std::string error;
        const std::string path = folder + "/" + scene_gen::TextureFileOf(m);
        if (!scene_gen::WritePng(path, scene_gen::PaintTexture(scene, m), error)) {
            std::fprintf(stderr, "make_scene: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("make_scene: %zu faces, %zu vertices, %zu triangles, %.2f texels per unit\n",
                scene.faces.size(), scene.vertices.size(), scene.triangles.size(), scene.density);
    return 0;
}
