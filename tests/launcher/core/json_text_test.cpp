/*
 * Checks the JSON text helpers against tables of inputs and expected results. Quoting turns raw
 * bytes into a JSON string, while the array check accepts or rejects a whole text and reports
 * offsets into it, which count bytes from zero.
 */
#include "launcher/core/json_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(JsonQuote, EscapesOnlyWhatJsonNeeds) {
    struct Case { std::string in, out; };
    // Control bytes are built with an explicit length, since a zero byte would otherwise end the
    // string.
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

TEST(JsonArrayText, OneArrayWithItsClosingBracketAndTheEndOfItsFirstElement) {
    constexpr size_t none = std::string::npos;
    struct Case { std::string text; bool array; size_t close, first_end; };
    // In "[ 12 ,3]" the first element fills offsets 2 and 3, so first_end is 4, before the blank,
    // and close is 7. An empty array has npos instead.
    const Case cases[] = {
        {"[]", true, 1, none},
        {" [ ] \r\n", true, 3, none},
        {R"([{"k":"\u00e9\"]"},-0.5E+2,[true]])", true, 33, 18},
        {R"([{"k" : [1]}, {}])", true, 16, 12},
        {R"([ 12 ,3])", true, 7, 4},
        {R"([[[1],2],3])", true, 10, 8},
        {R"([{}])", true, 3, 3},
        {R"(["a,b"])", true, 6, 6},
        {R"([{"k"}])", false, 0, 0},
        {R"([{1:2}])", false, 0, 0},
        {R"(["\u00g0"])", false, 0, 0},
        {"[\"a\nb\"]", false, 0, 0},
        {"[-]", false, 0, 0},
        {"[1.]", false, 0, 0},
        {"[nul]", false, 0, 0},
        {"[1] x", false, 0, 0},
        {"[1}", false, 0, 0},
    };
    for (const auto& c : cases) {
        size_t close = 0, first_end = 0;
        EXPECT_EQ(json_array_text(c.text, &close, &first_end), c.array) << c.text;
        // For rejected texts the offsets are not compared; their zeros are fillers.
        if (!c.array) continue;
        EXPECT_EQ(close, c.close) << c.text;
        EXPECT_EQ(first_end, c.first_end) << c.text;
    }
    EXPECT_EQ(json_skip_blanks(" \t\r\nx ", 0), 4u);
    EXPECT_EQ(json_skip_blanks("ab", 2), 2u);
}
