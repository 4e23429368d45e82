// Media file search (see media_search.h).
#include "scene/media_search.h"

#include "platform/win/windows.h"

#include <cstring>
#include <string>

// Turns a file name into a path that opens, probing candidates in a fixed order and stopping at
// the first success. LocateMediaFile drives the search and calls GetMediaRootPath, which reads the
// registry, only after both current-directory candidates fail, so a missing setting does not
// affect files found earlier. The caller's destination buffer doubles as working space, so its
// contents can change even when a call fails.
static const char kMediaRootKey[] = "Software\\Microsoft\\DirectX SDK";
static const char kMediaRootValue[] = "DX9SDK Samples Path";
static const char kMediaFolder[] = "/Media/";

// True if `path` exists and can be opened for shared reading.
static bool OpensForReading(LPCSTR path) {
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

HRESULT CopyStringBounded(LPSTR destination, LPCSTR source, int capacity) {
    if (!destination || !source || capacity < 1)
        return E_INVALIDARG;
    // strncpy writes no terminator when the source has `capacity` or more characters, hence the
    // forced last byte: "abcdef" with capacity 4 becomes "abc".
    std::strncpy(destination, source, (size_t)capacity);
    destination[capacity - 1] = '\0';
    return S_OK;
}

HRESULT GetMediaRootPath(LPSTR destination, int capacity) {
    if (!destination || capacity < 1)
        return E_INVALIDARG;
    destination[0] = '\0';

    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMediaRootKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD size = (DWORD)capacity;
    LONG queried =
        RegQueryValueExA(key, kMediaRootValue, nullptr, nullptr, (LPBYTE)destination, &size);
    destination[capacity - 1] = '\0';
    RegCloseKey(key);
    if (queried != ERROR_SUCCESS)
        return E_FAIL;

    // The strict comparison keeps a place for the terminator: the folder has 7 characters, so with
    // capacity 260 a root of 252 fits and one of 253 does not.
    if (lstrlenA(destination) + lstrlenA(kMediaFolder) < capacity) {
        lstrcatA(destination, kMediaFolder);
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT LocateMediaFile(LPSTR destination, int capacity, LPCSTR fileName) {
    if (!fileName || !destination || capacity < 1)
        return E_INVALIDARG;
    // The name is kept aside: a caller may pass the destination itself.
    const std::string givenName(fileName);
    fileName = givenName.c_str();
    char bareName[MAX_PATH];
    destination[0] = '\0';
    bareName[0] = '\0';

    LPSTR filePart = nullptr;
    DWORD length = GetFullPathNameA(fileName, (DWORD)capacity, destination, &filePart);
    // On success the length excludes the terminator; for a short buffer it is the size needed, so
    // equality also means failure.
    if (length == 0 || length >= (DWORD)capacity)
        return E_FAIL;
    // filePart points into destination, which later steps overwrite. It is null when the path ends
    // in a separator; bareName then stays empty and is not probed.
    if (filePart)
        lstrcpynA(bareName, filePart, MAX_PATH);

    // First place: the name resolved against the current directory.
    if (OpensForReading(destination))
        return S_OK;

    // Second place: the bare name in the current directory.
    if (bareName[0] != '\0' && OpensForReading(bareName)) {
        std::strncpy(destination, bareName, (size_t)capacity);
        destination[capacity - 1] = '\0';
        return S_OK;
    }

    // Third place: the bare name in the media folder.
    HRESULT hr = GetMediaRootPath(destination, capacity);
    if (FAILED(hr))
        return hr;
    if (lstrlenA(destination) + lstrlenA(bareName) >= capacity)
        return E_INVALIDARG;
    lstrcatA(destination, bareName);
    if (bareName[0] != '\0' && OpensForReading(destination))
        return S_OK;

    std::strncpy(destination, fileName, (size_t)capacity);
    destination[capacity - 1] = '\0';
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}
