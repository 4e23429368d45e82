// The error reporter: messages with file, line and column, quoting the line.
#include "platform/d3dx9/effect/diag.h"

#include <cstdarg>
#include <cstdio>

namespace rbfx {

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        vsnprintf(out.data(), out.size() + 1, fmt, ap);
    va_end(ap);
    return out;
}

const SourceFile* SourceStore::add(std::string name, std::string dir, std::string text) {
    files_.push_back(SourceFile{std::move(name), std::move(dir), std::move(text)});
    return &files_.back();
}

std::string_view SourceStore::keep(std::string text) {
    strings_.push_back(std::move(text));
    return strings_.back();
}

// The text of line `line` (1-based) of `text`, without its line break.
static std::string_view lineText(std::string_view text, int line) {
    size_t pos = 0;
    for (int i = 1; i < line; i++) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            return {};
        pos = nl + 1;
    }
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos)
        end = text.size();
    if (end > pos && text[end - 1] == '\r')
        end--;
    return text.substr(pos, end - pos);
}

// Quotes the line and puts a caret under the column. Tabs are kept in the
// caret line so it lines up with the quoted text; very long lines are cut to
// a window around the column.
static void quoteLine(std::string& out, Loc loc) {
    std::string_view line = lineText(loc.file->text, loc.line);
    if (line.empty())
        return;
    size_t col = loc.col > 0 ? size_t(loc.col - 1) : 0;
    if (col > line.size())
        col = line.size();
    size_t start = 0;
    std::string prefix;
    if (line.size() > size_t(kQuoteWindow)) {
        start = col > size_t(kQuoteWindow / 2) ? col - kQuoteWindow / 2 : 0;
        if (start > 0)
            prefix = "...";
        line = line.substr(start, kQuoteWindow);
    }
    out += "    " + prefix;
    for (char c : line)
        out += (c >= 0 && c < 32 && c != '\t') ? ' ' : c;
    out += "\n    " + std::string(prefix.size(), ' ');
    for (size_t i = start; i < col && i - start < line.size(); i++)
        out += line[i - start] == '\t' ? '\t' : ' ';
    out += "^\n";
}

void Diagnostics::report(Loc loc, const char* kind, const std::string& message) {
    if (cutOff_)
        return;
    if (loc.file)
        text_ += format("%s(%d,%d): ", loc.file->name.c_str(), loc.line, loc.col);
    text_ += kind;
    text_ += ": ";
    text_ += message;
    text_ += '\n';
    if (loc.file)
        quoteLine(text_, loc);
}

void Diagnostics::error(Loc loc, const std::string& message) {
    if (cutOff_)
        return;
    report(loc, "error", message);
    if (++errors_ == kMaxErrors) {
        text_ += "error: too many errors, compilation stopped\n";
        cutOff_ = true;
    }
}

void Diagnostics::error(const std::string& message) {
    error(Loc{}, message);
}

void Diagnostics::warning(Loc loc, const std::string& message) {
    if (errors_ < kMaxErrors)
        report(loc, "warning", message);
}

} // namespace rbfx
