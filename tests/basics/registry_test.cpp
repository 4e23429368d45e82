// The read-only registry over the settings file.
#include "platform/win/registry.h"

#include "tests/basics/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Spaces around the equals sign and at the line's end are not part of a name or value, but the one
// inside the path is. Both comment signs appear, and the line starting with # also contains an
// equals sign, so a parser that did not skip it would produce a value. The last section repeats
// the layout under another root.
const char kSettings[] = "; media search\n"
                         "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\DirectX SDK]\n"
                         "DX9SDK Samples Path = /opt/radiance baker \n"
                         "# a comment=not a value\n"
                         "Empty=\n"
                         "\n"
                         "[HKEY_CURRENT_USER\\Software\\Other]\n"
                         "Name=other\n";

class RegistryTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        // The string returned by Write lives only until the end of this statement, so the pointer
        // is valid just during the call.
        RbSetSettingsFileForTesting(dir.Write("settings.ini", kSettings).c_str());
    }
    // Null returns to the default file lookup, which DefaultFileFollowsConfigHome relies on.
    void TearDown() override { RbSetSettingsFileForTesting(nullptr); }

    // Reads a string value of HKEY_LOCAL_MACHINE\<subKey>; the result code of
    // the first failing call.
    LONG Read(const char* subKey, const char* name, std::string& value) {
        HKEY key = nullptr;
        LONG result = RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key);
        // No key was opened here, so there is none to close, and `value` keeps what the caller put
        // in it.
        if (result != ERROR_SUCCESS)
            return result;
        char buffer[MAX_PATH];
        // On input this is the buffer's capacity in bytes; on success it becomes the length of the
        // data.
        DWORD size = sizeof(buffer);
        DWORD type = REG_NONE;
        result = RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)buffer, &size);
        // The key is closed before the query result is looked at, so a failed query does not leave
        // it open.
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        if (result == ERROR_SUCCESS) {
            EXPECT_EQ(type, REG_SZ);
            // The reported size counts the terminator: 20 for the 19 characters of "/opt/radiance
            // baker", and 1 for the empty value.
            EXPECT_EQ(size, std::strlen(buffer) + 1);
            value = buffer;
        }
        return result;
    }
};

