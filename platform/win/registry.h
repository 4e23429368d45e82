// Read-only registry access of the windowing API subset.
//
// Implements: RegOpenKeyExA, RegQueryValueExA and RegCloseKey over a
// read-only settings file in INI form. Each section is a full key path
// including the name of its root, each "name=value" line one string value
// (REG_SZ) of that key:
//     [HKEY_LOCAL_MACHINE\Software\Microsoft\DirectX SDK]
//     DX9SDK Samples Path=/opt/radiance-baker
// The file is $XDG_CONFIG_HOME/radiance-baker/settings.ini, or
// ~/.config/radiance-baker/settings.ini when XDG_CONFIG_HOME is unset. Key
// paths and value names compare without regard to ASCII case, as registry
// names do. Lines starting with ';' or '#' are comments; blanks around names
// and values are dropped. A key exists if its own section or a section below
// it does. Opening a key reads the file once; the open key keeps what it read.
// Leaves out: writing, creating or deleting keys and values, enumeration,
// value types other than REG_SZ, the default (unnamed) value.
#pragma once

#include "platform/win/win_types.h"

typedef DWORD REGSAM;
typedef HKEY* PHKEY;

// Predefined root keys.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

// Access rights. A request for any writing right (setting values, creating
// keys or links, deleting, changing security) is refused with
// ERROR_ACCESS_DENIED: the settings are read only.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u

// Opens `subKey` (names separated by '\'; null or empty opens `key` again)
// below an open or predefined key. Returns ERROR_SUCCESS and the key in
// `result`, ERROR_FILE_NOT_FOUND if no such key exists, ERROR_ACCESS_DENIED
// for write access, ERROR_INVALID_HANDLE for an unknown `key`,
// ERROR_INVALID_PARAMETER for a null `result`.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);

// Reads the string value `valueName` of an open key. `type` (optional)
// receives REG_SZ. With `data` null, `*dataSize` receives the size needed
// in bytes, terminator included. With a buffer of `*dataSize` bytes: copies
// the value with its terminator and sets `*dataSize` to the bytes copied,
// or returns ERROR_MORE_DATA with the size needed in `*dataSize` (the buffer
// is then left untouched). ERROR_FILE_NOT_FOUND if there is no such value;
// ERROR_INVALID_PARAMETER if `data` is given without `dataSize`.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);

// Closes a key opened with RegOpenKeyExA; predefined keys close as a no-op.
LONG RegCloseKey(HKEY key);

// Test hook: read settings from `path` instead of the user's settings file;
// null restores the default location.
void RbSetSettingsFileForTesting(const char* path);
