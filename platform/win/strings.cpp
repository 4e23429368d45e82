// Narrow-string routines and the bounded formatter (see strings.h).
//
// Sections: string copy, length and comparison; the formatter.
#include "platform/win/strings.h"

#include <cstring>

// ---- String copy, length and comparison ------------------------------------

int lstrlenA(LPCSTR string) {
    return string ? (int)std::strlen(string) : 0;
}

// The buffer must have room for the source and its terminator; no size is checked. memmove allows
// the two strings to overlap.
LPSTR lstrcpyA(LPSTR destination, LPCSTR source) {
    if (!destination || !source)
        return nullptr;
    std::memmove(destination, source, std::strlen(source) + 1);
    return destination;
}

LPSTR lstrcpynA(LPSTR destination, LPCSTR source, int maxLength) {
    if (!destination || !source)
        return nullptr;
    // Nothing is written in this case, not even a terminator, so the buffer keeps its old content.
    if (maxLength < 1)
        return destination;
    int length = 0;
    // The limit is tested before the character is read, so at most maxLength - 1 characters of the
    // source are looked at. With maxLength 4, "abcdef" becomes "abc".
    while (length < maxLength - 1 && source[length] != '\0')
        length++;
    std::memmove(destination, source, (size_t)length);
    destination[length] = '\0';
    return destination;
}

LPSTR lstrcatA(LPSTR destination, LPCSTR source) {
    if (!destination || !source)
        return nullptr;
    // Both lengths are measured before anything moves, so appending a string to itself works: "ab"
    // becomes "abab".
    std::memmove(destination + std::strlen(destination), source, std::strlen(source) + 1);
    return destination;
}

static int CompareStrings(LPCSTR first, LPCSTR second, bool foldCase) {
    // Two nulls give 0, a null against a string gives -1 and a string against a null gives 1.
    if (!first || !second)
        return (first ? 1 : 0) - (second ? 1 : 0);
    for (;; first++, second++) {
        // Compares as unsigned bytes, so characters above 127 sort after ASCII even where char is
        // signed.
        int a = (unsigned char)*first;
        int b = (unsigned char)*second;
        if (foldCase) {
            if (a >= 'A' && a <= 'Z')
                a += 'a' - 'A';
            if (b >= 'A' && b <= 'Z')
                b += 'a' - 'A';
        }
        // Stops at the first difference or at a common end. A shorter string differs at its
        // terminator, which is 0, and so sorts before the longer one.
        if (a != b || a == 0)
            return a - b;
    }
}

int lstrcmpA(LPCSTR first, LPCSTR second) {
    return CompareStrings(first, second, false);
}

int lstrcmpiA(LPCSTR first, LPCSTR second) {
    return CompareStrings(first, second, true);
}

// ---- The formatter ------------------------------------------------------------

namespace {

// Collects output up to the limit; everything past it is dropped.
class BoundedOutput {
public:
    explicit BoundedOutput(char* buffer) : buffer(buffer) {}
    void Put(char c) {
        // Keeps one place free for the terminator, so at most 1023 characters are stored. Further
        // ones are dropped without an error.
        if (length < WSPRINTF_MAX_OUTPUT - 1)
            buffer[length++] = c;
    }
    void Repeat(char c, int times) {
        for (int i = 0; i < times; i++)
            Put(c);
    }
    // Must be called once output is complete, because Put does not terminate the buffer. Returns
    // the characters stored, not the length the full result would have had.
    int Finish() {
        buffer[length] = '\0';
        return length;
    }

private:
    char* buffer;
    int length = 0;
};

// The flags, width and precision of one % sequence. wvsprintfA starts each sequence with a fresh
// one, so nothing carries over to the next.
struct Conversion {
    bool leftAlign = false;
    bool zeroPad = false;
    bool alternate = false;
    int width = 0;
    int precision = -1; // -1: none given
};

// Writes `body` (length `bodyLength`) after `prefix`, padded to the width.
// Zero padding goes between prefix and digits and only applies to numbers.
void EmitField(BoundedOutput& out, const Conversion& conv, const char* prefix, const char* body,
               int bodyLength, bool numeric) {
    int prefixLength = (int)std::strlen(prefix);
    int padding = conv.width - prefixLength - bodyLength;
    if (padding < 0)
        padding = 0;
    // Left alignment overrides zero padding, since zeros after the digits would change the number.
    // For width 8 with zero padding, -42 has 8 - 1 - 2 = 5 zeros between sign and digits:
    // "-0000042".
    bool zeros = numeric && conv.zeroPad && !conv.leftAlign;
    if (!conv.leftAlign && !zeros)
        out.Repeat(' ', padding);
    for (int i = 0; i < prefixLength; i++)
        out.Put(prefix[i]);
    if (zeros)
        out.Repeat('0', padding);
    for (int i = 0; i < bodyLength; i++)
        out.Put(body[i]);
    if (conv.leftAlign)
        out.Repeat(' ', padding);
}

void EmitNumber(BoundedOutput& out, const Conversion& conv, unsigned long long magnitude,
                bool negative, unsigned base, bool upper, const char* alternatePrefix) {
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Digits come out lowest first and are turned around below. A 64-bit value has at most 20
    // decimal or 16 hexadecimal digits, so 32 places are enough.
    char reversed[32];
    int digits = 0;
    while (magnitude != 0) {
        reversed[digits++] = digitSet[magnitude % base];
        magnitude /= base;
    }
    // Has to be noted now, because the loop that copies the digits counts `digits` down to 0.
    bool wasZero = digits == 0;
    // A precision is the minimum number of digits; without one a zero still
    // shows one digit.
    int minimumDigits = conv.precision >= 0 ? conv.precision : 1;
    // Bounds the leading zeros so that the number fits into `body` however large a precision the
    // format asks for.
    if (minimumDigits > 32)
        minimumDigits = 32;
    char body[64];
    int length = 0;
    for (int i = digits; i < minimumDigits; i++)
        body[length++] = '0';
    while (digits > 0)
        body[length++] = reversed[--digits];
    const char* prefix = negative ? "-" : "";
    // A zero gets no "0x". The signed conversions pass no alternate prefix, so a minus sign is not
    // replaced here.
    if (conv.alternate && !wasZero && alternatePrefix)
        prefix = alternatePrefix;
    // A precision makes zero padding pointless, as in printf.
    Conversion padded = conv;
    // With "%08.3d" the value 5 becomes "005" preceded by five spaces, not by zeros.
    if (conv.precision >= 0)
        padded.zeroPad = false;
    EmitField(out, padded, prefix, body, length, true);
}

} // namespace

