// Bounded text helpers of the framework: every fixed buffer is cut to fit and
// always terminated.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

// Copies as much of `text` as fits into `buffer` of `size` characters.
inline void CopyBounded(char* buffer, size_t size, const char* text) {
    if (size == 0) {
        return;
    }
    size_t n = 0;
    while (n + 1 < size && text[n] != '\0') {
        buffer[n] = text[n];
        n++;
    }
    buffer[n] = '\0';
}

// Appends as much of `text` as fits behind the text already in `buffer`.
inline void AppendBounded(char* buffer, size_t size, const char* text) {
    const size_t used = std::strlen(buffer);
    if (used < size) {
        CopyBounded(buffer + used, size - used, text);
    }
}

// printf into `buffer` of `size` characters, cut to fit and terminated.
__attribute__((format(printf, 3, 4))) inline void FormatBounded(char* buffer, size_t size,
                                                                const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (size > 0) {
        buffer[size - 1] = '\0';
    }
}
