// The argument splitting that parses and tasks share: positions at and past the end, empty words
// and missing fields.
#include "launcher/core/wire_fields.h"

#include <gtest/gtest.h>

namespace {

TEST(WireFields, SplitWordTakesTheWordToTheNextBlankAndAllAfterIt) {
    struct Case {
        std::string_view text;
        size_t pos;
        bool split;
        std::string_view word, rest;
    };
    // At 4 in "GET 12 screens now" the word runs to the blank at 6 and the rest starts at 7. That
    // second blank is required: "GET 12" has none and fails, while "GET 12 " succeeds with an
    // empty rest.
    const Case cases[] = {
        {"GET 12 screens now", 4, true, "12", "screens now"},
        {"GET  screens", 4, true, "", "screens"},   // an empty id
        {"GET 12 ", 4, true, "12", ""},
        {"GET 12", 4, false, "", ""},
        {"GET ", 4, false, "", ""},
        {"GET", 9, false, "", ""},                  // past the end
        {"a b c", 0, true, "a", "b c"},
    };
    for (const Case& c : cases) {
        std::string_view word = "unset", rest = "unset";
        EXPECT_EQ(split_word(c.text, c.pos, &word, &rest), c.split) << c.text;
        // After a failed split the outputs are not compared, so callers must not count on what
        // they hold.
        if (c.split) {
            EXPECT_EQ(word, c.word) << c.text;
            EXPECT_EQ(rest, c.rest) << c.text;
        }
    }
}

TEST(WireFields, RestAndFieldsPastTheEndAreEmpty) {
    EXPECT_EQ(rest_at("TITLE x y", 6), "x y");
    // "TITLE" has 5 characters, so 5 is its end and 6 lies past it, where a plain substr would
    // throw.
    EXPECT_EQ(rest_at("TITLE", 5), "");
    EXPECT_EQ(rest_at("TITLE", 6), "");
    const std::vector<std::string> fields{"a", "", "c"};
    EXPECT_EQ(tab_field(fields, 0), "a");
    EXPECT_EQ(tab_field(fields, 1), "");
    EXPECT_EQ(tab_field(fields, 2), "c");
    EXPECT_EQ(tab_field(fields, 3), "");
    EXPECT_EQ(tab_field({}, 0), "");
}

}  // namespace
