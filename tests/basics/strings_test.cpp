// String routines and the bounded formatter.
#include "platform/win/strings.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

namespace {

// The limit counts the terminator: "hello" needs 6, so 5 leaves "hell" and 1 leaves only the
// terminator.
TEST(StringsTest, CopyNTerminatesAndCuts) {
    struct Case {
        const char* source;
        int maxLength;
        const char* expected;
    } cases[] = {
        {"hello", 10, "hello"}, {"hello", 6, "hello"}, {"hello", 5, "hell"},
        {"hello", 1, ""},       {"", 4, ""},
    };
    for (const Case& c : cases) {
        char buffer[16];
        // The filler makes a stray write visible. The buffer is larger than the biggest limit, 10,
        // so the character at index maxLength can be read in every row.
        std::memset(buffer, '#', sizeof(buffer));
        EXPECT_EQ(lstrcpynA(buffer, c.source, c.maxLength), buffer);
        EXPECT_STREQ(buffer, c.expected) << c.source << " / " << c.maxLength;
        // Nothing is written past maxLength characters.
        EXPECT_EQ(buffer[c.maxLength], '#');
    }
}

// With a limit of 0 there is no room even for a terminator, so the old text stays and the buffer
// is still returned. A null on either side gives null instead.
TEST(StringsTest, CopyNWithNoRoomLeavesBufferAlone) {
    char buffer[4] = "abc";
    EXPECT_EQ(lstrcpynA(buffer, "xyz", 0), buffer);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(lstrcpynA(nullptr, "xyz", 4), nullptr);
    EXPECT_EQ(lstrcpynA(buffer, nullptr, 4), nullptr);
}

TEST(StringsTest, LengthCopyAndConcatenate) {
    EXPECT_EQ(lstrlenA("abc"), 3);
    EXPECT_EQ(lstrlenA(""), 0);
    EXPECT_EQ(lstrlenA(nullptr), 0);
    char buffer[16];
    EXPECT_EQ(lstrcpyA(buffer, "dir"), buffer);
    EXPECT_EQ(lstrcatA(buffer, "/file"), buffer);
    EXPECT_STREQ(buffer, "dir/file");
    // The null result reports the failure, and the text already in the buffer stays as it was.
    EXPECT_EQ(lstrcatA(buffer, nullptr), nullptr);
    EXPECT_STREQ(buffer, "dir/file");
}

// Upper case sorts before lower case when case counts, as 'A' is 65 and 'a' is 97. Null sorts
// before a string and equals another null. The byte 0xE9 is 233 unsigned, above 'a', but would be
// negative as a signed char.
TEST(StringsTest, Compare) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
        int signIgnoringCase;
    } cases[] = {
        {"abc", "abc", 0, 0},   {"abc", "abd", -1, -1}, {"abd", "abc", 1, 1},
        {"ab", "abc", -1, -1},  {"ABC", "abc", -1, 0},  {"Media", "media", -1, 0},
        {nullptr, "a", -1, -1}, {"a", nullptr, 1, 1},   {nullptr, nullptr, 0, 0},
        {"\xe9", "a", 1, 1}, // bytes compare unsigned
    };
    // Only the sign of a comparison is checked, so a result such as -32 or -1 counts the same.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(lstrcmpA(c.a, c.b)), c.sign)
            << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
        EXPECT_EQ(sign(lstrcmpiA(c.a, c.b)), c.signIgnoringCase)
            << (c.a ? c.a : "null") << " vs " << (c.b ? c.b : "null");
    }
}

// Passes its arguments on to wvsprintfA and checks in each use that the returned length leaves out
// the terminator. The buffer has exactly the size of the formatter's own limit.
std::string Format(const char* format, ...) {
    char buffer[WSPRINTF_MAX_OUTPUT];
    va_list arguments;
    va_start(arguments, format);
    int length = wvsprintfA(buffer, format, arguments);
    va_end(arguments);
    EXPECT_EQ(length, (int)std::strlen(buffer));
    return buffer;
}

