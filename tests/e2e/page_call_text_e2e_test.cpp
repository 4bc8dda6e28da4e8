// Page calls whose text holds unusual but valid characters reach the backend whole and settle:
// the page host posts what JSON.stringify makes of them, the test backend answers.
#include <gtest/gtest.h>

#include "standin_launcher.h"

using namespace korvel_test;

// JSON.stringify leaves DEL (U+007F) and the other characters from 0x7F up unescaped.
TEST(PageCallText, DelAndOtherRawCharactersReachTheBackendAndSettle) {
    StandinLauncher l;
    ASSERT_TRUE(l.start("https://app.example/index.html"));
    const int view = l.main_view();
    ASSERT_NE(view, 0);
    ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();

    // The CALL carries the first parameter and the origin.
    struct Case { std::string id, params, first; };
    const Case cases[] = {
        {"d1", "[\"a\x7f" "b\"]", "\"a\x7f" "b\""},
        {"d2", "[{\"k\x7f\":\"\x7f\"},\"\xc2\x80\xc3\xbf\xe2\x82\xac\"]", "{\"k\x7f\":\"\x7f\"}"},
        {"d3", "[\"\x7f\x7f\",1]", "\"\x7f\x7f\""},
        {"d4", "[\"\xc2\x80\xc3\xbf\xe2\x82\xac\x7f\"]", "\"\xc2\x80\xc3\xbf\xe2\x82\xac\x7f\""},
    };
    for (const auto& c : cases) {
        const std::string message = "{\"id\":\"" + c.id + "\",\"method\":\"__invoke\",\"params\":" + c.params + "}";
        ASSERT_TRUE(l.host.post_message(view, message, "https://app.example/index.html"));
        const std::string expected = "CALL " + c.id + " [" + c.first + ",\"https://app.example\"]";
        EXPECT_EQ(l.backend.next_line(), expected) << c.id;

        ASSERT_TRUE(l.backend.send("RET " + c.id + " 0 \"ok\x7f\""));
        auto reply = l.host.await_call("ExecuteScript", 5s, [&](const standin_json::Value& v) {
            return v.integer("view") == view && v.str("script").rfind("window.__webview__.onReply(\"" + c.id, 0) == 0;
        });
        ASSERT_TRUE(reply) << c.id;
        EXPECT_EQ(reply->value.str("script"), "window.__webview__.onReply(\"" + c.id + "\", 0, \"\\\"ok\x7f\\\"\")");
    }

    l.backend.send("QUIT");
    EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
}
