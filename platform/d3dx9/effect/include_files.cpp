// Include files on disk: name normalisation, case-insensitive lookup, the search order.
#include "platform/d3dx9/effect/include_files.h"

#include "platform/d3dx9/files/input_file.h"

#include <filesystem>
#include <system_error>

namespace rbfx {

namespace fs = std::filesystem;

namespace {

bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i]))
            return false;
    return true;
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || (!name.empty() && name[0] == '/'))
        return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Through the loaders' reader, which opens without blocking and refuses what
// is not a regular file of a sane size (the file may change between the
// search and the read).
bool readWhole(const std::string& path, std::string& text) {
    std::vector<uint8_t> bytes;
    std::string problem;
    HRESULT hr = S_OK;
    if (!rb::files::ReadInputFile(path.c_str(), kMaxEffectSourceBytes, &bytes, &problem, &hr))
        return false;
    text.assign(bytes.begin(), bytes.end());
    return true;
}

} // namespace

std::string normalizeIncludeName(const std::string& name) {
    std::string out = name;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

std::string findFileAnyCase(const std::string& path) {
    if (path.empty())
        return {};
    if (isFile(path))
        return path;
    // Walk the path one name at a time, taking the entry of each folder whose name
    // matches without regard to case ("." and ".." as they are).
    fs::path p(path);
    fs::path found = p.is_absolute() ? p.root_path() : fs::path();
    for (const fs::path& part : p.relative_path()) {
        const std::string name = part.string();
        if (name.empty())
            continue;
        fs::path exact = found / part;
        std::error_code ec;
        if (name == "." || name == ".." || fs::exists(exact, ec)) {
            found = exact;
            continue;
        }
        const fs::path dir = found.empty() ? fs::path(".") : found;
        bool matched = false;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (equalsNoCase(it->path().filename().string(), name)) {
                found /= it->path().filename();
                matched = true;
                break;
            }
        }
        if (!matched)
            return {};
    }
    return isFile(found) ? found.string() : std::string();
}

IncludeReader diskIncludeReader(std::vector<std::string> includePath) {
    return [includePath = std::move(includePath)](const std::string& written, bool,
                                                  const SourceFile* from, IncludedFile& out) {
        const std::string name = normalizeIncludeName(written);
        std::vector<std::string> candidates;
        if (!name.empty() && name[0] == '/') {
            candidates.push_back(name);
        } else {
            candidates.push_back(joinPath(from ? from->dir : std::string(), name));
            for (const std::string& dir : includePath)
                candidates.push_back(joinPath(normalizeIncludeName(dir), name));
        }
        for (const std::string& candidate : candidates) {
            std::string path = findFileAnyCase(candidate);
            if (path.empty() || !readWhole(path, out.text))
                continue;
            out.name = path;
            out.dir = fs::path(path).parent_path().string();
            return true;
        }
        return false;
    };
}

} // namespace rbfx
