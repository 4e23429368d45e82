// Read-only registry over the settings file (see registry.h).
//
// Sections: names and paths; the settings file; open keys; the calls.
#include "platform/win/registry.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

// ---- Names and paths ---------------------------------------------------------

std::string Lowered(const std::string& text) {
    // Only A to Z are folded, so the result does not depend on the locale and the bytes of
    // non-ASCII names pass through unchanged.
    std::string result = text;
    for (char& c : result)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return result;
}

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t begin = text.find_first_not_of(blanks);
    // Text made only of blanks ends here. Past this point a non-blank character exists, so the
    // search from the end must find one too.
    if (begin == std::string::npos)
        return "";
    size_t end = text.find_last_not_of(blanks);
    return text.substr(begin, end - begin + 1);
}

// A key path in canonical form: names lowered, separated by single '\',
// without leading or trailing separators.
std::string CanonicalPath(const std::string& path) {
    std::string result;
    size_t begin = 0;
    while (begin <= path.size()) {
        size_t end = path.find('\\', begin);
        if (end == std::string::npos)
            end = path.size();
        std::string name = Trimmed(path.substr(begin, end - begin));
        if (!name.empty()) {
            if (!result.empty())
                result += '\\';
            result += Lowered(name);
        }
        begin = end + 1;
    }
    return result;
}

// Compares handle values only. The predefined roots are plain numbers, not pointers, so callers
// ask here before treating a handle as an OpenKey.
std::optional<std::string> RootName(HKEY key) {
    if (key == HKEY_CLASSES_ROOT)
        return "HKEY_CLASSES_ROOT";
    if (key == HKEY_CURRENT_USER)
        return "HKEY_CURRENT_USER";
    if (key == HKEY_LOCAL_MACHINE)
        return "HKEY_LOCAL_MACHINE";
    if (key == HKEY_USERS)
        return "HKEY_USERS";
    return std::nullopt;
}

// ---- The settings file ----------------------------------------------------------

std::mutex registryMutex;
// Guarded by registryMutex: the setter holds it, and so does RegOpenKeyExA while it reads the
// file.
std::optional<std::string> settingsFileOverride;

// The order of choice is the override, an absolute XDG_CONFIG_HOME, HOME, then the home directory
// of the user's password entry. An empty result means no location was found, which ReadSettings
// turns into an empty registry.
std::string SettingsFilePath() {
    if (settingsFileOverride)
        return *settingsFileOverride;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    // A relative XDG_CONFIG_HOME is treated like an unset one, so the location does not depend on
    // the working directory.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] == '\0') {
            passwd* entry = getpwuid(getuid());
            home = entry ? entry->pw_dir : nullptr;
        }
        if (!home || home[0] == '\0')
            return "";
        base = std::string(home) + "/.config";
    }
    return base + "/radiance-baker/settings.ini";
}

// The values of one key: lowered name -> value.
typedef std::map<std::string, std::string> KeyValues;

// Reads the whole file: canonical key path -> values. A missing or
// unreadable file is an empty registry.
std::map<std::string, KeyValues> ReadSettings() {
    std::map<std::string, KeyValues> keys;
    std::string path = SettingsFilePath();
    if (path.empty())
        return keys;
    std::ifstream file(path);
    std::string line;
    // Points into `keys`. Map nodes stay in place when later sections are added, so the pointer
    // remains valid. While it is null, value lines are dropped: before the first header and after
    // a header without ']'.
    KeyValues* section = nullptr;
    while (std::getline(file, line)) {
        std::string text = Trimmed(line);
        if (text.empty() || text[0] == ';' || text[0] == '#')
            continue;
        if (text[0] == '[') {
            // The last ']' closes the header, so a key name may itself contain one. Indexing
            // `keys` creates the entry even when no values follow, which is what makes an empty
            // section count as an existing key. A section that appears twice is merged into one
            // entry.
            size_t close = text.rfind(']');
            section = close == std::string::npos ? nullptr
                                                 : &keys[CanonicalPath(text.substr(1, close - 1))];
            continue;
        }
        // Splits at the first '=', so a value may contain more of them: "Path=a=b" stores "a=b"
        // under "path".
        size_t equals = text.find('=');
        if (!section || equals == std::string::npos)
            continue;
        std::string name = Lowered(Trimmed(text.substr(0, equals)));
        // A later line with the same name replaces the earlier value. Unnamed values are not
        // stored.
        if (!name.empty())
            (*section)[name] = Trimmed(text.substr(equals + 1));
    }
    return keys;
}

// ---- Open keys ----------------------------------------------------------------------

struct OpenKey {
    std::string path; // canonical, root name first
    KeyValues values;
};

