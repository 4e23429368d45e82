// Media file search: the three places, the result codes and bounded copies.
#include "scene/media_search.h"

#include "platform/win/registry.h"
#include "tests/basics/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

const HRESULT kFileNotFound = (HRESULT)0x80070002;

// The current directory is a fresh folder; the media root is another one
// named by a settings file that each test writes (or leaves absent).
class MediaSearchTest : public ::testing::Test {
protected:
    TempDir work;
    TempDir media;
    TempDir config;
    ScopedCurrentDir cwd{work.Path()};

    void SetUp() override {
        RbSetSettingsFileForTesting((config.Path() + "/settings.ini").c_str());
    }
    void TearDown() override { RbSetSettingsFileForTesting(nullptr); }

    void SetMediaRoot(const std::string& root) {
        config.Write("settings.ini", "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\DirectX SDK]\n"
                                     "DX9SDK Samples Path=" +
                                         root + "\n");
    }
};

TEST_F(MediaSearchTest, SearchesThreePlacesInOrder) {
    SetMediaRoot(media.Path());
    const std::string cwdPath = work.Path();
    const std::string mediaFolder = media.Path() + "/Media/";
    struct Case {
        const char* name;
        std::vector<std::string> files; // relative to the current directory or "@" media
        std::string expected;
    } cases[] = {
        // First place: the name resolved against the current directory.
        {"map.x", {"map.x", "@map.x"}, cwdPath + "/map.x"},
        {"models\\map.x", {"models/map.x", "map.x"}, cwdPath + "/models/map.x"},
        // Second place: the bare name, relative.
        {"missing\\dir\\map.x", {"map.x", "@map.x"}, "map.x"},
        {"../elsewhere/wood.bmp", {"wood.bmp"}, "wood.bmp"},
        // Third place: the bare name in the media folder, never with the
        // directory part of the name.
        {"map.x", {"@map.x"}, mediaFolder + "map.x"},
        {"textures\\wood.bmp", {"@wood.bmp", "@textures/wood.bmp"}, mediaFolder + "wood.bmp"},
    };
    for (const Case& c : cases) {
        TempDir scratch;
        ScopedCurrentDir inScratch(scratch.Path());
        std::filesystem::remove_all(work.Path());
        std::filesystem::remove_all(media.Path());
        std::filesystem::create_directories(work.Path());
        std::filesystem::create_directories(media.Path() + "/Media");
        for (const std::string& file : c.files) {
            if (file[0] == '@')
                media.Write("Media/" + file.substr(1));
            else
                work.Write(file);
        }
        ScopedCurrentDir inWork(work.Path());
        char found[MAX_PATH];
        EXPECT_EQ(LocateMediaFile(found, MAX_PATH, c.name), S_OK) << c.name;
        EXPECT_EQ(std::string(found), c.expected) << c.name;
    }
}

TEST_F(MediaSearchTest, NoSettingAndNoFileFails) {
    char found[MAX_PATH] = "junk";
    EXPECT_EQ(LocateMediaFile(found, MAX_PATH, "map.x"), E_FAIL);
    EXPECT_STREQ(found, "");
}

TEST_F(MediaSearchTest, FoundNowhereGivesNameBack) {
    SetMediaRoot(media.Path());
    char found[MAX_PATH];
    EXPECT_EQ(LocateMediaFile(found, MAX_PATH, "models\\map.x"), kFileNotFound);
    EXPECT_STREQ(found, "models\\map.x");
    // A name ending in a separator has no bare name to look for.
    EXPECT_EQ(LocateMediaFile(found, MAX_PATH, "sub/"), kFileNotFound);
    EXPECT_STREQ(found, "sub/");
}

