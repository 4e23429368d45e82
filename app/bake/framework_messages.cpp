// The framework's message boxes in the tool (see framework_messages.h).
#include "app/bake/framework_messages.h"

#include "platform/d3dx9/dxerr.h"

#include <cstdio>

namespace {

std::vector<std::string> collected;

// The text up to its first empty line, its line breaks turned into spaces.
std::string FirstParagraph(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] != '\n') {
            line += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '\n') {
            break;
        } else if (!line.empty() && line.back() != ' ') {
            line += ' ';
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    return line;
}

} // namespace

int WINAPI CollectMessageBox(HWND, LPCSTR text, LPCSTR, UINT) {
    collected.push_back(text != nullptr ? text : "");
    return IDOK;
}

const std::vector<std::string>& CollectedMessages() {
    return collected;
}

std::string FrameworkFailure(const std::vector<std::string>& texts, HRESULT hr) {
    const std::string said = texts.empty() ? "" : FirstParagraph(texts.front());
    // The framework's text for a code it has no words for.
    if (said.empty() || said.starts_with("Generic application error")) {
        char code[96];
        std::snprintf(code, sizeof code, "the graphics device failed (hr=%s (0x%08X))",
                      DXGetErrorStringA(hr), (unsigned)hr);
        return code;
    }
    return said;
}
