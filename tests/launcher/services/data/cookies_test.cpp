// The expiry of COOKIES set and of a listed cookie: the texts and numbers at their edges.
#include "launcher/services/data/cookies.h"

#include <gtest/gtest.h>

#include <cmath>

// The whole text has to be the number: 12abc and a trailing blank fail despite their good start,
// and 1e999 fails because it overflows to infinity.
TEST(CookieExpiry, OnlyAWholeFiniteNumberIsAnExpiry) {
    const struct {
        const char* text;
        bool valid;
        double ms;
    } cases[] = {
        {"4102444800123.7", true, 4102444800123.7}, {"250", true, 250}, {"-5", true, -5}, {"1e3", true, 1000},
        {"abc", false, 0}, {"12abc", false, 0}, {"12 ", false, 0}, {"", false, 0}, {"inf", false, 0},
        {"nan", false, 0}, {"1e999", false, 0},
    };
    for (const auto& c : cases) {
        // A start value that no case expects, which shows that a refused text leaves the output
        // untouched.
        double ms = -12345;
        EXPECT_EQ(parse_cookie_expiry(c.text, &ms), c.valid) << c.text;
        EXPECT_EQ(ms, c.valid ? c.ms : -12345) << c.text;
    }
}

// Seconds become milliseconds and the fraction is dropped: 0.0009 s is 0.9 ms and gives 0. A
// negative time is null before any rounding, so -0.0001 does not turn into 0.
TEST(CookieExpiry, ListedInWholeMillisecondsOrNull) {
    const struct {
        bool session;
        double seconds;
        const char* json;
    } cases[] = {
        {false, 4102444800.1237, "4102444800123"}, {false, 0.25, "250"}, {false, 0.0009, "0"},
        {false, 0, "0"},       {true, 100, "null"},  {false, -1, "null"},  {false, -0.0001, "null"},
        {false, std::nan(""), "null"}, {false, INFINITY, "null"}, {false, 1e300, nullptr},
    };
    for (const auto& c : cases) {
        const std::string json = cookie_expires_json(c.session, c.seconds);
        // A null text marks the case whose exact digits are not pinned down.
        if (c.json)
            EXPECT_EQ(json, c.json) << c.seconds;
        else   // far beyond 64 bits: still one bare integer
            EXPECT_EQ(json.find_first_not_of("0123456789"), std::string::npos) << json;
    }
}
