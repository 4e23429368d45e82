// The scenes the bake's accuracy is measured on (see test_scenes.h).
#include "tests/reference/test_scenes.h"

#include "tests/reference/closed_form.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace scenes {

namespace {

constexpr Vec3 kUp{0, 1, 0};
// Faces of the general scenes are split into cells of at most this size.
constexpr double kCell = 0.25;

void AddFloor(SceneBuilder* b, double x0, double x1, double z0, double z1, double cell) {
    b->AddQuad({x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}, kUp, cell);
}

void Boxes(SceneBuilder* b) {
    AddFloor(b, -2, 2, -2, 2, kCell);
    // Sides at odd places, so that no floor texel centre falls on one.
    b->AddBox({-1.41, 0, -1.39}, {-0.71, 0.7, -0.69}, false, kCell);
    b->AddBox({0.31, 0.03, -1.51}, {1.29, 0.43, -0.61}, true, kCell);
    b->AddBox({-1.21, 0, 0.31}, {1.19, 1.3, 1.49}, false, kCell);
}

void Sphere(SceneBuilder* b) {
    AddFloor(b, -2, 2, -2, 2, kCell);
    b->AddSphere({0, 0.8, 0}, 0.8, 48, 24);
}

// Six steps rising along +x, their far side against a wall at z = 2 that
// runs along the floor's edge.
void Stairs(SceneBuilder* b) {
    AddFloor(b, -2, 2, -2, 2, kCell);
    b->AddQuad({-2, 0, 2}, {2, 0, 2}, {2, 2, 2}, {-2, 2, 2}, {0, 0, -1}, kCell);
    const double depth = 0.45, rise = 0.22, z0 = 0.91, z1 = 2.0, start = -1.61;
    const int steps = 6;
    for (int i = 0; i < steps; i++) {
        const double x0 = start + i * depth, x1 = x0 + depth;
        const double top = (i + 1) * rise;
        b->AddQuad({x0, top, z0}, {x1, top, z0}, {x1, top, z1}, {x0, top, z1}, kUp, kCell);
        b->AddQuad({x0, i * rise, z0}, {x0, top, z0}, {x0, top, z1}, {x0, i * rise, z1}, {-1, 0, 0},
                   kCell);
        b->AddQuad({x0, 0, z0}, {x1, 0, z0}, {x1, top, z0}, {x0, top, z0}, {0, 0, -1}, kCell);
    }
    const double end = start + steps * depth, height = steps * rise;
    b->AddQuad({end, 0, z0}, {end, height, z0}, {end, height, z1}, {end, 0, z1}, {1, 0, 0}, kCell);
}

// A 4 x 4 room whose roof slopes from 2.0 at x = -2 down to 1.2 at x = 2,
// with an opening in it, and four pillars.
void Room(SceneBuilder* b) {
    auto roof = [](double x) { return 1.6 - 0.2137 * x; };
    AddFloor(b, -2, 2, -2, 2, kCell);
    b->AddQuad({-2, 0, -2}, {-2, 0, 2}, {-2, roof(-2), 2}, {-2, roof(-2), -2}, {1, 0, 0}, kCell);
    b->AddQuad({2, 0, -2}, {2, 0, 2}, {2, roof(2), 2}, {2, roof(2), -2}, {-1, 0, 0}, kCell);
    for (double z : {-2.0, 2.0}) {
        b->AddQuad({-2, 0, z}, {2, 0, z}, {2, roof(2), z}, {-2, roof(-2), z}, {0, 0, -z / 2},
                   kCell);
    }
    const Vec3 down = Normalize({-0.2137, -1, 0});
    auto roofQuad = [&](double x0, double x1, double z0, double z1) {
        b->AddQuad({x0, roof(x0), z0}, {x1, roof(x1), z0}, {x1, roof(x1), z1}, {x0, roof(x0), z1},
                   down, kCell);
    };
    const double hole0 = -0.9, hole1 = 0.9, holeZ = 0.8;
    roofQuad(-2, hole0, -2, 2);
    roofQuad(hole1, 2, -2, 2);
    roofQuad(hole0, hole1, -2, -holeZ);
    roofQuad(hole0, hole1, holeZ, 2);
    for (double x : {-1.01, 1.01}) {
        for (double z : {-0.99, 1.01}) {
            b->AddBox({x - 0.145, 0, z - 0.145}, {x + 0.145, 1.0, z + 0.145}, false, kCell);
        }
    }
}

// Few, large triangles that cross the texels' horizons.
void LargeTriangles(SceneBuilder* b) {
    const double s = 10.0;
    b->AddPolygon({{-s, 0, -s}, {s, 0, -s}, {s, 0, s}}, kUp);
    b->AddPolygon({{-s, 0, -s}, {s, 0, s}, {-s, 0, s}}, kUp);
    // A 4 x 3 quad leaning over the floor from its foot at x = -1.
    b->AddTwoSided({{-1.013, 0, -2}, {-1.013, 0, 2}, {0.987, 2.4, 2}, {0.987, 2.4, -2}},
                   {-1, 1, 0});
    // A four-sided tent: a pyramid on the floor, open at the bottom, with its
    // inside baked too.
    const Vec3 apex{5, 2.2, -4};
    const Vec3 base[4] = {{3.51, 0, -5.49}, {6.49, 0, -5.49}, {6.49, 0, -2.51}, {3.51, 0, -2.51}};
    for (int i = 0; i < 4; i++) {
        const Vec3 p = base[i], q = base[(i + 1) % 4];
        Vec3 out = Normalize(Cross(q - p, apex - p));
        if (Dot(out, p - Vec3{5, 0, -4}) < 0.0) {
            out = -1.0 * out;
        }
        b->AddTwoSided({p, q, apex}, out);
    }
}

// The closed-form scenes' floor, [-1, 1] x [-1, 1], finely divided.
constexpr double kClosedCell = 0.125;

void Patch(SceneBuilder* b) {
    AddFloor(b, -1, 1, -1, 1, kClosedCell);
    const double h = kPatchHeight;
    b->AddQuad({-0.6, h, -0.4}, {0.4, h, -0.4}, {0.4, h, 0.6}, {-0.6, h, 0.6}, {0, -1, 0},
               kClosedCell);
}

void OpenBox(SceneBuilder* b, double h) {
    AddFloor(b, -1, 1, -1, 1, kClosedCell);
    for (double s : {-1.0, 1.0}) {
        b->AddQuad({s, 0, -1}, {s, 0, 1}, {s, h, 1}, {s, h, -1}, {-s, 0, 0}, kClosedCell);
        b->AddQuad({-1, 0, s}, {1, 0, s}, {1, h, s}, {-1, h, s}, {0, 0, -s}, kClosedCell);
    }
}

std::string Format(const char* format, double a, double b, double c = 0.0) {
    char text[128];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// A ground plane 2000 units across, tilted, of two triangles, with a wall
// standing on it near the origin; only the ground's middle, 1.6 units
// across, lies on the map. Every ground texel then looks from near the
// origin along a face whose corners are 1000 units away, where rounding is
// a thousand times larger than at the texel.
std::string TiltedGroundText() {
    const double c = std::cos(0.576), s = std::sin(0.576); // 33 degrees
    auto place = [&](Vec3 p) {
        const double y = p.y * c - p.z * s, z = p.y * s + p.z * c;
        return Vec3{p.x * c - y * s + 0.3, p.x * s + y * c + 0.2, z - 0.1};
    };
    auto turn = [&](Vec3 n) { return place(n) - place({0, 0, 0}); };
    struct Corner {
        Vec3 p, n;
        double u, v;
    };
    const double far = 1000.0;
    std::vector<Corner> corners;
    for (Vec3 q : {Vec3{-far, 0, -far}, Vec3{far, 0, -far}, Vec3{far, 0, far}, Vec3{-far, 0, far}})
        corners.push_back({place(q), turn(kUp), 0.1 + 0.4 * (q.x + 1), 0.1 + 0.4 * (q.z + 1)});
    const Vec3 wall[4] = {
        {0.2137, 0, -0.33}, {0.2137, 0, 0.27}, {0.2137, 0.47, 0.27}, {0.2137, 0.47, -0.33}};
    for (int i = 0; i < 4; i++)
        corners.push_back({place(wall[i]), turn({-1, 0, 0}), i == 1 || i == 2 ? 0.97 : 0.91,
                           i >= 2 ? 0.09 : 0.03});
    const int faces[4][3] = {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}};

    std::string out =
        "xof 0303txt 0032\nMesh TiltedGround {\n" + std::to_string(corners.size()) + ";\n";

    for (size_t i = 0; i < corners.size(); i++)
        out += Format("%.9f;%.9f;%.9f;", corners[i].p.x, corners[i].p.y, corners[i].p.z) +
               (i + 1 < corners.size() ? ",\n" : ";\n");
    std::string faceList = "4;\n";
    for (int f = 0; f < 4; f++)
        faceList += "3;" + std::to_string(faces[f][0]) + "," + std::to_string(faces[f][1]) + "," +
                    std::to_string(faces[f][2]) + (f < 3 ? ";,\n" : ";;\n");
    out += faceList + "MeshNormals {\n" + std::to_string(corners.size()) + ";\n";
    for (size_t i = 0; i < corners.size(); i++)
        out += Format("%.9f;%.9f;%.9f;", corners[i].n.x, corners[i].n.y, corners[i].n.z) +
               (i + 1 < corners.size() ? ",\n" : ";\n");
    out += faceList + "}\nMeshTextureCoords {\n" + std::to_string(corners.size()) + ";\n";
    for (size_t i = 0; i < corners.size(); i++)
        out += Format("%.9f;%.9f;", corners[i].u, corners[i].v) +
               (i + 1 < corners.size() ? ",\n" : ";\n");
    out += "}\nMeshMaterialList {\n1;\n4;\n0,\n0,\n0,\n0;\n"
           "Material {\n0.8;0.8;0.8;1.0;;\n0.0;\n0.0;0.0;0.0;;\n0.0;0.0;0.0;;\n}\n}\n}\n";
    return out;
}

bool ReadGazebo(std::string* text, std::string* error) {
    const std::string path = RB_REFERENCE_DATA_DIR "/gazebo.x";
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    if (!file || bytes.str().empty()) {
        *error = "cannot read '" + path + "'";
        return false;
    }
    *text = bytes.str();
    return true;
}

// The file's meshes inside a frame that scales them: the loader applies the
// frame's matrix to positions and normals as it does for any model.
bool ScaleModel(const std::string& text, double scale, std::string* scaled, std::string* error) {
    const size_t mesh = text.find("\nMesh ");
    if (mesh == std::string::npos) {
        *error = "the gazebo holds no top-level mesh";
        return false;
    }
    const std::string s = std::to_string(scale);
    *scaled = text.substr(0, mesh + 1) + "Frame Scaled {\nFrameTransformMatrix {\n" + s +
              ",0.0,0.0,0.0,\n0.0," + s + ",0.0,0.0,\n0.0,0.0," + s +
              ",0.0,\n0.0,0.0,0.0,1.0;;\n}\n" + text.substr(mesh + 1) + "\n}\n";
    return true;
}

} // namespace

