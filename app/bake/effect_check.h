// What the bake asks of its effect, checked before the baker loads it.
//
// CheckBakeEffect reads nothing but a regular file of a sane size (the
// compiler would block on a FIFO and allocate without bound on a device),
// compiles it on the baker's device as the baker will, and checks that the
// effect can do the bake's work:
//   - the technique "TShader" with passes 0 to 3: 0 the surface capture,
//     1 the gather, 2 the reduction, 3 the final copy. Each runs a pixel
//     shader, and the first three a vertex shader too (the final copy draws
//     a pre-transformed quad). Passes 4 to 6 draw only the interactive
//     program's lit view, which the tool never shows.
//   - the parameters the baker sets: mWVP, SrcTex, ReductionMap, MAP_WIDTH
//     and MAP_HEIGHT.
// The message names the effect as the user gave it; the compiler's own
// messages (which name it too) are passed on as they are.
#pragma once

#include "platform/d3dx9/d3dx9.h"

#include <cstdint>
#include <string>

// Effect files larger than this are refused. An effect is source text; the
// program's own is about 10 KB.
constexpr uint64_t kMaxEffectBytes = uint64_t(16) << 20;

// True when the bake can use the effect `effectFile`; otherwise false with
// the message in `error`.
bool CheckBakeEffect(IDirect3DDevice9* device, const std::string& effectFile, std::string* error);

// The structural checks alone, on a compiled effect: empty when the bake can
// run on it, otherwise what is missing (without the file name).
std::string EffectProblem(ID3DXEffect* effect);
