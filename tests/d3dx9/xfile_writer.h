// Test-side writers of the other X file forms: turns a text X file into the
// binary form (32- or 64-bit floats) and packs either form into the
// compressed form. Written independently of the loader so that both forms
// of a fixture come from one hand-written text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xfile_test {

using Bytes = std::vector<uint8_t>;

// Text file (header included) -> binary file. Numbers become integer or
// float lists, strings carry a 32-bit separator, GUIDs are 16 bytes.
Bytes TextToBinary(const std::string& text, unsigned floatBits = 32);

// Any uncompressed file -> the compressed form ("tzip"/"bzip"): blocks of at
// most blockSize decoded bytes, each deflated with the previous block as
// dictionary.
Bytes Compress(const Bytes& file, size_t blockSize = 32768);

Bytes ReadFile(const std::string& path);
Bytes ToBytes(const std::string& s);

} // namespace xfile_test
