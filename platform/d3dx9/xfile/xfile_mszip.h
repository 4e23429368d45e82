// Decompression of the compressed X file forms ("tzip", "bzip").
//
// Implements: the layout after the 16-byte header: a 32-bit total size,
// then blocks of { 16-bit decoded size, 16-bit stored size, "CK", deflate
// data }, each block a raw deflate stream that may refer back into the
// previous block's output (decoded with zlib, that output preset as its
// dictionary).
// Leaves out: writing compressed files (tests carry their own writer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rb::xfile {

// Upper bound on decoded data, far above any model this program draws.
constexpr size_t kMaxDecodedSize = size_t(256) << 20;

// Decodes `data` (the bytes after the header). Fails with a message naming
// the block and its offset (offsets count from the start of the file).
bool DecompressMszip(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                     std::string* error);

} // namespace rb::xfile
