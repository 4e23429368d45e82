// Narrow-string routines of the windowing API subset.
//
// Implements: lstrlenA, lstrcpyA, lstrcpynA, lstrcatA, lstrcmpA, lstrcmpiA,
// wsprintfA and wvsprintfA. The formatter writes at most WSPRINTF_MAX_OUTPUT
// characters including the terminator and understands the conversions
// %d %i %u %x %X %s %c %p and %%, the size prefixes 'l' (32-bit, as LONG and
// DWORD are) and 'h', the flags '-', '0' and '#', a width and a precision
// (minimum digits for numbers, maximum characters for %s).
// Leaves out: wide-character versions, floating-point conversions, '*'
// widths, and locale-aware comparison (lstrcmpiA folds ASCII letters only).
#pragma once

#include "platform/win/win_types.h"

#include <cstdarg>

// The output limit of wsprintfA and wvsprintfA in characters, terminator
// included: longer results are cut to WSPRINTF_MAX_OUTPUT - 1 characters.
#define WSPRINTF_MAX_OUTPUT 1024

// Length of a terminated string; 0 for null.
int lstrlenA(LPCSTR string);

// Copies `source` with its terminator into `destination`; returns
// `destination` (null if either pointer is null).
LPSTR lstrcpyA(LPSTR destination, LPCSTR source);

// Copies at most maxLength - 1 characters of `source` and always terminates
// the result (maxLength counts the terminator). Returns `destination`, or
// null when a pointer is null; maxLength below 1 copies nothing.
LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int maxLength);

// Appends `source` to `destination`; returns `destination` (null if either
// pointer is null).
LPSTR lstrcatA(LPSTR destination, LPCSTR source);

// Compare two strings: negative, zero or positive as for strcmp; null sorts
// before every non-null string. lstrcmpiA ignores ASCII letter case.
int lstrcmpA(LPCSTR first, LPCSTR second);
int lstrcmpiA(LPCSTR first, LPCSTR second);

// Formats into `output`, which must hold WSPRINTF_MAX_OUTPUT characters (or
// at least as many as the result needs). Returns the number of characters
// stored, terminator not counted.
// (No printf format checking: 'l' means 32 bits here, unlike printf.)
int wsprintfA(LPSTR output, LPCSTR format, ...);
int wvsprintfA(LPSTR output, LPCSTR format, va_list arguments);
