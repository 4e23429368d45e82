// Media file search: finds the data files that a model names.
//
// `LocateMediaFile` tries exactly three places in order: the name resolved
// against the current directory, the bare file name in the current
// directory, and the bare file name in the media folder (the media-root
// setting followed by "/Media/"). All three routines are stateless, report
// through HRESULTs and show nothing themselves.
#pragma once

#include "platform/win/win_types.h"

// Writes the media-root setting followed by "/Media/" into `destination`
// (`capacity` characters, terminator included). E_INVALIDARG for a null
// destination, a capacity below 1, or a root that leaves no room for the
// folder (the destination then holds the bare root); E_FAIL when the setting
// is absent or does not fit (the destination is then empty or cut).
HRESULT GetMediaRootPath(LPSTR destination, int capacity);

// Writes an openable path for `fileName` into `destination`: the absolute
// path, the bare name (relative), or the media-folder path, S_OK. Failures:
// E_INVALIDARG (null pointer, capacity below 1, media path does not fit),
// E_FAIL (full path cannot be formed or does not fit; media root absent),
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) with `fileName` copied back when
// the file is found nowhere.
HRESULT LocateMediaFile(LPSTR destination, int capacity, LPCSTR fileName);

// Copies at most capacity - 1 characters of `source`, pads the rest of
// `destination` with NULs and always terminates it. E_INVALIDARG for a null
// pointer or a capacity below 1.
HRESULT CopyStringBounded(LPSTR destination, LPCSTR source, int capacity);
