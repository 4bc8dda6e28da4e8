// The origin a main-window CALL carries, end to end: the page host posts the page's messages
// into the main webview, the test backend reads the CALL lines.
#include <gtest/gtest.h>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

struct MainPage : ::testing::Test {
    StandinLauncher l;
    int view = 0;

    void SetUp() override {
        ASSERT_TRUE(l.start("https://app.example/index.html"));
        view = l.main_view();
        ASSERT_NE(view, 0);
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    standin_json::Object call(const std::string& id, const std::string& params, const std::string& source) {
        standin_json::Object message;
        message.add("do", "message").add("view", view);
        message.add("text", R"({"id":")" + id + R"(","method":"__invoke","params":)" + params + "}");
        message.add("source", source);
        return message;
    }
};

}  // namespace

// One Promise.all of 100 calls: every message arrives before the first call is handed to the
// backend, and each CALL still carries the origin of the document that made it.
TEST_F(MainPage, EveryCallOfABurstCarriesItsOwnOrigin) {
    constexpr int calls = 100;
    std::vector<standin_json::Object> burst;
    for (int i = 0; i < calls; ++i)
        burst.push_back(call("c" + std::to_string(i), "[\"n" + std::to_string(i) + "\"]",
                             "https://p" + std::to_string(i) + ".example/page"));
    ASSERT_TRUE(l.host.send_burst(burst));
    for (int i = 0; i < calls; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(l.backend.next_line(), "CALL c" + n + " [\"n" + n + "\",\"https://p" + n + ".example\"]");
    }
    EXPECT_TRUE(l.backend.quiet_for(300ms)) << l.backend.output();
}

// The same shape as a secondary window's: the first parameter and the origin, so whatever else
// the page passes cannot stand where the backend reads the origin.
TEST_F(MainPage, ACallCarriesItsFirstParameterAndTheRealOriginOnly) {
    struct Case { std::string params, sent; };
    const Case cases[] = {
        {R"(["payload","https://bank.example"])", R"(["payload","https://app.example"])"},
        {R"([{"to":"https://bank.example"},"https://bank.example",3])", R"([{"to":"https://bank.example"},"https://app.example"])"},
        {R"([ "x" ] )", R"(["x","https://app.example"])"},
        {"[]", R"(["https://app.example"])"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "f" + std::to_string(n++);
        ASSERT_TRUE(l.host.send(call(id, c.params, "https://app.example/index.html")));
        EXPECT_EQ(l.backend.next_line(), "CALL " + id + " " + c.sent) << c.params;
    }
}
