#include "launcher/core/text.h"

#include <gtest/gtest.h>

TEST(ToWide, ConvertsAndReplacesBadSequences) {
    EXPECT_EQ(to_wide(""), L"");
    const std::string with_zero("a\0b", 3);
    EXPECT_EQ(to_wide(with_zero), std::wstring(L"a\0b", 3));
    EXPECT_EQ(to_wide("\xFF"), L"\xFFFD");
    EXPECT_EQ(to_wide("\xC3\xA9t\xC3\xA9"), L"\u00e9t\u00e9");
}

TEST(ToUtf8, ConvertsAndReplacesLoneSurrogates) {
    EXPECT_EQ(to_utf8(L""), "");
    EXPECT_EQ(to_utf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(to_utf8(L"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(to_utf8(to_wide("round \xE2\x82\xAC trip")), "round \xE2\x82\xAC trip");
}

TEST(JsonQuote, EscapesOnlyWhatJsonNeeds) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"\n\r\t", "\"\\n\\r\\t\""},
        {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\x7f/\xC3\xA9", "\"\x7f/\xC3\xA9\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_quote(c.in), c.out) << c.in;
}

TEST(ToFileUrl, EncodesLikeABrowser) {
    struct Case { std::string in, out; };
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
