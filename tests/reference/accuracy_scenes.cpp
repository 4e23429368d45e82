// accuracy_scenes: writes every accuracy test scene as an X file.
//
//   accuracy_scenes OUTDIR
//
// writes OUTDIR/NAME.x for each scene (test_scenes.h); none of them names a
// texture. Bake one with `radiance-bake --model OUTDIR/NAME.x --float-out P`
// and compare with `accuracy_report OUTDIR/NAME.x P`.
#include "tests/reference/test_scenes.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: accuracy_scenes OUTDIR\n"
                             "Writes every accuracy test scene as OUTDIR/NAME.x.\n");
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        std::fprintf(stderr, "accuracy_scenes: cannot make '%s': %s\n", argv[1],
                     code.message().c_str());
        return 1;
    }
    for (const std::string& name : scenes::SceneNames()) {
        scenes::AccuracyScene scene;
        std::string error;
        if (!scenes::MakeScene(name, &scene, &error)) {
            std::fprintf(stderr, "accuracy_scenes: %s\n", error.c_str());
            return 1;
        }
        const std::filesystem::path path = folder / (name + ".x");
        std::ofstream file(path, std::ios::binary);
        file << scene.xText;
        if (!file.flush()) {
            std::fprintf(stderr, "accuracy_scenes: cannot write '%s'\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