TEST_F(RegistryTest, ReadsValuesByCaseInsensitiveNames) {
    // A null `value` marks a row that must fail. The rows also show that a trailing backslash on
    // the key is accepted, and that an empty value is found while a missing one is an error.
    struct Case {
        const char* subKey;
        const char* name;
        LONG result;
        const char* value;
    } cases[] = {
        {"Software\\Microsoft\\DirectX SDK", "DX9SDK Samples Path", ERROR_SUCCESS,
         "/opt/radiance baker"},
        {"software\\MICROSOFT\\directx sdk", "dx9sdk samples path", ERROR_SUCCESS,
         "/opt/radiance baker"},
        {"Software\\Microsoft\\DirectX SDK\\", "Empty", ERROR_SUCCESS, ""},
        {"Software\\Microsoft\\DirectX SDK", "Missing", ERROR_FILE_NOT_FOUND, nullptr},
        {"Software\\Microsoft\\DirectX SDK", "# a comment", ERROR_FILE_NOT_FOUND, nullptr},
        {"Software\\Microsoft\\Missing", "Name", ERROR_FILE_NOT_FOUND, nullptr},
        // Sections are per root: this key lives under HKEY_CURRENT_USER.
        {"Software\\Other", "Name", ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        std::string value = "unset";
        EXPECT_EQ(Read(c.subKey, c.name, value), c.result) << c.subKey << " : " << c.name;
        if (c.value) {
            EXPECT_EQ(value, c.value) << c.subKey << " : " << c.name;
        }
    }
}

TEST_F(RegistryTest, OpensKeysStepByStep) {
    // The second open starts from the handle of the first, so its path is relative to "Software",
    // which has no section line of its own in the file.
    HKEY software = nullptr, sdk = nullptr;
    // A key exists when a section lies below it.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &software), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(software, "Microsoft\\DirectX SDK", 0, KEY_READ, &sdk), ERROR_SUCCESS);
    // With a null data pointer the query only asks for the size, so starting from zero is not an
    // error.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(sdk, "DX9SDK Samples Path", nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof("/opt/radiance baker"));
    // A value belongs to its exact key: the parent does not see the values of a section below it.
    EXPECT_EQ(RegQueryValueExA(software, "DX9SDK Samples Path", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(sdk), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(software), ERROR_SUCCESS);
    // A name that only starts like a section is not a key.
    HKEY partial = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Soft", 0, KEY_READ, &partial),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(partial, nullptr);
}

TEST_F(RegistryTest, ShortBufferReportsSizeNeeded) {
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\DirectX SDK", 0, KEY_READ, &key),
        ERROR_SUCCESS);
    // Eight bytes are fewer than the 20 needed. The old text must survive, so a value that does
    // not fit is not copied in part.
    char buffer[8] = "keep";
    DWORD size = sizeof(buffer);
    EXPECT_EQ(RegQueryValueExA(key, "DX9SDK Samples Path", nullptr, nullptr, (LPBYTE)buffer, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof("/opt/radiance baker"));
    EXPECT_STREQ(buffer, "keep");
    // A data buffer without a size pointer is rejected, since its capacity is unknown.
    EXPECT_EQ(
        RegQueryValueExA(key, "DX9SDK Samples Path", nullptr, nullptr, (LPBYTE)buffer, nullptr),
        ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_F(RegistryTest, RefusesWritingAndBadHandles) {
    HKEY key = nullptr;
    // "Software" can be opened for reading, so the refusal comes from the requested access and not
    // from a missing key.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_WRITE, &key),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The closed key is no longer usable, and closing it again fails.
    HKEY child = nullptr;
    // RegCloseKey takes the handle by value, so `key` still holds the old handle and can be used
    // to test the closed state.
    EXPECT_EQ(RegOpenKeyExA(key, "Microsoft", 0, KEY_READ, &child), ERROR_INVALID_HANDLE);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    // A predefined root was never opened, yet closing it reports success, unlike the closed handle
    // above.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, MissingFileIsAnEmptyRegistry) {
    // This replaces the file chosen in SetUp with a path at which nothing was written. The open
    // then fails as it would for an unknown key, with no separate error for the file.
    RbSetSettingsFileForTesting((dir.Path() + "/absent.ini").c_str());
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string because the pointer from getenv may become invalid
        // once setenv or unsetenv runs.
        const char* old = std::getenv(name);
        if (old)
            old_ = old;
        had_ = old != nullptr;
        // A null `value` means the variable is to be absent during the scope, which differs from
        // being empty.
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::string old_;
    // Tells a variable that was unset from one that was set to an empty string, since `old_` is
    // empty in both cases.
    bool had_;
};

TEST_F(RegistryTest, DefaultFileFollowsConfigHome) {
    // SetUp has named a file explicitly, and that must be undone before the default location is
    // used.
    RbSetSettingsFileForTesting(nullptr);
    dir.Write("config/radiance-baker/settings.ini", kSettings);
    std::string value;
    {
        ScopedEnv config("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str());
        EXPECT_EQ(Read("Software\\Microsoft\\DirectX SDK", "DX9SDK Samples Path", value),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, "/opt/radiance baker");
    }
    {
        // Without XDG_CONFIG_HOME the file is under ~/.config.
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        // The test folder acts as the home folder. So far it holds "config" but not ".config", so
        // the first read must fail even though the previous block found its file.
        ScopedEnv home("HOME", dir.Path().c_str());
        EXPECT_EQ(Read("Software\\Microsoft\\DirectX SDK", "DX9SDK Samples Path", value),
                  ERROR_FILE_NOT_FOUND);
        // Creating the file after a failed read and reading again shows that the earlier miss is
        // not remembered.
        dir.Write(".config/radiance-baker/settings.ini", kSettings);
        EXPECT_EQ(Read("Software\\Microsoft\\DirectX SDK", "DX9SDK Samples Path", value),
                  ERROR_SUCCESS);
    }
}

} // namespace
