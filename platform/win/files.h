// Files, paths and the thread's last-error code, of the windowing API subset.
//
// Implements: GetFullPathNameA (lexical resolution against the current
// directory, no symbolic links followed), CreateFileA for opening an
// existing file for reading (the media search uses it as the test whether a
// file can be opened), CloseHandle for the handles CreateFileA returns,
// GetFileAttributesA, GetLastError and SetLastError.
// Paths: '/' is the separator; a '\' inside a name is read as a separator
// too, so "textures\wood.bmp" names the file wood.bmp in folder textures.
// Leaves out: writing, creating or truncating files (CreateFileA refuses
// any disposition but OPEN_EXISTING and any access but GENERIC_READ), drive
// letters, UNC names, wide-character versions.
#pragma once

#include "platform/win/win_types.h"

// Access rights, share modes, dispositions and attributes.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// Error codes beyond those of win_types.h.
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_SHARING_VIOLATION 32L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_NAME 123L
#define ERROR_BAD_PATHNAME 161L
#define ERROR_FILENAME_EXCED_RANGE 206L

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Error code of the calling thread's last failed call (ERROR_*).
DWORD GetLastError();
void SetLastError(DWORD errorCode);

// Resolves `fileName` against the current directory into an absolute path
// with "." and ".." removed and separators folded into single '/'. A
// trailing separator is kept. Returns the length of the result without its
// terminator; if `buffer` (bufferLength characters, terminator included) is
// too small, returns the size needed including the terminator and leaves
// `buffer` untouched; returns 0 on failure (null or empty name). When
// `filePart` is given it receives a pointer to the bare file name inside
// `buffer`, or null if the result ends in a separator.
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);

// Opens an existing regular file for reading. A file that another process
// holds locked exclusively, or that `shareMode` without FILE_SHARE_READ
// cannot share with a reader, fails with ERROR_SHARING_VIOLATION; a
// folder fails with ERROR_ACCESS_DENIED; a missing file with
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND. Returns INVALID_HANDLE_VALUE
// on failure and sets the last error. `security`, `flagsAndAttributes` and
// `templateFile` are accepted and ignored.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// Closes a handle returned by CreateFileA. Any other value fails with
// ERROR_INVALID_HANDLE (it is never dereferenced).
BOOL CloseHandle(HANDLE handle);

// FILE_ATTRIBUTE_* bits of an existing file or folder, or
// INVALID_FILE_ATTRIBUTES (last error set) if there is none.
DWORD GetFileAttributesA(LPCSTR fileName);
