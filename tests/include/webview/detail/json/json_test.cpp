// The engine's JSON helpers: literals for page scripts, the member scanner, strict conversions.
#include "webview/detail/json/json.h"
#include "webview/detail/json/strict_text.h"

#include <gtest/gtest.h>

#include <random>

using webview::detail::json_escape;
using webview::detail::json_scan;
using webview::detail::json_value_of;
using webview::detail::strict_to_utf8;
using webview::detail::strict_to_wide;

TEST(JsonEscape, EscapesEveryControlByteAndNothingElse) {
    struct Case { std::string in; bool quoted; std::string out; };
    const Case cases[] = {
        {"\"\\\t\x01", true, R"("\"\\\t\u0001")"},
        {"", true, "\"\""},
        {"", false, ""},
        {"\x0b", false, R"(\u000b)"},
        {"\x1f", false, R"(\u001f)"},
        {"\x7f", false, "\x7f"},
        {std::string("\0", 1), false, R"(\u0000)"},
        {"\b\f\n\r", false, R"(\b\f\n\r)"},
        {"a/b \xC3\xA9\xFF", true, "\"a/b \xC3\xA9\xFF\""},  // slash and high bytes pass
        {"\"", false, R"(\")"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_escape(c.in, c.quoted), c.out) << c.out;
}

TEST(JsonValueOf, ReadsTopLevelMembersAndElements) {
    const std::string call = R"({"id":"7","method":"m","params":[1, {"a": [2 ,3]} ]})";
    struct Case { std::string text, key; int index; std::string out; };
    const Case cases[] = {
        {call, "id", 0, "7"},
        {call, "method", 0, "m"},
        {call, "params", 0, R"([1, {"a": [2 ,3]} ])"},  // as written, blanks included
        {call, "a", 0, ""},                             // only inside a nested object
        {call, "missing", 0, ""},
        {R"({"id":"x","id":"y"})", "id", 0, "x"},       // first of two
        {R"({"\u0069d":"x"})", "id", 0, ""},            // keys are compared as written
        {R"({"a\"b":"x"})", "a\\\"b", 0, "x"},
        {R"({"v":"a\u0041"})", "v", 0, ""},             // \u is not decoded: nothing
        {R"({"v":"a\nb\t\"\\\/"})", "v", 0, "a\nb\t\"\\/"},
        {R"({"v":"\b\f\r"})", "v", 0, "\b\f\r"},
        {R"({"v":""})", "v", 0, ""},
        {R"({"v":true,"w":null,"x":-1.5e3})", "x", 0, "-1.5e3"},
        {R"({"v":true,"w":null})", "w", 0, "null"},
        {"{\"v\":1\n}", "v", 0, ""},                     // a line feed may not end a literal
        {"{\"v\":1 }", "v", 0, "1"},
        {"{\"v\":\n\t 2}", "v", 0, "2"},                 // ...but may precede a value
        {R"(["id","x"])", "id", 0, "x"},                // elements alternate as keys and values
        {R"(["a","b",{"c":1},3])", "", 2, R"({"c":1})"},
        {R"(["a","b"])", "", 5, ""},
        {R"(["a","b"])", "", -1, ""},
        {R"({"a":5,"b":6})", "", 1, "5"},                // index 0 is the first key
        {R"({"a":5,"b":6})", "", 0, "a"},
        {R"({"id":"abc)", "id", 0, ""},                  // ends inside the wanted value
        {R"({"id":[1,2)", "id", 0, ""},
        {R"({"id":"ok", garbage)", "id", 0, "ok"},       // broken only after it
        {R"({"id":"ok"}})", "id", 0, "ok"},
        {R"({"x":@,"id":"ok"})", "id", 0, ""},           // broken before it
        {"{\"id\":\"a\x01\"}", "id", 0, ""},             // raw control byte in a string
        {"{\"id\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\"}", "id", 0, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"{\"id\":\"\xC3(\"}", "id", 0, ""},             // continuation byte missing
        {"{\"id\":\"\x80\"}", "id", 0, ""},              // stray continuation byte
        {"{\"id\":\"\x7f\"}", "id", 0, "\x7f"},          // DEL is an ordinary character
        {R"({"id":"\q"})", "id", 0, ""},                // bad escape fails the scan
        {"", "id", 0, ""},
        {"not json", "id", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(json_value_of(c.text, c.key, c.index), c.out) << c.text << " key=" << c.key << " index=" << c.index;
}

