// The runtime folder that the windowing layer gives a process before Qt
// starts: Qt's own fallback name made private, or a new private folder where
// that name is taken by something else; a set XDG_RUNTIME_DIR is kept.
#include "platform/win/internal/runtime_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A temporary folder as TMPDIR and no XDG_RUNTIME_DIR for the length of a
// test; both are put back afterwards.
class RuntimeFolderTest : public testing::Test {
protected:
    void SetUp() override {
        Save("XDG_RUNTIME_DIR", &oldRuntime);
        Save("TMPDIR", &oldTemp);
        std::string pattern = testing::TempDir() + "rb-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        temp = pattern;
        setenv("TMPDIR", temp.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        const passwd* user = getpwuid(geteuid());
        ASSERT_NE(user, nullptr);
        fallback = temp + "/runtime-" + user->pw_name;
    }
    void TearDown() override {
        Restore("XDG_RUNTIME_DIR", oldRuntime);
        Restore("TMPDIR", oldTemp);
        std::error_code ignored;
        fs::remove_all(temp, ignored);
    }

    static std::string Runtime() {
        const char* value = std::getenv("XDG_RUNTIME_DIR");
        return value != nullptr ? value : "";
    }
    static mode_t ModeOf(const std::string& path) {
        struct stat info;
        return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
    }
    // A folder of this user that only this user can enter.
    static bool IsPrivateFolder(const std::string& path) {
        struct stat info;
        return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
               info.st_uid == geteuid() && (info.st_mode & 07777) == 0700;
    }

    std::string temp;
    std::string fallback;

private:
    struct Saved {
        bool set = false;
        std::string value;
    };
    static void Save(const char* name, Saved* saved) {
        const char* value = std::getenv(name);
        saved->set = value != nullptr;
        saved->value = value != nullptr ? value : "";
    }
    static void Restore(const char* name, const Saved& saved) {
        if (saved.set) {
            setenv(name, saved.value.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    Saved oldRuntime;
    Saved oldTemp;
};

TEST_F(RuntimeFolderTest, ASetFolderIsKept) {
    setenv("XDG_RUNTIME_DIR", "/somewhere/else", 1);
    rbwin::EnsureRuntimeFolder();
    EXPECT_EQ(Runtime(), "/somewhere/else");
    EXPECT_FALSE(fs::exists(fallback));
}

TEST_F(RuntimeFolderTest, WithoutOneQtsFallbackIsMadePrivate) {
    rbwin::EnsureRuntimeFolder();
    EXPECT_EQ(Runtime(), fallback);
    EXPECT_TRUE(IsPrivateFolder(fallback));

    // An existing one that others may enter is closed to them.
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(chmod(fallback.c_str(), 0755), 0);
    rbwin::EnsureRuntimeFolder();
    EXPECT_EQ(Runtime(), fallback);
    EXPECT_TRUE(IsPrivateFolder(fallback));
}

TEST_F(RuntimeFolderTest, ATakenNameGivesAFolderOfItsOwn) {
    const std::string elsewhere = temp + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    struct Case {
        const char* what;
        void (*make)(const std::string& path, const std::string& elsewhere);
    } cases[] = {
        {"a file",
         [](const std::string& path, const std::string&) {
             std::FILE* f = std::fopen(path.c_str(), "w");
             ASSERT_NE(f, nullptr);
             std::fclose(f);
         }},
        {"a link to a private folder",
         [](const std::string& path, const std::string& target) {
             ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsetenv("XDG_RUNTIME_DIR");
        c.make(fallback, elsewhere);
        const mode_t before = ModeOf(fallback);
        rbwin::EnsureRuntimeFolder();
        const std::string chosen = Runtime();
        EXPECT_EQ(fs::path(chosen).parent_path(), fs::path(temp));
        EXPECT_EQ(fs::path(chosen).filename().string().rfind("radiance-baker-runtime-", 0), 0u)
            << chosen;
        EXPECT_TRUE(IsPrivateFolder(chosen));
        EXPECT_EQ(ModeOf(fallback), before);
        unlink(fallback.c_str());
    }
}

} // namespace
