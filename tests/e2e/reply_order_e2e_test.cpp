// Replies to page calls and page scripts reach the page in the order of the wire.
#include <gtest/gtest.h>

#include "standin_launcher.h"

using namespace korvel_test;

TEST(ReplyOrder, RetThenEvalRunInTheOrderOfTheWire) {
    StandinLauncher l;
    ASSERT_TRUE(l.start("https://app.example/index.html"));
    const int view = l.main_view();
    ASSERT_NE(view, 0);
    ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    ASSERT_TRUE(l.main_window());
    constexpr int calls = 20;
    for (int i = 0; i < calls; ++i) {
        const std::string id = "e" + std::to_string(i);   // an engine id: hexadecimal
        ASSERT_TRUE(l.host.post_message(view, R"({"id":")" + id + R"(","method":"__invoke","params":["ping"]})",
                                        "https://app.example/"));
        const auto call = l.backend.next_line();
        ASSERT_TRUE(call && call->rfind("CALL " + id + " ", 0) == 0) << call.value_or("(none)");
    }
    // One write, so the reader hands all of it over before the UI thread runs any of it.
    std::string burst;
    for (int i = 0; i < calls; ++i)
        burst += "RET e" + std::to_string(i) + " 0 1\nEVAL after(" + std::to_string(i) + ")\n";
    ASSERT_TRUE(l.backend.send_raw(burst));
    ASSERT_TRUE(l.host.await_call("ExecuteScript", 10s, [&](const standin_json::Value& v) {
        return v.integer("view") == view && v.str("script") == "after(" + std::to_string(calls - 1) + ")";
    }));
    std::vector<std::string> seen, expected;
    for (const HostReport& r : l.host.calls("ExecuteScript")) {
        const std::string script = r.value.str("script");
        if (r.value.integer("view") != view) continue;
        if (script.rfind("after(", 0) == 0 || script.rfind("window.__webview__.onReply(", 0) == 0) seen.push_back(script);
    }
    for (int i = 0; i < calls; ++i) {
        expected.push_back("window.__webview__.onReply(\"e" + std::to_string(i) + "\", 0, \"1\")");
        expected.push_back("after(" + std::to_string(i) + ")");
    }
    EXPECT_EQ(seen, expected);
    l.backend.send("QUIT");
    EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
}
