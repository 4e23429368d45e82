// The committed media files are exactly what the generator writes now.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tools/scene_builder.h"
#include "tools/scene_writer.h"

using namespace scene_gen;

TEST(MediaFilesTest, CommittedSceneMatchesTheGenerator) {
    const Scene scene = BuildCourtyard();
    // Binary mode keeps the line endings as stored, so the comparison is byte for byte.
    std::ifstream file(std::string(RB_SOURCE_DIR) + "/media/map.x", std::ios::binary);
    ASSERT_TRUE(file) << "media/map.x is missing";
    std::stringstream text;
    text << file.rdbuf();
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files.
    EXPECT_TRUE(text.str() == XFileText(scene)) << "run make_scene to regenerate media/";

    for (int m = 0; m < kMaterialCount; ++m) {
        Image committed;
        std::string error;
        const std::string path = std::string(RB_SOURCE_DIR) + "/media/" + TextureFileOf(m);
        ASSERT_TRUE(ReadPng(path, committed, error)) << error;
        const Image painted = PaintTexture(scene, m);
        // The sizes are checked apart from the pixels, because images of different shape can hold
        // equally many bytes.
        EXPECT_EQ(committed.width, painted.width);
        EXPECT_EQ(committed.height, painted.height);
        EXPECT_TRUE(committed.rgb == painted.rgb) << path << " differs from the generator";
    }
}

TEST(MediaFilesTest, ReadingAMissingOrBrokenImageFails) {
    Image image;
    std::string error;
    EXPECT_FALSE(ReadPng(std::string(RB_SOURCE_DIR) + "/media/no-such.png", image, error));
    EXPECT_FALSE(error.empty());
    const std::string broken = ::testing::TempDir() + "/broken.png";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // ReadPng opens it.
    std::ofstream(broken, std::ios::binary) << "\x89PNG\r\n\x1a\n not really";
    // Without this the message from the first failure would satisfy the last check.
    error.clear();
    EXPECT_FALSE(ReadPng(broken, image, error));
    EXPECT_FALSE(error.empty());
}
