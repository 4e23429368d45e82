// The runtime folder Qt asks for (see runtime_folder.h).
#include "platform/win/internal/runtime_folder.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace rbwin {

namespace {

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder == '/' ? folder : "/tmp";
}

std::string UserName() {
    const passwd* user = getpwuid(geteuid());
    return user != nullptr && user->pw_name != nullptr ? user->pw_name : std::to_string(geteuid());
}

// A folder of this user that only this user can enter (its mode is set to
// 0700 if it was wider).
bool IsPrivateFolder(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return false;
    }
    return (info.st_mode & 07777) == 0700 || chmod(path.c_str(), 0700) == 0;
}

} // namespace

void EnsureRuntimeFolder() {
    const char* set = std::getenv("XDG_RUNTIME_DIR");
    if (set != nullptr && *set != '\0') {
        return;
    }
    std::string folder = TemporaryFolder() + "/runtime-" + UserName();
    mkdir(folder.c_str(), 0700);
    if (!IsPrivateFolder(folder)) {
        folder = TemporaryFolder() + "/radiance-baker-runtime-XXXXXX";
        if (mkdtemp(folder.data()) == nullptr) {
            return; // Qt will say what it misses
        }
    }
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

} // namespace rbwin
