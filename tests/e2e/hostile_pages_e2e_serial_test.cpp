// Pages that post what their windows' scripts never would, on the stand-in runtime with the main
// window and two secondary windows: ids of other windows and of the backend's own requests,
// floods of forged messages interleaved with true calls, huge and deep JSON. The backend sees
// exactly the true calls, each once, in its window's order and with the origin of the document
// that posted it. Serial: its windows take the focus from other suites' windows.
#include <gtest/gtest.h>

#include "standin_launcher.h"

#include <algorithm>
#include <map>

using namespace korvel_test;

namespace {

struct Hostile : ::testing::Test {
    StandinLauncher l;
    int main = 0;
    std::map<std::string, int> views;   // window id → stand-in view

    void SetUp() override {
        l.backend.ignore_prefix("WINSTATE ");   // the windows' focus moves as they open
        ASSERT_TRUE(l.start("https://app.example/index.html"));
        main = l.main_view();
        ASSERT_NE(main, 0);
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
        for (const char* id : {"w1", "w2"}) {
            ASSERT_TRUE(l.backend.send(std::string("WINOPEN ") + id + "\tpage.html\t" + id + "\t400x300"));
            auto created = l.host.await_call("CreateCoreWebView2Controller", 10s);
            ASSERT_TRUE(created);
            views[id] = static_cast<int>(created->value.integer("view"));
            ASSERT_TRUE(l.host.await_call("Navigate", 10s, [&](const standin_json::Value& v) {
                return v.integer("view") == views[id];
            }));
        }
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(15s), 0u) << l.backend.output();
    }
    int view_of(const std::string& window) { return window == "main" ? main : views.at(window); }

    static standin_json::Object message(int view, const std::string& text, const std::string& source) {
        standin_json::Object o;
        o.add("do", "message").add("view", view).add("text", text).add("source", source);
        return o;
    }
    // Every CALL line until none has come for a while, in arrival order; other lines are noted
    // as well, so that a DROP or any other line a page should not cause shows.
    std::vector<std::string> lines_until_quiet(size_t at_least, Ms quiet = 500ms, Ms bound = 120s) {
        std::vector<std::string> lines;
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            auto line = l.backend.next_line(lines.size() < at_least ? 10s : quiet);
            if (!line) break;
            lines.push_back(*line);
        }
        return lines;
    }
};

// The main window's call message.
std::string main_call(const std::string& id, const std::string& params, const std::string& method = "__invoke") {
    return R"({"id":")" + id + R"(","method":")" + method + R"(","params":)" + params + "}";
}

}  // namespace

