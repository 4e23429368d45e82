// Files, paths and the last-error code (see files.h).
//
// Sections: last error; full paths; opening and closing files; attributes.
#include "platform/win/files.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- Last error -------------------------------------------------------------

static thread_local DWORD lastError = ERROR_SUCCESS;

DWORD GetLastError() {
    return lastError;
}

void SetLastError(DWORD errorCode) {
    lastError = errorCode;
}

// The default covers every errno value not listed, so a new case is needed only where callers must
// tell a failure apart.
static DWORD ErrorFromErrno(int error) {
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    // This is what flock reports when LOCK_NB meets a conflicting lock.
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

// The error for a name that does not exist: a missing file in an existing
// folder is ERROR_FILE_NOT_FOUND, a missing folder on the way
// ERROR_PATH_NOT_FOUND.
static DWORD ErrorForPath(const std::string& path, int error) {
    // Only ENOENT is ambiguous, since it is reported for a missing file as well as for a missing
    // folder. The errno value arrives as an argument, so the stat below may overwrite errno
    // without harm.
    if (error != ENOENT)
        return ErrorFromErrno(error);
    // Without a slash the folder is the current directory, and a slash at position 0 means the
    // root; neither needs a check. For "a/b.txt" the folder tested is "a".
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return ERROR_FILE_NOT_FOUND;
    struct stat info;
    std::string folder = path.substr(0, slash);
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                     : ERROR_PATH_NOT_FOUND;
}

// A name with every '\' read as the separator '/'.
static std::string WithSlashes(LPCSTR name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

// ---- Full paths ---------------------------------------------------------------

// Joins `name` to the current directory (unless it is absolute) and removes
// ".", ".." and repeated separators without touching the file system.
static bool ResolvePath(LPCSTR name, std::string& resolved) {
    std::string path = WithSlashes(name);
    if (path.empty() || path[0] != '/') {
        // getcwd fails with ERANGE while the buffer is too short, so the buffer doubles until the
        // path fits; other errors end the attempt with errno set.
        std::vector<char> cwd(4096);
        while (!getcwd(cwd.data(), cwd.size())) {
            if (errno != ERANGE)
                return false;
            cwd.resize(cwd.size() * 2);
        }
        path = std::string(cwd.data()) + "/" + path;
    }
    // Remembered here because the split below drops empty parts and with them the final '/'. The
    // path cannot be empty at this point, so back() is valid.
    bool trailingSeparator = path.back() == '/';
    std::vector<std::string> parts;
    size_t begin = 0;
    // The bound includes path.size() so that the part after a final '/' is visited too; it is
    // empty and gets skipped. Setting begin to end + 1 then passes the bound and ends the loop.
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(begin, end - begin);
        // A ".." at the root has nothing to remove and is ignored, so "/../a" becomes "/a". With
        // "/home" as current directory, "x\..\y/" becomes "/home/y/".
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    resolved.clear();
    for (const std::string& part : parts)
        resolved += "/" + part;
    // When no part is left, as for "/a/..", the result is the root "/", and no second separator is
    // added.
    if (resolved.empty() || trailingSeparator)
        resolved += "/";
    return true;
}

DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart) {
    if (!fileName || fileName[0] == '\0') {
        SetLastError(fileName ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string resolved;
    if (!ResolvePath(fileName, resolved)) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    if (resolved.size() + 1 > 0xFFFFFFFFu) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    // The two results count differently: "/a/b" needs 5 with its terminator, so a buffer of 4
    // yields 5 and stays unwritten, while a buffer of 5 is filled and yields 4.
    DWORD needed = (DWORD)resolved.size() + 1;
    if (!buffer || bufferLength < needed)
        return needed;
    std::memcpy(buffer, resolved.c_str(), needed);
    if (filePart) {
        // A resolved path starts with '/', so a separator is always found. In "/a/b.txt" it is at
        // 2 and the file part starts at offset 3.
        size_t slash = resolved.find_last_of('/');
        *filePart = slash + 1 < resolved.size() ? buffer + slash + 1 : nullptr;
    }
    return needed - 1;
}

// ---- Opening and closing files ---------------------------------------------------

namespace {

// The address of this record is the HANDLE value given to the program. CreateFileA allocates it
// and CloseHandle deletes it.
struct OpenFile {
    int descriptor;
};

// Handles are looked up here before use, so a stale or foreign value is
// refused instead of being dereferenced.
std::mutex handlesMutex;
// Callers must hold handlesMutex while they use the set, as the reference is returned without
// locking.
std::unordered_set<OpenFile*>& LiveHandles() {
    static std::unordered_set<OpenFile*> handles;
    return handles;
}

} // namespace

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD creationDisposition,
                   DWORD /*flagsAndAttributes*/, HANDLE /*templateFile*/) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (fileName[0] == '\0') {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (creationDisposition != OPEN_EXISTING || (desiredAccess & ~GENERIC_READ) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = WithSlashes(fileName);
    // O_NONBLOCK keeps the open from waiting on a pipe without a writer, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor, and so its lock, out
    // of programs started later.
    int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) {
        SetLastError(ErrorForPath(path, errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    // A folder can be opened with O_RDONLY, so the type has to be tested here. Asking the
    // descriptor rather than the path describes the very file that was opened, even if the name
    // has been replaced since.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(descriptor);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // Sharing: a reader that lets others read takes a shared lock, one that
    // does not takes an exclusive lock; either fails if it conflicts with a
    // lock already held.
    int lockKind = (shareMode & FILE_SHARE_READ) ? LOCK_SH : LOCK_EX;
    if (flock(descriptor, lockKind | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        int error = errno;
        close(descriptor);
        SetLastError(error == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    OpenFile* file = new OpenFile{descriptor};
    {
        std::lock_guard<std::mutex> lock(handlesMutex);
        LiveHandles().insert(file);
    }
    SetLastError(ERROR_SUCCESS);
    return file;
}

BOOL CloseHandle(HANDLE handle) {
    OpenFile* file = static_cast<OpenFile*>(handle);
    {
        std::lock_guard<std::mutex> lock(handlesMutex);
        // Looking up and removing in one step under the mutex lets only one of two threads closing
        // the same handle go on to free it.
        if (LiveHandles().erase(file) == 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    // Closing the descriptor also gives up the flock taken in CreateFileA. The record has left the
    // set by now, so this needs no mutex.
    close(file->descriptor);
    delete file;
    return TRUE;
}

// ---- Attributes -------------------------------------------------------------------

DWORD GetFileAttributesA(LPCSTR fileName) {
    if (!fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat info;
    std::string path = WithSlashes(fileName);
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ErrorForPath(path, errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Folders are tested too, so a folder without write permission reports both bits, 0x11.
    if (access(path.c_str(), W_OK) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    // FILE_ATTRIBUTE_NORMAL is reported only when no other bit is set.
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}
