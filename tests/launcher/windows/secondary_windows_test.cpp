// The pure parts of the secondary windows: which ids a window may have, the shim with its id
// quoted, the page message's sequence number, and the placement that keeps a window reachable.
#include "launcher/windows/secondary_windows.h"

#include <gtest/gtest.h>

TEST(SecondaryIds, OnlyIdsThatEveryCommandCanNameAreUsable) {
    struct Case { std::string id; bool usable; };
    const Case cases[] = {
        {"w1", true}, {"popup7", true}, {"it's", true}, {"caf\xc3\xa9", true}, {"a\\b", true},
        {"", false}, {"main", false}, {"a:b", false}, {":", false}, {"a b", false}, {"a\tb", false},
        {"a\nb", false}, {std::string("a\0b", 3), false}, {"\x1f", false},
    };
    for (const auto& c : cases) EXPECT_EQ(usable_window_id(c.id), c.usable) << c.id;
}

TEST(SecondaryShim, TheIdIsQuotedForItsSingleQuotedStringAndTheFlagFollows) {
    EXPECT_EQ(js_single_quoted("it's"), "it\\'s");
    EXPECT_EQ(js_single_quoted("a\\'b"), "a\\\\\\'b");
    EXPECT_EQ(js_single_quoted(std::string("x\x01\x7f", 3)), "x\\x01\\x7f");
    EXPECT_EQ(js_single_quoted("caf\xc3\xa9"), "caf\xc3\xa9");

    const std::string shim = secondary_shim("it's", true);
    EXPECT_EQ(shim.rfind("(() => {if (window.__korvShim) return; window.__korvShim = true;window.__KORV_WIN = 'it\\'s';"
                         "window.__KORV_FRAMELESS = true;const post = ",
                         0),
              0u)
        << shim;
    EXPECT_EQ(shim.find('\n'), std::string::npos);
    EXPECT_EQ(shim.substr(shim.size() - 7), "};})();") << shim;
    EXPECT_NE(secondary_shim("w", false).find("window.__KORV_WIN = 'w';window.__KORV_FRAMELESS = false;const post"),
              std::string::npos);
}

TEST(SecondaryPageMessages, ASequenceOfOneToFifteenDigitsBeforeTheFirstColon) {
    struct Case { std::string text; bool ok; std::string sequence, payload; };
    const Case cases[] = {
        {"12:{\"a\":1}", true, "12", "{\"a\":1}"},
        {"007:x:y", true, "007", "x:y"},
        {"1:", true, "1", ""},
        {"123456789012345:p", true, "123456789012345", "p"},
        {"1234567890123456:p", false, "", ""},
        {":p", false, "", ""},
        {"12", false, "", ""},
        {"1a:p", false, "", ""},
        {"-1:p", false, "", ""},
        {" 1:p", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string sequence, payload;
        EXPECT_EQ(split_page_message(c.text, &sequence, &payload), c.ok) << c.text;
        EXPECT_EQ(sequence, c.sequence) << c.text;
        EXPECT_EQ(payload, c.payload) << c.text;
    }
}

TEST(SecondaryPlacement, SixtyPixelsStayOnTheVirtualScreen) {
    const RECT screen{-1920, 0, 1920, 1080};   // two screens, the left one first
    struct Case { int x, y, w; POINT want; };
    const Case cases[] = {
        {100, 100, 400, {100, 100}},        // inside: unchanged
        {5000, 100, 400, {1860, 100}},      // far right: 60 px remain
        {1861, 100, 400, {1860, 100}},      // one past the limit
        {1860, 100, 400, {1860, 100}},      // at it
        {-5000, 100, 400, {-2260, 100}},    // far left: its right 60 px remain
        {-2261, 100, 400, {-2260, 100}},    // x + w = vx + 59
        {-2259, 100, 400, {-2259, 100}},    // x + w = vx + 61: kept
        {100, -50, 400, {100, 0}},          // above: top edge on the screen
        {100, 1021, 400, {100, 1020}},      // below: 60 px to spare
        {100, 1020, 400, {100, 1020}},
    };
    for (const auto& c : cases) {
        const POINT p = keep_reachable(c.x, c.y, c.w, screen);
        EXPECT_EQ(p.x, c.want.x) << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.want.y) << c.x << "," << c.y;
    }
}

TEST(SecondaryPlacement, ClientSizesScaleAndStayMeasurable) {
    EXPECT_EQ(client_pixels(500, 1.0), 500);
    EXPECT_EQ(client_pixels(333, 1.5), 500);   // 499.5 rounds up
    EXPECT_EQ(client_pixels(2147483647, 1.5), 32767);
    EXPECT_EQ(client_pixels(-5, 1.0), 0);
}
