// Files written all or nothing.
//
// A StagedFile writes its bytes to a temporary file beside the target (same
// folder, so the final rename never crosses file systems), flushed to disk,
// and puts it in place with one rename on Commit. Until then the target is
// untouched; a StagedFile destroyed without a commit removes its temporary
// file. So an interrupted or failed run never leaves a half-written target:
// either the old state or the complete new file.
//
// CheckOutputWritable tells before a long job whether a target could be
// written at all (folder exists and is writable, no file in the way unless
// overwriting is allowed), so that the job is not wasted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class StagedFile {
public:
    StagedFile() = default;
    ~StagedFile() { Discard(); }
    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&& other) noexcept;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Writes `bytes` to a new temporary file beside `path`. False with a
    // message in `error` (and nothing left behind) on failure.
    bool Stage(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

    // Renames the staged file to its target. Without `overwrite`, an existing
    // target is kept and the commit fails. False with a message on failure;
    // the temporary file is then removed.
    bool Commit(bool overwrite, std::string* error);

    // Removes the temporary file if it is still there.
    void Discard();

    const std::string& TemporaryPath() const { return tempPath; }

private:
    std::string targetPath;
    std::string tempPath; // empty when nothing is staged
};

// True when `path` could be written: its folder exists and is writable, and
// no file is there (or `overwrite` is set and it is not a folder). Otherwise
// false with a message in `error`.
bool CheckOutputWritable(const std::string& path, bool overwrite, std::string* error);