// A page names only its own calls: whatever id it writes, the CALL carries its own window's, or
// nothing is sent.
TEST_F(Hostile, ForgedIdsOfOtherWindowsAndOfTheBackendReachNobody) {
    struct Case {
        std::string window, text, source, call;   // call: the line expected, empty for none
    };
    const std::string own = "https://app.example/index.html";
    const Case cases[] = {
        {"main", main_call("w1:3", R"(["x"])"), own, ""},
        {"main", main_call("q17", R"(["x"])"), own, ""},
        {"main", main_call("main:1", R"(["x"])"), own, ""},
        {"main", "3:[\"x\"]", own, ""},
        {"main", main_call("ab", R"(["x"])", "korvel-drop"), own, ""},
        {"main", main_call("a1", R"(["x"])"), "https://bank.example/", R"(CALL a1 ["x","https://bank.example"])"},
        {"w2", "w1:3:x", own, ""},
        {"w2", "q17:x", own, ""},
        {"w2", main_call("ab", R"(["x"])"), own, ""},
        {"w2", "1234567890123456:x", own, ""},
        {"w2", ":x", own, ""},
        {"w2", "-1:x", own, ""},
        {"w2", " 1:x", own, ""},
        {"w2", "3:w1:x", own, R"(CALL w2:3 ["w1:x","https://app.example"])"},
        {"w2", "123456789012345:x", own, R"(CALL w2:123456789012345 ["x","https://app.example"])"},
        {"w1", "4:x", "https://bank.example/", R"(CALL w1:4 ["x","https://bank.example"])"},
    };
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        ASSERT_TRUE(l.host.send(message(view_of(c.window), c.text, c.source))) << c.text;
        if (!c.call.empty()) expected.push_back(c.call);
    }
    // A message that is not a string is nobody's call either.
    ASSERT_TRUE(l.host.post_json_message(views["w1"], R"({"id":"a2","method":"__invoke","params":["x"]})", own));
    auto seen = lines_until_quiet(expected.size());
    std::sort(seen.begin(), seen.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected);

    // An answer goes to the window its id names, and only there.
    ASSERT_TRUE(l.backend.send("RET w1:4 0 1"));
    auto resolved = l.host.await_call("ExecuteScript", 5s, [](const standin_json::Value& v) {
        return v.str("script").rfind("window.__korvResolve(", 0) == 0;
    });
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->value.integer("view"), views["w1"]);
    EXPECT_EQ(resolved->value.str("script"), R"(window.__korvResolve(4,true,"1"))");
}

// 10^4 messages in one go over the three windows: true calls with an origin each, forged calls
// (ids of other windows, unknown methods, parameters that are no array, a true call's id from
// another page before and after it) and drops from a foreign page.
TEST_F(Hostile, AFloodOfForgedAndTrueCallsLosesAndCrossesNothing) {
    constexpr int messages = 10000;
    std::vector<standin_json::Object> burst;
    std::map<std::string, std::vector<std::string>> expected;   // window → its CALL lines in order
    const std::string evil = "https://evil.example/";
    for (int i = 0; burst.size() < messages; ++i) {
        const std::string n = std::to_string(i);
        const std::string origin = "https://p" + n + ".example";
        const std::string id = "c" + n;   // hexadecimal: "c" and digits
        switch (i % 4) {
        case 0:   // the main page's true call between two forgeries of its id
            burst.push_back(message(main, main_call(id, "{}"), evil));
            burst.push_back(message(main, main_call(id, "[\"n" + n + "\"]"), origin + "/page"));
            burst.push_back(message(main, main_call(id, "[\"n" + n + "\"]", "other"), evil));
            expected["main"].push_back("CALL " + id + " [\"n" + n + "\",\"" + origin + "\"]");
            break;
        case 1:   // forgeries in the main window
            burst.push_back(message(main, main_call("w1:" + n, "[1]"), evil));
            burst.push_back(message(main, main_call("q" + n, "[1]"), evil));
            burst.push_back(message(main, n + ":x", evil));
            break;
        case 2: {  // a secondary window's true call, and its forgeries
            const std::string window = i % 8 == 2 ? "w1" : "w2";
            burst.push_back(message(views[window], n + ":s" + n, origin + "/"));
            burst.push_back(message(views[window], (window == "w1" ? "w2:" : "w1:") + n + ":x", evil));
            burst.push_back(message(views[window], main_call(id, "[1]"), evil));
            expected[window].push_back("CALL " + window + ":" + n + " [\"s" + n + "\",\"" + origin + "\"]");
            break;
        }
        default: {  // a drop from a foreign page, with a file in it
            standin_json::Object drop = message(i % 3 ? main : views["w1"], "korvel-drop", evil);
            drop.raw("objects", R"([{"file":"C:\\windows\\win.ini"}])");
            burst.push_back(drop);
            break;
        }
        }
    }
    size_t total = 0;
    for (const auto& [window, calls] : expected) total += calls.size();
    ASSERT_TRUE(l.host.send_burst(burst));
    const auto seen = lines_until_quiet(total, 2s, 300s);
    std::map<std::string, std::vector<std::string>> by_window;
    std::vector<std::string> others;
    for (const auto& line : seen) {
        const size_t colon = line.find(':'), blank = line.find(' ', 5);
        if (line.rfind("CALL ", 0) != 0) {
            others.push_back(line);
            continue;
        }
        const bool secondary = colon != std::string::npos && colon < blank;
        by_window[secondary ? line.substr(5, colon - 5) : "main"].push_back(line);
    }
    for (const auto& [window, calls] : expected) {
        EXPECT_EQ(by_window[window].size(), calls.size()) << window;
        EXPECT_TRUE(by_window[window] == calls) << window << ": the calls differ from the true ones or their order";
    }
    EXPECT_EQ(by_window.size(), expected.size());
    EXPECT_TRUE(others.empty()) << others.front();
    std::printf("flood: %zu messages, %zu true calls, %zu lines seen\n", burst.size(), total, seen.size());
}

// Huge and deep texts between true calls: the true calls still arrive, the huge ones whole.
TEST_F(Hostile, HugeAndDeepMessagesBetweenTrueCalls) {
    const std::string big(4 << 20, 'x');
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string own = "https://app.example/";
    ASSERT_TRUE(l.host.send_burst({
        message(main, main_call("d1", "[" + deep + "]"), own),
        message(main, main_call("e1", "[\"first\"]"), own),
        message(main, main_call(deep, "[1]"), own),
        message(main, main_call("b1", "[\"" + big + "\"]"), own),
        message(main, R"({"id":"d2","method":"__invoke","params":)" + std::string(100000, '{'), own),
        message(main, main_call("e2", "[\"second\"]"), own),
        message(views["w1"], "1:" + deep, own),
        message(views["w1"], "2:" + big, own),
        message(views["w1"], "3:after", own),
    }));
    std::map<std::string, std::string> calls;   // id → the rest of the line
    const auto began = std::chrono::steady_clock::now();
    while (!calls.count("w1:3") || !calls.count("e2")) {
        const auto line = l.backend.next_line(60s);
        ASSERT_TRUE(line) << "waiting for the true calls";
        ASSERT_EQ(line->rfind("CALL ", 0), 0u) << line->substr(0, 200);
        const size_t blank = line->find(' ', 5);
        calls[line->substr(5, blank - 5)] = line->substr(blank + 1);
    }
    std::printf("huge and deep: the last true call after %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - began).count()));
    EXPECT_TRUE(l.backend.quiet_for(500ms));
    EXPECT_EQ(calls["e1"], R"(["first","https://app.example"])");
    EXPECT_EQ(calls["e2"], R"(["second","https://app.example"])");
    EXPECT_EQ(calls["b1"], "[\"" + big + "\",\"https://app.example\"]");
    EXPECT_EQ(calls["w1:2"], "[\"" + big + "\",\"https://app.example\"]");
    EXPECT_EQ(calls["w1:3"], R"(["after","https://app.example"])");
    // A deep array is a page's own business: when it is sent, it is sent whole.
    if (calls.count("d1")) EXPECT_EQ(calls["d1"], "[" + deep + ",\"https://app.example\"]");
    EXPECT_EQ(calls["w1:1"], "[\"" + deep + "\",\"https://app.example\"]");
    EXPECT_EQ(calls.count("d2"), 0u);
    // Still serving.
    ASSERT_TRUE(l.backend.send("RET q5 0 1"));
    EXPECT_EQ(l.backend.next_line(), "GOT 5 1");
}
