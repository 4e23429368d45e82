// The token encoding of shader programs: the DWORD stream that
// IDirect3DDevice9::CreateVertexShader/CreatePixelShader receive.
//
// The stream is self-delimiting and can be read from a bare pointer:
//   token 0   version: 0xFFFE0000 (vertex) or 0xFFFF0000 (pixel) | major << 8 | minor
//   token 1   kTokenMagic, the format's identity and revision
//   token 2   total length of the stream in tokens, this header and the end token included
//   ...       sections, each a tag token (kind << 16 | payload length in tokens) followed by
//             its payload: counts, inputs, outputs, samplers, literals, constant names and
//             code, in that order
//   last      kTokenEnd
// Decode first reads the three header tokens, then only within the stated length, and
// checks that the last token is kTokenEnd before looking at anything else. It then
// rebuilds the Program and runs Validate on it, so every index, count, nesting and
// opcode/operand combination of an untrusted stream is checked; on any fault it returns
// false with a message naming the place (token offset or instruction) and the problem.
// Encode writes a validated program; Decode(Encode(p)) gives back an equal program.
#pragma once

#include "platform/shader/program.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rb::shader {

inline constexpr uint32_t kTokenMagic = 0x31485352; // "RSH1" read as little-endian bytes
inline constexpr uint32_t kTokenEnd = 0x0000FFFF;
inline constexpr uint32_t kVertexVersionBase = 0xFFFE0000;
inline constexpr uint32_t kPixelVersionBase = 0xFFFF0000;

// The token stream of a validated program (empty if the program is not validated).
std::vector<uint32_t> Encode(const Program& program);

// Decodes and validates a stream of at most `available` tokens (pass SIZE_MAX when only
// a pointer is known: the stated length then bounds the read). Never reads past the
// stated length or `available`, whichever is smaller.
bool Decode(const uint32_t* tokens, size_t available, Program* out, std::string* error);

// The stated length in tokens of a stream (0 when the header is not one of ours), for
// GetFunction-style copies. Reads the first three tokens only.
size_t StreamLength(const uint32_t* tokens, size_t available);

} // namespace rb::shader
