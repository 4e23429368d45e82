// The scenes the bake's accuracy is measured on.
//
//   boxes             a floor with a box standing on it, one raised 0.03
//                     above it and a large one
//   sphere            a sphere resting on a floor
//   stairs            a flight of stairs against a wall
//   room              a room with pillars under a slanted roof with an opening
//   large-triangles   a floor of two huge triangles, a big tilted quad leaning
//                     over it and a tent of a few big triangles
//   patch             a floor under a parallel rectangular patch (closed form)
//   open-box          a floor inside a box with an open top (closed form)
//   low-box           the same with walls so low that, seen from most of the
//                     floor, they end below 10 degrees of elevation, where
//                     directions lie beyond the bake's view (closed form)
//   tilted-ground     a tilted ground plane 2000 units across, of two
//                     triangles, and a wall near the origin; the map holds
//                     only the ground's middle
//   gazebo            the benchmark model, tests/data/gazebo.x
//   gazebo-x10        the same, ten times larger
//   gazebo-x0.01      the same, a hundred times smaller
#pragma once

#include "tests/reference/scene_builder.h"

#include <functional>
#include <string>
#include <vector>

namespace scenes {

struct AccuracyScene {
    std::string name;
    std::string xText;
    // The generated scenes' layout and capture (empty for the gazebos).
    BuiltScene built;
    // The closed-form scenes: the floor's chart and V at a floor point (x, z).
    bool hasClosedForm = false;
    Chart floorChart;
    std::function<double(double x, double z)> closedForm;
};

// Names of every scene, in the order above.
std::vector<std::string> SceneNames();
// One scene by name. False with a message for an unknown name or when the
// gazebo's file cannot be read.
bool MakeScene(const std::string& name, AccuracyScene* scene, std::string* error);

// The closed-form scenes' dimensions, for tests that reason about them.
constexpr double kPatchHeight = 0.4;
constexpr double kOpenBoxHeight = 0.5;
constexpr double kLowBoxHeight = 0.13;

} // namespace scenes