TEST_F(MediaSearchTest, LockedFileCountsAsAbsent) {
    SetMediaRoot(media.Path());
    std::string local = work.Write("map.x");
    media.Write("Media/map.x");
    int holder = open(local.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    char found[MAX_PATH];
    EXPECT_EQ(LocateMediaFile(found, MAX_PATH, "map.x"), S_OK);
    EXPECT_EQ(std::string(found), media.Path() + "/Media/map.x");
    close(holder);
}

TEST_F(MediaSearchTest, CapacityLimits) {
    std::string full = work.Path() + "/map.x";
    work.Write("map.x");
    std::vector<char> buffer(full.size() + 1);
    // The resolved length must be strictly below the capacity.
    EXPECT_EQ(LocateMediaFile(buffer.data(), (int)full.size(), "map.x"), E_FAIL);
    EXPECT_EQ(LocateMediaFile(buffer.data(), (int)full.size() + 1, "map.x"), S_OK);
    EXPECT_EQ(std::string(buffer.data()), full);

    // Media root plus bare name does not fit: the destination keeps the
    // root. Both folders have paths of the same length, so a capacity that
    // just holds the full path in the current directory cannot hold the
    // media root ("/Media/" is longer than "/") plus the same name.
    std::filesystem::remove(full);
    SetMediaRoot(media.Path());
    ASSERT_EQ(work.Path().size(), media.Path().size());
    std::string fullName = work.Path() + "/name.x";
    std::vector<char> roomy(fullName.size() + 1);
    EXPECT_EQ(LocateMediaFile(roomy.data(), (int)roomy.size(), "name.x"), E_INVALIDARG);
    EXPECT_EQ(std::string(roomy.data()), media.Path() + "/Media/");
}

TEST_F(MediaSearchTest, RejectsBadArguments) {
    char found[16] = "untouched";
    EXPECT_EQ(LocateMediaFile(found, 16, nullptr), E_INVALIDARG);
    EXPECT_EQ(LocateMediaFile(nullptr, 16, "map.x"), E_INVALIDARG);
    EXPECT_EQ(LocateMediaFile(found, 0, "map.x"), E_INVALIDARG);
    EXPECT_EQ(GetMediaRootPath(nullptr, 16), E_INVALIDARG);
    EXPECT_EQ(GetMediaRootPath(found, 0), E_INVALIDARG);
    EXPECT_STREQ(found, "untouched");
}

TEST_F(MediaSearchTest, DestinationMayAlsoBeTheName) {
    work.Write("map.x");
    char path[MAX_PATH] = "missing/map.x";
    EXPECT_EQ(LocateMediaFile(path, MAX_PATH, path), S_OK);
    EXPECT_STREQ(path, "map.x");
}

TEST_F(MediaSearchTest, MediaRootPath) {
    char root[MAX_PATH] = "junk";
    EXPECT_EQ(GetMediaRootPath(root, MAX_PATH), E_FAIL); // no setting
    EXPECT_STREQ(root, "");

    SetMediaRoot("/opt/sdk");
    EXPECT_EQ(GetMediaRootPath(root, MAX_PATH), S_OK);
    EXPECT_STREQ(root, "/opt/sdk/Media/");
    // The value is used unchanged: a trailing separator doubles.
    SetMediaRoot("/opt/sdk/");
    EXPECT_EQ(GetMediaRootPath(root, MAX_PATH), S_OK);
    EXPECT_STREQ(root, "/opt/sdk//Media/");

    // "/opt/sdk/" (9) + "/Media/" (7) needs 17 characters.
    char exact[17];
    EXPECT_EQ(GetMediaRootPath(exact, 17), S_OK);
    EXPECT_STREQ(exact, "/opt/sdk//Media/");
    EXPECT_EQ(GetMediaRootPath(exact, 16), E_INVALIDARG);
    EXPECT_STREQ(exact, "/opt/sdk/");
    // A value that does not fit at all.
    EXPECT_EQ(GetMediaRootPath(exact, 9), E_FAIL);
    EXPECT_NE(std::memchr(exact, 0, 9), nullptr); // terminated within the capacity
}

TEST(CopyStringBoundedTest, CutsPadsAndTerminates) {
    std::string source(600, 'd');
    char description[512];
    EXPECT_EQ(CopyStringBounded(description, source.c_str(), 512), S_OK);
    EXPECT_EQ(std::string(description), source.substr(0, 511));

    char padded[8];
    std::memset(padded, '#', sizeof(padded));
    EXPECT_EQ(CopyStringBounded(padded, "ab", 8), S_OK);
    for (int i = 2; i < 8; i++)
        EXPECT_EQ(padded[i], '\0') << i;
    EXPECT_STREQ(padded, "ab");

    char one[1] = {'#'};
    EXPECT_EQ(CopyStringBounded(one, "abc", 1), S_OK);
    EXPECT_EQ(one[0], '\0');

    EXPECT_EQ(CopyStringBounded(nullptr, "a", 4), E_INVALIDARG);
    EXPECT_EQ(CopyStringBounded(padded, nullptr, 4), E_INVALIDARG);
    EXPECT_EQ(CopyStringBounded(padded, "a", 0), E_INVALIDARG);
    EXPECT_STREQ(padded, "ab");
}

} // namespace
