// Files written all or nothing (see staged_file.h).
#include "app/bake/staged_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// For example, map.png gives ".", /map.png gives "/" and out/map.png gives out.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Empty for a path that ends in a slash, which is how CheckOutputWritable recognises a folder
// name.
std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Takes the code as a parameter because Stage reports only after close has run, and close may
// change errno.
std::string SystemError(const std::string& what, const std::string& path, int code) {
    return what + " '" + path + "': " + std::strerror(code);
}

// Loops because write may accept only part of the data. An interrupted call is retried: the tool's
// stop signals should not spoil a file halfway. On false, errno still holds the cause.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= (size_t)written;
    }
    return true;
}

// The permissions a newly created file would get (0666 less the umask);
// mkstemp makes its file private, and the target should not be.
mode_t NewFileMode() {
    // The mask can only be read by setting another, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Renames without replacing an existing target. Where the file system cannot
// do that in one step, a hard link gives the same guarantee.
int RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only errors that mean "not supported here" go on to the link. Others, such as EEXIST, return
    // with errno intact for Commit's message.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        return -1;
    }
    if (link(from, to) != 0) {
        return -1;
    }
    unlink(from);
    return 0;
}

} // namespace

StagedFile::StagedFile(StagedFile&& other) noexcept
    : targetPath(std::move(other.targetPath)), tempPath(std::move(other.tempPath)) {
    // A moved-from string may still hold text. Clearing it leaves one owner of the temporary file,
    // so the other object's Discard cannot delete it.
    other.tempPath.clear();
}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
    if (this != &other) {
        // Removes this object's own staged file before its name is replaced, or nothing would
        // remember to delete it.
        Discard();
        targetPath = std::move(other.targetPath);
        tempPath = std::move(other.tempPath);
        other.tempPath.clear();
    }
    return *this;
}

bool StagedFile::Stage(const std::string& path, const std::vector<uint8_t>& bytes,
                       std::string* error) {
    Discard();
    // Staged in the target's folder because rename cannot cross file systems. For out/map.png the
    // pattern is out/.map.png.XXXXXX, and mkstemp writes the real name over the X characters.
    std::string pattern = FolderOf(path) + "/." + BaseNameOf(path) + ".XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
        *error = SystemError("cannot create a file beside", path, errno);
        return false;
    }
    // Recorded before anything is written, so Discard can remove the file after a failure below.
    tempPath = pattern;
    targetPath = path;

    int code = 0;
    // The data is synced before Commit renames it, so that a crash does not leave the target's
    // name on incomplete contents.
    if (!WriteAll(fd, bytes.data(), bytes.size()) || fchmod(fd, NewFileMode()) != 0 ||
        fsync(fd) != 0) {
        code = errno;
    }
    // Closes after a failure too, but keeps the earlier error, which is the real cause.
    if (close(fd) != 0 && code == 0) {
        code = errno;
    }
    if (code != 0) {
        *error = SystemError("cannot write", path, code);
        Discard();
        return false;
    }
    return true;
}

bool StagedFile::Commit(bool overwrite, std::string* error) {
    if (tempPath.empty()) {
        *error = "nothing staged for '" + targetPath + "'";
        return false;
    }
    const int result = overwrite ? rename(tempPath.c_str(), targetPath.c_str())
                                 : RenameNoReplace(tempPath.c_str(), targetPath.c_str());
    if (result != 0) {
        *error = errno == EEXIST ? "'" + targetPath + "' exists (use --force to overwrite it)"
                                 : SystemError("cannot write", targetPath, errno);
        Discard();
        return false;
    }
    // The temporary name is gone now. Leaving it empty makes Discard do nothing and a second
    // Commit fail.
    tempPath.clear();

    // Make the rename itself durable.
    const int folder = open(FolderOf(targetPath).c_str(), O_RDONLY | O_DIRECTORY);
    // The file is already in place, so a failure to open or sync the folder does not fail the
    // commit.
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

// Does nothing when no file is staged. Callers build their error text first, since unlink may
// change errno.
void StagedFile::Discard() {
    if (!tempPath.empty()) {
        unlink(tempPath.c_str());
        tempPath.clear();
    }
}

bool CheckOutputWritable(const std::string& path, bool overwrite, std::string* error) {
    const std::string folder = FolderOf(path);
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        *error = SystemError("cannot write to folder", folder, errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *error = SystemError("cannot write to folder", folder, ENOTDIR);
        return false;
    }
    // Creating and renaming entries needs both write and search permission on the folder.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = SystemError("cannot write to folder", folder, errno);
        return false;
    }
    if (BaseNameOf(path).empty()) {
        *error = "'" + path + "' names a folder, not a file";
        return false;
    }
    // Looks at a symbolic link itself, not its target, so even a dangling link counts as existing.
    // This matches rename, which replaces the link.
    if (lstat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            *error = "'" + path + "' is a folder";
            return false;
        }
        if (!overwrite) {
            *error = "'" + path + "' exists (use --force to overwrite it)";
            return false;
        }
    } else if (errno != ENOENT) {
        *error = SystemError("cannot write", path, errno);
        return false;
    }
    return true;
}