TEST(JsonScan, GivesTheValuesSpanAndStopsAtItsEnd) {
    const std::string text = R"({"k": {"n": [1]} , "z": 0})";
    const auto span = json_scan(text.data(), text.size(), "k", 1);
    ASSERT_TRUE(span);
    EXPECT_EQ(text.substr(span->start, span->length), R"({"n": [1]})");

    // A literal that ends with a quotation mark includes it; the scan never reads past the
    // wanted value, so the length limit alone decides.
    const std::string lit = R"(["a", nul"x"])";
    const auto lit_span = json_scan(lit.data(), lit.size(), nullptr, 1);
    ASSERT_TRUE(lit_span);
    EXPECT_EQ(lit.substr(lit_span->start, lit_span->length), "nul\"");

    const std::string limited = R"({"k":"v"})";
    EXPECT_FALSE(json_scan(limited.data(), 7, "k", 1));
    EXPECT_TRUE(json_scan(limited.data(), 8, "k", 1));

    const std::string with_nul("{\"k\":\"a\0\"}", 10);
    EXPECT_FALSE(json_scan(with_nul.data(), with_nul.size(), "k", 1));
}

TEST(StrictText, RefusesInvalidInputWhole) {
    EXPECT_EQ(strict_to_wide(""), L"");
    EXPECT_EQ(strict_to_wide("a\xFF"), L"");
    EXPECT_EQ(strict_to_wide("\xC3"), L"");
    EXPECT_EQ(strict_to_wide("h\xC3\xA9 \xF0\x9F\x98\x80"), L"h\u00e9 \U0001F600");
    EXPECT_EQ(strict_to_wide(std::string("a\0b", 3)), std::wstring(L"a\0b", 3));

    EXPECT_EQ(strict_to_utf8(L""), "");
    EXPECT_EQ(strict_to_utf8(std::wstring(L"a") + wchar_t(0xD800)), "");
    EXPECT_EQ(strict_to_utf8(std::wstring(1, wchar_t(0xDC00)) + L"b"), "");
    EXPECT_EQ(strict_to_utf8(L"h\u00e9 \U0001F600"), "h\xC3\xA9 \xF0\x9F\x98\x80");
}

// Random texts: what json_escape writes, json_value_of reads back, wherever the member sits
// among others; and no input, however broken, gives a span outside it.
TEST(JsonRoundTrip, EscapedTextsReadBackAndGarbageStaysInBounds) {
    static const char* const palette[] = {"a", "Z", " ", "\"", "\\", "/", "\n", "\t", "\r", "\b", "\f", "{", "}",
                                          "[", "]", ",", ":", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "0"};
    std::mt19937 rng(3);
    for (int n = 0; n < 2000; ++n) {
        std::string text;
        for (int i = static_cast<int>(rng() % 40); i > 0; --i) text += palette[rng() % std::size(palette)];
        const std::string before = rng() % 2 ? R"("x":[1,{"k":"no"}],)" : "";
        const std::string after = rng() % 2 ? R"(,"y":{"k":[]})" : "";
        const std::string object = "{" + before + "\"k\":" + json_escape(text) + after + "}";
        ASSERT_EQ(json_value_of(object, "k"), text) << object;
        const std::string array = "[1," + json_escape(text) + "]";
        ASSERT_EQ(json_value_of(array, "", 1), text) << array;
    }
    for (int n = 0; n < 5000; ++n) {
        std::string bytes(rng() % 60, ' ');
        static const char alphabet[] = "{}[]\",:\\ntfu0-9e.\x01\xC3\xFF ";
        for (char& b : bytes) b = alphabet[rng() % (sizeof alphabet - 1)];
        for (std::ptrdiff_t index : {0, 1, 3}) {
            const auto span = json_scan(bytes.data(), bytes.size(), nullptr, index);
            if (span) ASSERT_LE(span->start + span->length, bytes.size()) << bytes;
        }
        const auto span = json_scan(bytes.data(), bytes.size(), "k", 1);
        if (span) ASSERT_LE(span->start + span->length, bytes.size()) << bytes;
        ASSERT_NO_THROW(json_value_of(bytes, "k"));
        ASSERT_NO_THROW(json_value_of(bytes, "", 2));
    }
}