TEST(StringsTest, FormatsNumbers) {
    EXPECT_EQ(Format("%d|%i|%u", -42, 7, 4000000000u), "-42|7|4000000000");
    EXPECT_EQ(Format("%ld %lu %lx", (LONG)-5, (DWORD)5, (DWORD)0xBEEF), "-5 5 beef");
    EXPECT_EQ(Format("%x %X", 0xabcdefu, 0xabcdefu), "abcdef ABCDEF");
    // The smallest int has no positive counterpart in 32 bits, so a formatter that simply negates
    // it would overflow.
    EXPECT_EQ(Format("%d", (int)0x80000000), "-2147483648");
    EXPECT_EQ(Format("%u", 0xFFFFFFFFu), "4294967295");
    EXPECT_EQ(Format("%d %x", 0, 0u), "0 0");
    // The h prefix keeps the low 16 bits: 70000 - 65536 = 4464, which is the same signed and
    // unsigned.
    EXPECT_EQ(Format("%hd %hu", 70000, 70000), "4464 4464");
}

// The sign and the 0x prefix count towards the width and stand before the zeros: "%05d" of -42
// gives "-0042", and "%#010x" of 255 gives the prefix and eight digits. Zero gets no prefix, and a
// width smaller than the number does not cut it.
TEST(StringsTest, FormatsWidthPrecisionAndFlags) {
    struct Case {
        const char* format;
        int value;
        const char* expected;
    } cases[] = {
        {"%5d", 42, "   42"},          {"%-5d|", 42, "42   |"},       {"%05d", -42, "-0042"},
        {"%.4d", 7, "0007"},           {"%0.8x", 0x1234, "00001234"}, {"%08X", 0xbeef, "0000BEEF"},
        {"%#x", 255, "0xff"},          {"%#X", 255, "0XFF"},          {"%#x", 0, "0"},
        {"%#010x", 255, "0x000000ff"}, {"%-#6x|", 255, "0xff  |"},    {"%1d", 123, "123"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format, c.value), c.expected) << c.format;
}

// For text the width pads and the precision cuts, so "%.3s" takes "abc" from "abcdef". A null
// string prints as "(null)", and a percent sign at the very end of the format is copied as it is.
TEST(StringsTest, FormatsTextAndCharacters) {
    EXPECT_EQ(Format("%s(%s): ", "hlsl.fx", "12"), "hlsl.fx(12): ");
    EXPECT_EQ(Format("[%6s][%-6s][%.3s]", "ab", "ab", "abcdef"), "[    ab][ab    ][abc]");
    EXPECT_EQ(Format("%c%c%3c", 'o', 'k', '!'), "ok  !");
    EXPECT_EQ(Format("100%% %s", (const char*)nullptr), "100% (null)");
    EXPECT_EQ(Format("%s (0x%0.8x)", "E_FAIL", 0x80004005u), "E_FAIL (0x80004005)");
    EXPECT_EQ(Format("tail %"), "tail %");
}

TEST(StringsTest, FormatOutputStopsAtLimit) {
    std::string longText(3000, 'a');
    // The eight extra characters lie past the limit, so an overrun changes the filler instead of
    // other memory.
    char buffer[WSPRINTF_MAX_OUTPUT + 8];
    std::memset(buffer, '#', sizeof(buffer));
    // The text alone exceeds the limit, so the 5 from "%d" must not appear in the output.
    int length = wsprintfA(buffer, "%s%d", longText.c_str(), 5);
    EXPECT_EQ(length, WSPRINTF_MAX_OUTPUT - 1);
    EXPECT_EQ(std::string(buffer), longText.substr(0, WSPRINTF_MAX_OUTPUT - 1));
    EXPECT_EQ(buffer[WSPRINTF_MAX_OUTPUT], '#');

    // Padding counts towards the limit as well.
    length = wsprintfA(buffer, "%2000d", 1);
    EXPECT_EQ(length, WSPRINTF_MAX_OUTPUT - 1);
    // "%2000d" puts 1999 blanks before the digit, so the output is cut while still padding and its
    // last character is a blank.
    EXPECT_EQ(buffer[WSPRINTF_MAX_OUTPUT - 2], ' ');
}

} // namespace
