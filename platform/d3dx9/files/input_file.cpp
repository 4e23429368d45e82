// Reading a whole input file (see input_file.h).
#include "platform/d3dx9/files/input_file.h"

#include "platform/d3dx9/d3dx9_buffer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rb::files {

namespace {

// Both public readers go through one helper that opens the path and inspects the resulting
// descriptor. On success that descriptor passes to the caller, which has to close it: the full
// read does so after filling its buffer, the check-only call at once. Failures travel back as a
// message plus an HRESULT, and on success neither of these outputs is written.
constexpr uint64_t kMiB = uint64_t(1) << 20;

std::string SizeText(uint64_t bytes) {
    char text[48];
    if (bytes < kMiB) {
        std::snprintf(text, sizeof text, "%llu bytes", (unsigned long long)bytes);
    } else if (bytes % kMiB == 0) {
        std::snprintf(text, sizeof text, "%llu MiB", (unsigned long long)(bytes / kMiB));
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", (double)bytes / (double)kMiB);
    }
    return text;
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode)) {
        return "a character device";
    }
    if (S_ISBLK(mode)) {
        return "a block device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a file";
}

// The constant false lets a caller report and return in one statement. Both output pointers are
// written unconditionally, so they must not be null.
bool Fail(const std::string& what, HRESULT hr, std::string* problem, HRESULT* code) {
    *problem = what;
    *code = hr;
    return false;
}

// Opens `path` for reading without blocking and checks the descriptor: a
// regular file of at most `maxBytes`. Returns the descriptor, or -1.
int OpenChecked(const char* path, uint64_t maxBytes, uint64_t* size, std::string* problem,
                HRESULT* code) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Saved first, because building the message could change errno.
        const int error = errno;
        Fail(std::string("cannot open the file (") + std::strerror(error) + ")",
             HRESULT_FROM_WIN32(error == ENOENT || error == ENOTDIR ? ERROR_FILE_NOT_FOUND
                                                                    : ERROR_ACCESS_DENIED),
             problem, code);
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) != 0) {
        Fail(std::string("cannot read the file (") + std::strerror(errno) + ")",
             D3DXERR_INVALIDDATA, problem, code);
    } else if (!S_ISREG(info.st_mode)) {
        Fail(std::string("not a regular file (") + KindOf(info.st_mode) + ")", D3DXERR_INVALIDDATA,
             problem, code);
    } else if ((uint64_t)info.st_size > maxBytes) {
        Fail("file too large (" + SizeText((uint64_t)info.st_size) + "; at most " +
                 SizeText(maxBytes) + ")",
             D3DXERR_INVALIDDATA, problem, code);
    } else {
        *size = (uint64_t)info.st_size;
        // Ownership of the descriptor moves to the caller here; the failing branches fall through
        // to the close below.
        return fd;
    }
    close(fd);
    return -1;
}

} // namespace

bool ReadInputFile(const char* path, uint64_t maxBytes, std::vector<uint8_t>* bytes,
                   std::string* problem, HRESULT* code) {
    uint64_t size = 0;
    const int fd = OpenChecked(path, maxBytes, &size, problem, code);
    if (fd < 0) {
        return false;
    }
    // An empty file gives size 0, so the loop is skipped and the call succeeds with no bytes.
    bytes->resize((size_t)size);
    size_t done = 0;
    int error = 0;
    while (done < bytes->size()) {
        // A read may deliver less than asked, so each pass continues at the offset reached so far.
        const ssize_t got = read(fd, bytes->data() + done, bytes->size() - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // Zero from read means the end came before the expected size; error 0 later selects
            // the "became shorter" text. Keeping errno here also protects it from the close.
            error = got < 0 ? errno : 0;
            break;
        }
        done += (size_t)got;
    }
    close(fd);
    if (done != bytes->size()) {
        // Drops the partly filled buffer so that a failed read leaves no data behind.
        bytes->clear();
        return Fail(error != 0 ? std::string("cannot read the file (") + std::strerror(error) + ")"
                               : std::string("cannot read the file (it became shorter)"),
                    D3DXERR_INVALIDDATA, problem, code);
    }
    return true;
}

bool CheckInputFile(const char* path, uint64_t maxBytes, std::string* problem, HRESULT* code) {
    uint64_t size = 0;
    const int fd = OpenChecked(path, maxBytes, &size, problem, code);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

std::string ShownName(const char* path) {
    // The null test must come first, since building a std::string from null is undefined.
    return path != nullptr && *path != '\0' ? std::string(path) : std::string("(no file name)");
}

} // namespace rb::files
