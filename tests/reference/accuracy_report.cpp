// accuracy_report: compares a bake written by the batch tool with the ray-cast
// reference and prints one line of error statistics.
//
//   accuracy_report [--rays N] [--diff OUT.png] [--texel C,R] MODEL.x PREFIX
//
// reads PREFIX-position.pfm, PREFIX-normal.pfm and PREFIX-radiance.pfm (as
// `radiance-bake --model MODEL.x --float-out PREFIX` writes them), computes
// the reference at every covered texel and compares the radiance map's red
// channel with it. --diff writes a PNG of the errors: red where the bake is
// too bright, blue where too dark, full at 0.1, grey where nothing is baked.
// --texel prints one texel's captured point and normal, baked value and
// reference (as many times as given).
// Exit status 0 on success, 1 for a missing or broken file, 2 for a wrong
// command line.
#include "app/bake/map_images.h"
#include "tests/reference/accuracy_stats.h"
#include "tests/reference/error_image.h"
#include "tests/reference/pfm_file.h"
#include "tests/reference/scene_geometry.h"
#include "tests/reference/sky_reference.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

const char kUsage[] =
    "usage: accuracy_report [--rays N] [--diff OUT.png] [--texel C,R] MODEL.x PREFIX\n"
    "Compares PREFIX-radiance.pfm (with PREFIX-position.pfm and PREFIX-normal.pfm) as the\n"
    "batch tool writes them for MODEL.x with a ray-cast sky-visibility reference.\n"
    "  --rays N        rays per texel of the reference (default 4096)\n"
    "  --diff OUT.png  write the errors as a picture: red too bright, blue too dark\n"
    "  --texel C,R     print column C, row R: captured point and normal, baked, reference\n";

int Usage(const std::string& message) {
    std::fprintf(stderr, "accuracy_report: %s\n%s", message.c_str(), kUsage);
    return 2;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "accuracy_report: %s\n", message.c_str());
    return 1;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    std::ofstream file(path, std::ios::binary);
    file.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    if (!file.flush()) {
        *error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string diffPath;
    int rays = SkyReference::kDefaultRays;
    std::vector<std::string> positional;
    std::vector<std::pair<int, int>> texels;
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--diff" || arg == "--rays" || arg == "--texel") {
            if (i + 1 >= argc) {
                return Usage("option '" + arg + "' needs a value");
            }
            const std::string value = argv[++i];
            int column = 0, row = 0, consumed = 0;
            if (arg == "--diff") {
                diffPath = value;
            } else if (arg == "--texel") {
                if (std::sscanf(value.c_str(), "%d,%d%n", &column, &row, &consumed) != 2 ||
                    consumed != (int)value.size() || column < 0 || row < 0) {
                    return Usage("--texel needs a column and a row as C,R, not '" + value + "'");
                }
                texels.emplace_back(column, row);
            } else {
                char* end = nullptr;
                const long n = std::strtol(value.c_str(), &end, 10);
                if (*end != '\0' || n < 1 || n > (1 << 24)) {
                    return Usage("--rays needs a count from 1 to 16777216, not '" + value + "'");
                }
                rays = (int)n;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage("unknown option '" + arg + "'");
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        return Usage("needs a model and a prefix");
    }
    const std::string& model = positional[0];
    const std::string& prefix = positional[1];

    std::string error;
    RgbImageF position, normal, radiance;
    if (!ReadPfm(prefix + "-position.pfm", &position, &error) ||
        !ReadPfm(prefix + "-normal.pfm", &normal, &error) ||
        !ReadPfm(prefix + "-radiance.pfm", &radiance, &error)) {
        return Failure(error);
    }
    if (position.width != normal.width || position.height != normal.height ||
        radiance.width != normal.width || radiance.height != normal.height) {
        return Failure("the position, normal and radiance maps differ in size");
    }
    SceneGeometry geometry;
    if (!LoadSceneGeometry(model, &geometry, &error)) {
        return Failure(error);
    }
    const SkyReference reference(geometry);
    if (!reference.Ok()) {
        return Failure("cannot build the reference: " + reference.Error());
    }

    const auto start = std::chrono::steady_clock::now();
    const TexelMap expected = reference.Map(position, normal, rays);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const TexelMap baked = CoveredRed(radiance, normal);
    const AccuracyStats stats = CompareMaps(baked, expected);
    std::printf("%s  (reference: %d rays per texel, %.2f s)\n", FormatAccuracy(stats).c_str(), rays,
                seconds);

    for (const auto& [column, row] : texels) {
        if (column >= normal.width || row >= normal.height) {
            return Failure("texel (" + std::to_string(column) + ", " + std::to_string(row) +
                           ") is outside the map");
        }
        const size_t at = ((size_t)row * normal.width + column) * 3;
        const float* p = &position.rgb[at];
        const float* n = &normal.rgb[at];
        std::printf("texel (%d, %d): point (%.5f, %.5f, %.5f) normal (%.4f, %.4f, %.4f) "
                    "baked %.4f reference %.4f\n",
                    column, row, p[0], p[1], p[2], n[0], n[1], n[2], radiance.rgb[at],
                    expected.At(column, row));
    }

    if (!diffPath.empty()) {
        std::vector<uint8_t> png;
        if (!EncodePng(ErrorImage(baked, expected), &png, &error) ||
            !WriteFile(diffPath, png, &error)) {
            return Failure(error);
        }
    }
    return 0;
}
