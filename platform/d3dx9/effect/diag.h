// Source files and the one error reporter of the effect compiler.
//
// Implements: the source files a compile reads (kept alive for the whole
// compile so tokens can point into them), source positions, and the
// reporter that every stage uses: "file(line,col): error: message",
// followed by the offending line and a caret under the column.
// Leaves out: warnings as errors and message localisation.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rbfx {

struct SourceFile {
    std::string name; // as shown in messages ("hlsl.fx", "dir/common.fxh")
    std::string dir;  // folder that relative includes start from ("" = current)
    std::string text;
};

struct Loc {
    const SourceFile* file = nullptr;
    int line = 0; // 1-based
    int col = 0;  // 1-based, in bytes
};

// Longest line quoted in a message; longer lines are cut around the caret.
constexpr int kQuoteWindow = 120;
// A hostile file cannot flood the message buffer: after this many errors the
// compile stops.
constexpr int kMaxErrors = 100;

class Diagnostics {
public:
    void error(Loc loc, const std::string& message);
    void warning(Loc loc, const std::string& message);
    // An error without position (missing file, bad arguments).
    void error(const std::string& message);

    int errorCount() const { return errors_; }
    bool failed() const { return errors_ > 0; }
    // True once kMaxErrors have been reported; stages should stop early.
    bool saturated() const { return errors_ >= kMaxErrors; }
    const std::string& text() const { return text_; }

private:
    void report(Loc loc, const char* kind, const std::string& message);
    std::string text_;
    int errors_ = 0;
    bool cutOff_ = false;
};

// Owns every source file and every piece of text that the preprocessor makes
// (pasted and stringised tokens), so that string views stay valid.
class SourceStore {
public:
    const SourceFile* add(std::string name, std::string dir, std::string text);
    std::string_view keep(std::string text);

private:
    std::deque<SourceFile> files_;
    std::deque<std::string> strings_;
};

// printf-style formatting into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

} // namespace rbfx
