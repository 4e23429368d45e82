// The batch tool's note on models whose size is small against their
// coordinates: the texel camera's eye height grows with the coordinates, so
// such a model loses its narrow gaps.
#include "app/bake/model_check.h"

#include <gtest/gtest.h>

namespace {

// A box `size` across with its lowest corner at `corner` on every axis.
rb::xfile::MeshData Box(float corner, float size) {
    rb::xfile::MeshData mesh;
    for (int i = 0; i < 8; i++) {
        mesh.positions.push_back({corner + size * (i & 1), corner + size * ((i >> 1) & 1),
                                  corner + size * ((i >> 2) & 1)});
    }
    return mesh;
}

struct ScaleCase {
    const char* name;
    float corner, size;
    bool warned;
};

TEST(GeometryWarning, SaysWhenTheModelIsSmallAgainstItsCoordinates) {
    const ScaleCase cases[] = {
        {"a unit model at the origin", -0.5f, 1.0f, false},
        {"the benchmark's size, 1.7 across", -0.85f, 1.7f, false},
        {"a hundredth of a unit", -0.005f, 0.01f, false},
        {"a thousandth of a unit", -0.0005f, 0.001f, true},
        {"a unit model 10 units out", 10.0f, 1.0f, false},
        {"a unit model 1000 units out", 1000.0f, 1.0f, true},
        {"a large model at the origin", -5000.0f, 10000.0f, false},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string note = GeometryWarning(Box(c.corner, c.size));
        EXPECT_EQ(!note.empty(), c.warned) << note;
        if (c.warned) {
            EXPECT_NE(note.find("let light through"), std::string::npos) << note;
        }
    }
    EXPECT_EQ(GeometryWarning(rb::xfile::MeshData()), "");
}

} // namespace