// The set of handles given out and not yet closed. It does not own the keys; access it only with
// registryMutex held.
std::unordered_set<OpenKey*>& LiveKeys() {
    static std::unordered_set<OpenKey*> keys;
    return keys;
}

// The canonical path of an open or predefined key; nullopt if unknown.
// Called with registryMutex held.
std::optional<std::string> PathOfKey(HKEY key) {
    if (std::optional<std::string> root = RootName(key))
        return CanonicalPath(*root);
    OpenKey* open = reinterpret_cast<OpenKey*>(key);
    // Looks up the address without reading through it, so an unknown handle is refused before any
    // dereference.
    if (LiveKeys().count(open) == 0)
        return std::nullopt;
    return open->path;
}

// The rights that change something; the settings are read only.
constexpr REGSAM kWritingRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x0020u /*create link*/ |
                                  0x00010000u /*delete*/ | 0x00040000u /*write DAC*/ |
                                  0x00080000u /*write owner*/;

} // namespace

// ---- The calls -------------------------------------------------------------------------

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD /*options*/, REGSAM samDesired, PHKEY result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::lock_guard<std::mutex> lock(registryMutex);
    std::optional<std::string> parent = PathOfKey(key);
    if (!parent)
        return ERROR_INVALID_HANDLE;
    // KEY_READ (0x20019) shares no bit with the mask and passes; KEY_WRITE (0x20006) contains the
    // set-value and create-key bits and is refused.
    if (samDesired & kWritingRights)
        return ERROR_ACCESS_DENIED;
    std::string path = *parent;
    std::string below = CanonicalPath(subKey ? subKey : "");
    if (!below.empty())
        path += "\\" + below;

    // The file is parsed again on each open that gets this far, so an edit shows up in the next
    // open while keys already open keep their old values.
    std::map<std::string, KeyValues> settings = ReadSettings();
    bool exists = false;
    KeyValues values;
    // An exact match supplies the values. A longer path only proves that the key exists, and the
    // separator check keeps whole names apart: "...\software" is found through "...\software\x"
    // but not through "...\softwarex".
    for (const auto& [sectionPath, sectionValues] : settings) {
        if (sectionPath == path) {
            exists = true;
            values = sectionValues;
        } else if (sectionPath.size() > path.size() &&
                   sectionPath.compare(0, path.size(), path) == 0 &&
                   sectionPath[path.size()] == '\\') {
            exists = true;
        }
    }
    if (!exists)
        return ERROR_FILE_NOT_FOUND;
    // The caller owns this object through its handle and gives it back with RegCloseKey.
    OpenKey* open = new OpenKey{path, std::move(values)};
    LiveKeys().insert(open);
    *result = reinterpret_cast<HKEY>(open);
    return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    if (data && !dataSize)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(registryMutex);
    if (RootName(key))
        return ERROR_FILE_NOT_FOUND; // the roots themselves hold no values
    OpenKey* open = reinterpret_cast<OpenKey*>(key);
    if (LiveKeys().count(open) == 0)
        return ERROR_INVALID_HANDLE;
    // A null name looks up the empty name, which ReadSettings does not store, so the result is
    // ERROR_FILE_NOT_FOUND.
    auto found = open->values.find(Lowered(valueName ? valueName : ""));
    if (found == open->values.end())
        return ERROR_FILE_NOT_FOUND;
    const std::string& value = found->second;
    // Counts the terminator: "abc" needs 4 bytes.
    DWORD needed = (DWORD)value.size() + 1;
    if (type)
        *type = REG_SZ;
    if (!data) {
        if (dataSize)
            *dataSize = needed;
        return ERROR_SUCCESS;
    }
    // `type` has already been written here, so a caller with too small a buffer still learns the
    // type along with the size.
    if (*dataSize < needed) {
        *dataSize = needed;
        return ERROR_MORE_DATA;
    }
    std::memcpy(data, value.c_str(), needed);
    *dataSize = needed;
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (RootName(key))
        return ERROR_SUCCESS;
    OpenKey* open = reinterpret_cast<OpenKey*>(key);
    // Erasing doubles as the validity check: only a pointer that was in the set goes on to be
    // deleted.
    if (LiveKeys().erase(open) == 0)
        return ERROR_INVALID_HANDLE;
    delete open;
    return ERROR_SUCCESS;
}

// Affects later opens only; keys that are already open keep the values they were given.
void RbSetSettingsFileForTesting(const char* path) {
    std::lock_guard<std::mutex> lock(registryMutex);
    if (path)
        settingsFileOverride = path;
    else
        settingsFileOverride.reset();
}
