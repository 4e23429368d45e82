// Full paths, the open test, handles, attributes and the last error.
#include "platform/win/files.h"

#include "tests/basics/temp_dir.h"

#include <gtest/gtest.h>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Checks the Windows-style file calls against real POSIX files: how names become full paths, which
// opens succeed, when a handle may be closed, and which code GetLastError gives after a failure.
// Each test runs with a fresh directory as the current one, so its relative names resolve there.
// The directory is declared before the object that enters it, because members are built in that
// order and destroyed in reverse.
class FilesTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedCurrentDir cwd{dir.Path()};
};

TEST_F(FilesTest, FullPathResolvesAgainstCurrentDirectory) {
    const std::string& d = dir.Path();
    // The name "." resolves to the directory itself, so the file part expected for it is the
    // directory's own last component.
    const std::string dirName = d.substr(d.rfind('/') + 1);
    struct Case {
        const char* name;
        std::string expected;
        std::optional<std::string> filePart;
    } cases[] = {
        {"map.x", d + "/map.x", "map.x"},
        {"textures\\wood.bmp", d + "/textures/wood.bmp", "wood.bmp"},
        {"a/./b/../c.txt", d + "/a/c.txt", "c.txt"},
        {"a\\\\b//c", d + "/a/b/c", "c"},
        {"sub/", d + "/sub/", std::nullopt},
        {"sub\\", d + "/sub/", std::nullopt},
        {".", d, dirName},
        {"/abs/x.fx", "/abs/x.fx", "x.fx"},
        {"\\abs\\x.fx", "/abs/x.fx", "x.fx"},
        {"/../../up", "/up", "up"},
        {"/", "/", std::nullopt},
    };
    // Backslashes count as separators and come out as slashes, repeated ones collapse, and ".."
    // stops at the root. A trailing separator is kept and means that there is no file part, hence
    // the null pointer expected for "sub/" and "/".
    for (const Case& c : cases) {
        char buffer[MAX_PATH];
        LPSTR filePart = buffer; // must be overwritten
        DWORD length = GetFullPathNameA(c.name, MAX_PATH, buffer, &filePart);
        EXPECT_EQ(length, c.expected.size()) << c.name;
        EXPECT_EQ(std::string(buffer), c.expected) << c.name;
        if (c.filePart) {
            ASSERT_NE(filePart, nullptr) << c.name;
            EXPECT_EQ(std::string(filePart), *c.filePart) << c.name;
            // The file part has to point into the buffer and run to its end, not to a copy. For
            // "/abs/x.fx" the length is 9 and the part starts at offset 5, so 5 + 4 = 9.
            EXPECT_EQ(filePart + c.filePart->size(), buffer + length) << c.name;
        } else {
            EXPECT_EQ(filePart, nullptr) << c.name;
        }
    }
}

TEST_F(FilesTest, FullPathReportsSizeNeededWhenBufferIsShort) {
    std::string expected = dir.Path() + "/map.x";
    // This counts characters without the terminator. Success returns that count, while a short
    // buffer returns one more, so a caller can tell them apart by comparing the result with the
    // size it passed: for a path of 10 characters, size 10 returns 11 and size 11 returns 10.
    DWORD exact = (DWORD)expected.size();
    char buffer[MAX_PATH] = "untouched";
    // Room for the characters but not the terminator: the size needed,
    // terminator included, and the buffer is left alone.
    EXPECT_EQ(GetFullPathNameA("map.x", exact, buffer, nullptr), exact + 1);
    EXPECT_STREQ(buffer, "untouched");
    // A null buffer of size 0 is the way to ask how much room is needed.
    EXPECT_EQ(GetFullPathNameA("map.x", 0, nullptr, nullptr), exact + 1);
    EXPECT_EQ(GetFullPathNameA("map.x", exact + 1, buffer, nullptr), exact);
    EXPECT_EQ(std::string(buffer), expected);
}

TEST_F(FilesTest, FullPathFailsWithoutName) {
    char buffer[MAX_PATH];
    // Cleared first, so that a code left by an earlier call cannot satisfy the check.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetFullPathNameA("", MAX_PATH, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);
    EXPECT_EQ(GetFullPathNameA(nullptr, MAX_PATH, buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
}

// By default other readers are let in; a share of 0 asks for the file alone.
HANDLE OpenForReading(const char* name, DWORD share = FILE_SHARE_READ) {
    return CreateFileA(name, GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
}

TEST_F(FilesTest, OpensExistingFilesOnly) {
    dir.Write("textures/wood.bmp");
    HANDLE file = OpenForReading("textures\\wood.bmp");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(file));

    struct Case {
        const char* name;
        DWORD error;
    } failures[] = {
        {"missing.x", ERROR_FILE_NOT_FOUND},
        {"textures", ERROR_ACCESS_DENIED}, // a folder is not a file
        {"textures/wood.bmp/x", ERROR_PATH_NOT_FOUND},
        {"models\\map.x", ERROR_PATH_NOT_FOUND},
        {"textures\\missing.bmp", ERROR_FILE_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
    };
    // A missing last component gives ERROR_FILE_NOT_FOUND. A missing folder before it, or a plain
    // file used as one, gives ERROR_PATH_NOT_FOUND.
    for (const Case& c : failures) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(OpenForReading(c.name), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

TEST_F(FilesTest, RefusesWritingAndCreating) {
    dir.Write("map.x");
    EXPECT_EQ(CreateFileA("map.x", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_SUPPORTED);
    // Read access is allowed, so here it is CREATE_ALWAYS that causes the refusal.
    EXPECT_EQ(CreateFileA("new.x", GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/new.x"));
}

TEST_F(FilesTest, ExclusivelyLockedFileCountsAsUnopenable) {
    std::string path = dir.Write("held.x");
    // A flock lock belongs to the open file description, not to the process, so this descriptor
    // conflicts with a second open made by the same test and no helper process is needed.
    int holder = open(path.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(OpenForReading("held.x"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SHARING_VIOLATION);
    // Closing the only descriptor releases the lock, without which the opens below would be
    // refused too.
    close(holder);

    // Two shared readers coexist; a reader that shares nothing does not.
    HANDLE first = OpenForReading("held.x");
    HANDLE second = OpenForReading("held.x");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenForReading("held.x", 0), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_TRUE(CloseHandle(second));
}

TEST_F(FilesTest, CloseRefusesUnknownHandles) {
    dir.Write("map.x");
    HANDLE file = OpenForReading("map.x");
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(file));
    // Closing twice, or a value that never came from CreateFileA, fails
    // without touching it.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    // This is the value a failed CreateFileA returns, so closing the result of a failed open
    // reports failure.
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_FALSE(CloseHandle(nullptr));
}

TEST_F(FilesTest, Attributes) {
    dir.Write("textures/wood.bmp");
    // INVALID_FILE_ATTRIBUTES has every bit set, so a clear directory bit also shows that the call
    // succeeded.
    EXPECT_EQ(GetFileAttributesA("textures\\wood.bmp") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(GetFileAttributesA("textures") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesA("missing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
    // A missing parent folder is told apart from a missing file, as it is when opening.
    EXPECT_EQ(GetFileAttributesA("missing/file"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
}

} // namespace
