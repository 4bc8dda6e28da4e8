// Start-up's own parsing: the positional arguments, the target, and the environment switches
// with their buffer limits.
#include "launcher/core/startup.h"
#include "launcher/core/env.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "launcher/core/text.h"

// The arguments are positional: target, pipe, title, size. Whatever follows the size is ignored. A
// missing title falls back to "korvel", while one given as empty stays empty.
TEST(StartArgs, DefaultsAndSizeText) {
    struct Case { std::vector<std::string> args; std::string title; int width, height; };
    // Width and height fall back separately: "800" sets the width and keeps 640. "x700" has no
    // first number, so reading stops there and both defaults remain. Negative numbers pass through
    // unchanged.
    const Case cases[] = {
        {{"t", "p"}, "korvel", 960, 640},
        {{"t", "p", "App"}, "App", 960, 640},
        {{"t", "p", "App", "1024x768"}, "App", 1024, 768},
        {{"t", "p", "App", "1024x768", "1.0"}, "App", 1024, 768},
        {{"t", "p", "App", "800"}, "App", 800, 640},
        {{"t", "p", "App", "x700"}, "App", 960, 640},
        {{"t", "p", "App", "-5x-7"}, "App", -5, -7},
        {{"t", "p", "", "abc"}, "", 960, 640},
        {{"t", "p", "App", "99999999999x-99999999999"}, "App", 2147483647, -2147483647 - 1},   // held, not wrapped
    };
    for (const auto& c : cases) {
        const StartArgs a = parse_start_args(c.args);
        EXPECT_EQ(a.target, "t");
        EXPECT_EQ(a.pipe, "p");
        EXPECT_EQ(a.title, c.title);
        EXPECT_EQ(a.width, c.width) << c.args.size();
        EXPECT_EQ(a.height, c.height) << c.args.size();
    }
}

TEST(StartTarget, UrlsAreCaseSensitivePrefixes) {
    EXPECT_TRUE(is_url_target("https://example.com/"));
    EXPECT_TRUE(is_url_target("http://localhost:3000"));
    EXPECT_FALSE(is_url_target("HTTP://example.com"));
    EXPECT_FALSE(is_url_target("C:\\app\\index.html"));
    EXPECT_FALSE(is_url_target("about:blank"));
}

TEST(StartTarget, RelativePathsMeanTheStartFolder) {
    wchar_t here[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, here), 0u);
    std::string folder = to_utf8(here);
    if (folder.back() != '\\') folder += '\\';
    EXPECT_EQ(absolute_target("web\\index.html"), folder + "web\\index.html");
    EXPECT_EQ(absolute_target("C:\\app\\index.html"), "C:\\app\\index.html");
    EXPECT_EQ(to_file_url(absolute_target("C:\\app\\index.html")), "file:///C:/app/index.html");
    // An empty target stays empty instead of turning into the start folder itself.
    EXPECT_EQ(absolute_target(""), "");
}

// The buffer size includes the terminating zero, so 4 leaves room for three characters: "123"
// counts and "1234" does not. A value that is set but empty does not count either.
TEST(EnvSwitch, CountsOnlyValuesThatFitTheBuffer) {
    struct Case { const char* value; size_t buffer; bool counts; };
    const Case cases[] = {
        {"1", 4, true}, {"123", 4, true}, {"1234", 4, false}, {"", 8, false}, {"1234567", 8, true}, {"12345678", 8, false},
    };
    for (const auto& c : cases) {
        SetEnvironmentVariableA("KORVEL_TEST_SWITCH", c.value);
        std::string value;
        EXPECT_EQ(env_switch("KORVEL_TEST_SWITCH", c.buffer, &value), c.counts) << c.value;
        if (c.counts) EXPECT_EQ(value, c.value);
    }
    // Passing null removes the variable, which is a different case from the empty value above. It
    // also keeps the setting from reaching later tests.
    SetEnvironmentVariableA("KORVEL_TEST_SWITCH", nullptr);
    std::string value;
    EXPECT_FALSE(env_switch("KORVEL_TEST_SWITCH", 8, &value));

    struct Exact { const char* value; bool headless; };
    // The whole value must equal "1", so a trailing blank or a second digit fails. "true" has four
    // characters and already fails to fit the buffer of 4.
    const Exact exact[] = {{"1", true}, {"1 ", false}, {"true", false}, {"0", false}, {"11", false}};
    for (const auto& c : exact) {
        SetEnvironmentVariableA("KORVEL_TEST_SWITCH", c.value);
        EXPECT_EQ(env_switch_is("KORVEL_TEST_SWITCH", 4, "1"), c.headless) << c.value;
    }
    SetEnvironmentVariableA("KORVEL_TEST_SWITCH", nullptr);
}

TEST(EnvText, ReadsValuesOfAnyLength) {
    // The marker at the end of 20,003 characters shows that the tail arrives too, not merely a
    // first bufferful.
    std::string big(20000, 'x');
    big += "end";
    SetEnvironmentVariableA("KORVEL_TEST_TEXT", big.c_str());
    std::string value;
    ASSERT_TRUE(env_text("KORVEL_TEST_TEXT", &value));
    EXPECT_EQ(value, big);
    // An empty value and an unset one both report false, so callers cannot tell them apart.
    SetEnvironmentVariableA("KORVEL_TEST_TEXT", "");
    EXPECT_FALSE(env_text("KORVEL_TEST_TEXT", &value));
    SetEnvironmentVariableA("KORVEL_TEST_TEXT", nullptr);
    EXPECT_FALSE(env_text("KORVEL_TEST_TEXT", &value));
}
