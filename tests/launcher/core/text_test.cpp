/*
 * Checks the text conversions: UTF-8 to wide text and back, the repair of ill-formed UTF-8, file
 * URLs from paths, and the reading of numbers. Most tests run a table of inputs and expected
 * results, printing the input when a row fails. The repair table is also sent through the wide
 * form and back, so both roads must agree on what a bad sequence becomes. The functions are called
 * on their own and nothing is carried from one test to the next.
 */
#include "launcher/core/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

TEST(ToWide, ConvertsAndReplacesBadSequences) {
    EXPECT_EQ(to_wide(""), L"");
    // The length is given because a plain literal would end at the zero. The conversion must go by
    // length too and keep what follows.
    const std::string with_zero("a\0b", 3);
    EXPECT_EQ(to_wide(with_zero), std::wstring(L"a\0b", 3));
    EXPECT_EQ(to_wide("\xFF"), L"\xFFFD");
    EXPECT_EQ(to_wide("\xC3\xA9t\xC3\xA9"), L"\u00e9t\u00e9");
}

// Each ill-formed sequence becomes one U+FFFD and the bytes after it stay, a quote included.
TEST(ValidUtf8, ReplacesEachBadSequenceAndKeepsItsNeighbours) {
    // The number of replacements depends on how far a sequence could have been valid. E2 82 is a
    // good beginning that was cut off, so the pair becomes one U+FFFD. C0 can never begin a
    // character, so C0 and AF are replaced separately. The surrogate and the value past U+10FFFF
    // fail at their second byte, which gives one replacement per byte.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\"caf\xE9\"", "\"caf\xEF\xBF\xBD\""},                 // a lead byte cut short by a quote
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // stray continuations, one each
        {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},   // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},   // past U+10FFFF
        {std::string("\0x", 2), std::string("\0x", 2)},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(valid_utf8(in), out) << in;
        // The detour through wide text must repair the input in exactly the same way.
        EXPECT_EQ(to_utf8(to_wide(in)), out) << in;
    }
}

TEST(ToUtf8, ConvertsAndReplacesLoneSurrogates) {
    EXPECT_EQ(to_utf8(L""), "");
    // Built from a number because a string literal may not name a lone surrogate.
    EXPECT_EQ(to_utf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    // Wide text holds this character as two surrogates; they must be joined into one four-byte
    // sequence, not converted one by one.
    EXPECT_EQ(to_utf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(to_utf8(to_wide("round \xE2\x82\xAC trip")), "round \xE2\x82\xAC trip");
}

TEST(ToFileUrl, EncodesLikeABrowser) {
    struct Case { std::string in, out; };
    // Backslashes become slashes and one leading slash merges with the prefix, so /tmp gets three
    // slashes and \\server gets four. Characters that would change the URL's meaning, such as ?, #
    // and %, are escaped, and non-ASCII text is escaped byte by byte.
    const Case cases[] = {
        {"", "file:///"},
        {"C:\\a b\\index.html", "file:///C:/a%20b/index.html"},
        {"/tmp/x.html", "file:///tmp/x.html"},
        {"\\\\server\\share\\p.html", "file:////server/share/p.html"},
        {"rel/page.html", "file:///rel/page.html"},
        {"a?b#c%d", "file:///a%3Fb%23c%25d"},
        {"-._~!$&'()*+,;=@:", "file:///-._~!$&'()*+,;=@:"},
        {"\xC3\xA9", "file:///%C3%A9"},
    };
    for (const auto& c : cases) EXPECT_EQ(to_file_url(c.in), c.out) << c.in;
}

// Read as atoi and scanf read them, except that numbers past the 32-bit range are held at its
// limits instead of wrapping round.
TEST(Numbers, ReadLikeAtoiButHeldAtTheLimits) {
    // A sign must touch its digits, so "- 5" gives 0. Clamping goes by value and not by length: 23
    // characters of mostly leading zeros still read as 12.
    const std::pair<const char*, int32_t> singles[] = {
        {"42", 42}, {"  -17x", -17}, {"+5", 5}, {"\t\n 8", 8}, {"", 0}, {"abc", 0}, {"-", 0}, {"- 5", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"4294967296", 2147483647},
        {"18446744073709551616", 2147483647}, {"-2147483648", INT32_MIN}, {"-4294967296", INT32_MIN},
        {"00000000000000000000012", 12},
    };
    for (const auto& [text, value] : singles) EXPECT_EQ(atoi_clamped(text), value) << text;
    // 18446744073709551716 is 2^64 + 100 and would wrap round to a harmless-looking 100, so it
    // shows that overflow is caught while the digits are read.
    const std::pair<const char*, int64_t> wide_singles[] = {
        {"4294967296", 4294967296LL}, {" -17x", -17}, {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX}, {"18446744073709551716", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"-99999999999999999999", INT64_MIN}, {"-0", 0}, {"x1", 0},
    };
    for (const auto& [text, value] : wide_singles) EXPECT_EQ(atoll_clamped(text), value) << text;

    struct Pair { const char* text; char separator; int found; int32_t first, second; };
    // The result counts the numbers read, as scanf does. "0x10" is not taken as hexadecimal: it
    // gives 0, the separator x, then 10. A blank as separator matches a run of blanks and tabs.
    const Pair pairs[] = {
        {"1024x768", 'x', 2, 1024, 768},
        {"800", 'x', 1, 800, -1},
        {"x700", 'x', 0, -1, -1},
        {"5 x6", 'x', 1, 5, -1},     // the separator must follow the number at once
        {"5x 6", 'x', 2, 5, 6},      // the second number may have blanks before it, as in scanf
        {"0x10", 'x', 2, 0, 10},
        {"99999999999x-99999999999", 'x', 2, INT32_MAX, INT32_MIN},
        {"1024 768", ' ', 2, 1024, 768},
        {"1024\t\t768 9", ' ', 2, 1024, 768},
        {"1024", ' ', 1, 1024, -1},
        {"a 5", ' ', 0, -1, -1},
    };
    for (const auto& p : pairs) {
        // Starting from -1 shows that a number which was not found leaves its output untouched.
        int32_t first = -1, second = -1;
        EXPECT_EQ(scan_int_pair(p.text, p.separator, &first, &second), p.found) << p.text;
        EXPECT_EQ(first, p.first) << p.text;
        EXPECT_EQ(second, p.second) << p.text;
    }
}
