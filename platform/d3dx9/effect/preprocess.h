// The preprocessor of the effect language.
//
// Implements: object-like and function-like macros (with # and ##, variadic
// __VA_ARGS__), #undef, #if/#ifdef/#ifndef/#elif/#else/#endif with integer
// expressions and defined(), #include "file" and <file> through a reader
// (include_files.h reads them from disk), include loops and depth,
// #pragma once, #pragma pack_matrix (passed on to the parser), other pragmas
// ignored, #error, #warning, #line (accepted, positions are not renumbered),
// macros passed in by the caller, __LINE__ and __FILE__, #if expressions of integers
// and of floating-point numbers (2.0 > 1.5).
#pragma once

#include "platform/d3dx9/effect/token.h"

#include <functional>
#include <string>
#include <vector>

namespace rbfx {

struct MacroDefinition {
    std::string name;
    std::string value;
};

// An included file as a reader returns it.
struct IncludedFile {
    std::string name; // identity and name in messages
    std::string dir;  // folder for the includes it makes
    std::string text;
};

// Finds `name` (as written in the directive) for the file `from`; returns
// false when it cannot be read.
using IncludeReader = std::function<bool(const std::string& name, bool angled,
                                         const SourceFile* from, IncludedFile& out)>;

// Limits that keep a hostile file from exhausting the compiler.
constexpr int kMaxIncludeDepth = 32;
constexpr int kMaxMacroDepth = 64;             // nested argument pre-expansion
constexpr size_t kMaxExpandedTokens = 1000000; // tokens made by macro expansion
constexpr int kMaxIfExprDepth = 128;

// Preprocesses `main` into the token stream the parser reads (ends in Eof).
std::vector<Token> preprocess(const SourceFile* main, const std::vector<MacroDefinition>& defines,
                              const IncludeReader& reader, SourceStore& store, Diagnostics& diag);

} // namespace rbfx