int wvsprintfA(LPSTR output, LPCSTR format, va_list arguments) {
    if (!output)
        return 0;
    BoundedOutput out(output);
    if (!format)
        return out.Finish();
    for (const char* p = format; *p != '\0'; p++) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        // Remembers where the '%' stands, so that an unfinished sequence at the end of the format
        // can be copied out as text.
        const char* start = p++;
        Conversion conv;
        // Flags may come in any order and may repeat. A leading 0 is taken as a flag here, so
        // "%08x" means zero padding and width 8.
        for (;; p++) {
            if (*p == '-')
                conv.leftAlign = true;
            else if (*p == '0')
                conv.zeroPad = true;
            else if (*p == '#')
                conv.alternate = true;
            else
                break;
        }
        // Digits stop counting once the width has reached 10000, which keeps the multiplication
        // from overflowing; the largest possible width is 99999. The precision is limited the same
        // way.
        for (; *p >= '0' && *p <= '9'; p++)
            conv.width = conv.width < 10000 ? conv.width * 10 + (*p - '0') : conv.width;
        if (*p == '.') {
            // A '.' without digits means precision 0, as in printf.
            conv.precision = 0;
            for (p++; *p >= '0' && *p <= '9'; p++)
                conv.precision =
                    conv.precision < 10000 ? conv.precision * 10 + (*p - '0') : conv.precision;
        }
        bool shortSize = false;
        if (*p == 'l')
            p++; // 'l' is 32 bits, the size of LONG and DWORD
        else if (*p == 'h') {
            shortSize = true;
            p++;
        }
        switch (*p) {
        case 'd':
        case 'i': {
            int value = va_arg(arguments, int);
            // Short arguments arrive widened to int, so only the low 16 bits are kept: 70000
            // prints as 4464.
            if (shortSize)
                value = (short)value;
            // Negating in 64 bits keeps the smallest int valid: -2147483648 has the magnitude
            // 2147483648, which an int cannot hold.
            long long wide = value;
            EmitNumber(out, conv, (unsigned long long)(wide < 0 ? -wide : wide), wide < 0, 10,
                       false, nullptr);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            unsigned value = va_arg(arguments, unsigned);
            if (shortSize)
                value = (unsigned short)value;
            if (*p == 'u')
                EmitNumber(out, conv, value, false, 10, false, nullptr);
            else
                EmitNumber(out, conv, value, false, 16, *p == 'X', *p == 'X' ? "0X" : "0x");
            break;
        }
        case 'p': {
            // Unless a precision is given, pointers show all their digits, two per byte: 16 where
            // pointers have 8 bytes. The change is made on a copy of the conversion.
            Conversion pointer = conv;
            if (pointer.precision < 0)
                pointer.precision = (int)sizeof(void*) * 2;
            EmitNumber(out, pointer, (uintptr_t)va_arg(arguments, void*), false, 16, true, "0X");
            break;
        }
        case 'c': {
            char c = (char)va_arg(arguments, int);
            EmitField(out, conv, "", &c, 1, false);
            break;
        }
        case 's': {
            const char* text = va_arg(arguments, const char*);
            // The replacement text goes through the same width and precision as any other string,
            // so "%.3s" with null gives "(nu".
            if (!text)
                text = "(null)";
            int length = 0;
            while (text[length] != '\0' && (conv.precision < 0 || length < conv.precision))
                length++;
            EmitField(out, conv, "", text, length, false);
            break;
        }
        case '%':
            out.Put('%');
            break;
        case '\0':
            // A lone '%' at the end: copy what was there and stop.
            for (const char* q = start; q < p; q++)
                out.Put(*q);
            // Steps back so that the loop's own increment lands on the terminator again and ends
            // the loop instead of running past it.
            p--;
            break;
        default:
            // Unknown conversion: the character itself is written.
            out.Put(*p);
            break;
        }
    }
    return out.Finish();
}

int wsprintfA(LPSTR output, LPCSTR format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // The limit, the conversions and the return value are those of wvsprintfA; this only collects
    // the arguments.
    int length = wvsprintfA(output, format, arguments);
    va_end(arguments);
    return length;
}
