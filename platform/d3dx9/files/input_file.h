// Reading a whole input file (a model, an image) for the loaders.
//
// Implements: opening without blocking, so that a FIFO without a writer or a
// device cannot stall the caller; refusing everything but a regular file and
// files above a size limit before any memory is allocated for them; reading
// the file whole. The file is checked on the open descriptor itself, so what
// is checked is what is read.
// Leaves out: memory mapping, files that change size while being read (they
// fail as unreadable).
#pragma once

#include "platform/win/win_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rb::files {

// Fills `bytes` with the whole file. On failure returns false and sets
// `problem` to what is wrong in words ("cannot open the file (No such file or
// directory)", "not a regular file (a folder)", "file too large (600 MiB; at
// most 512 MiB)", "cannot read the file (...)") and `code` to the matching
// failure code: HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) or
// HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) when it cannot be opened, otherwise
// D3DXERR_INVALIDDATA.
bool ReadInputFile(const char* path, uint64_t maxBytes, std::vector<uint8_t>* bytes,
                   std::string* problem, HRESULT* code);

// The same checks without reading: true when `path` opens as a regular file
// of at most `maxBytes`.
bool CheckInputFile(const char* path, uint64_t maxBytes, std::string* problem, HRESULT* code);

// How a file is named in a message: the path as given, or "(no file name)"
// for an empty one.
std::string ShownName(const char* path);

} // namespace rb::files