std::vector<std::string> SceneNames() {
    return {"boxes",    "sphere",  "stairs",        "room",   "large-triangles", "patch",
            "open-box", "low-box", "tilted-ground", "gazebo", "gazebo-x10",      "gazebo-x0.01"};
}

bool MakeScene(const std::string& name, AccuracyScene* scene, std::string* error) {
    scene->name = name;
    if (name == "gazebo" || name == "gazebo-x10" || name == "gazebo-x0.01") {
        std::string text;
        if (!ReadGazebo(&text, error)) {
            return false;
        }
        if (name == "gazebo") {
            scene->xText = text;
            return true;
        }
        return ScaleModel(text, name == "gazebo-x10" ? 10.0 : 0.01, &scene->xText, error);
    }

    if (name == "tilted-ground") {
        scene->xText = TiltedGroundText();
        return true;
    }
    SceneBuilder builder;
    if (name == "boxes") {
        Boxes(&builder);
    } else if (name == "sphere") {
        Sphere(&builder);
    } else if (name == "stairs") {
        Stairs(&builder);
    } else if (name == "room") {
        Room(&builder);
    } else if (name == "large-triangles") {
        LargeTriangles(&builder);
    } else if (name == "patch") {
        Patch(&builder);
        scene->hasClosedForm = true;
        scene->closedForm = [](double x, double z) {
            return 1.0 - closed_form::ParallelRectangle(x, z, -0.6, 0.4, -0.4, 0.6, kPatchHeight);
        };
    } else if (name == "open-box" || name == "low-box") {
        const double h = name == "open-box" ? kOpenBoxHeight : kLowBoxHeight;
        OpenBox(&builder, h);
        scene->hasClosedForm = true;
        scene->closedForm = [h](double x, double z) {
            return closed_form::ParallelRectangle(x, z, -1, 1, -1, 1, h);
        };
    } else {
        *error = "no scene named '" + name + "'";
        return false;
    }
    if (!builder.Build(&scene->built, error)) {
        return false;
    }
    scene->xText = scene->built.xText;
    if (scene->hasClosedForm) {
        scene->floorChart = scene->built.charts[0]; // the floor is the first surface
    }
    return true;
}

} // namespace scenes
