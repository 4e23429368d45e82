// Include files read from disk, the way effect files written on the platform name them.
//
// Implements: the reader that #include uses when the caller gives none. A name may use
// backslashes as folder separators ("effects\Phong.fxh"); it is looked for next to the
// including file, then in each folder of the include path in order. Folder and file
// names match without regard to case when no file has the exact name, as they do on the
// file system the files were written for. "file" and <file> are searched alike.
#pragma once

#include "platform/d3dx9/effect/preprocess.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rbfx {

// Effect and include files larger than this are refused: they are source
// text, and the program's own effect is about 20 KB.
constexpr uint64_t kMaxEffectSourceBytes = uint64_t(16) << 20;

// The name with backslashes turned into slashes.
std::string normalizeIncludeName(const std::string& name);

// The path of an existing regular file at `path`, matching each folder and file name of
// a relative or absolute path exactly or, failing that, without regard to case; empty
// when there is none.
std::string findFileAnyCase(const std::string& path);

// A reader that searches next to the including file, then along `includePath` ("" is
// the current folder).
IncludeReader diskIncludeReader(std::vector<std::string> includePath);

} // namespace rbfx
