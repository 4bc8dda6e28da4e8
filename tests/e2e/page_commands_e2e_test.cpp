// Page commands of the main window that must not go quiet: a wire text with bytes that are not
// UTF-8 still becomes its script or title (the bad bytes as U+FFFD), and a FIND whose script
// the webview refuses is still answered.
#include <gtest/gtest.h>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

struct MainPage {
    StandinLauncher l;
    int view = 0;

    bool start(EnvChanges env = {}) {
        if (!l.start("https://app.example/index.html", std::move(env))) return false;
        view = l.main_view();
        return view != 0 && l.backend.expect_line("^SYS theme ", 30s);
    }
    ~MainPage() {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    // The next script run in the main webview that starts with this text.
    std::optional<HostReport> script(const std::string& start, Ms timeout = 5s) {
        return l.host.await_call("ExecuteScript", timeout, [&](const standin_json::Value& v) {
            return v.integer("view") == view && v.str("script").rfind(start, 0) == 0;
        });
    }
};

constexpr char fffd[] = "\xef\xbf\xbd";

}  // namespace

TEST(BadBytes, EvalAndTitleOfTheMainWindowKeepTheirTextAroundABadByte) {
    MainPage page;
    ASSERT_TRUE(page.start()) << page.l.backend.output();
    struct Case { std::string line, script; };
    const Case cases[] = {
        {"EVAL one='caf\xe9'", std::string("one='caf") + fffd + "'"},
        {"EVAL@main two('\xff\xfe')", std::string("two('") + fffd + fffd + "')"},
        {"EVAL@* three('\xe2\x82')", std::string("three('") + fffd + "')"},
        {"EVAL four('\xc3\xa9\x80')", std::string("four('\xc3\xa9") + fffd + "')"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(page.l.backend.send(c.line));
        auto ran = page.script(c.script.substr(0, 3));
        ASSERT_TRUE(ran) << c.line;
        EXPECT_EQ(ran->value.str("script"), c.script) << c.line;
    }

    HWND window = page.l.main_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(page.l.backend.send("TITLE Caf\xe9 \xc3\xa9"));
    ASSERT_TRUE(page.l.backend.send("RET q1 0 1"));   // answered after the title task has run
    EXPECT_EQ(page.l.backend.next_line(), "GOT 1 1");
    EXPECT_EQ(window_text(window), L"Caf\ufffd \u00e9");
}

// The variable reaches the launcher as UTF-16; whatever the system's code page, the script
// keeps every character.
TEST(BadBytes, InjectedScriptKeepsItsNonAsciiText) {
    MainPage page;
    const std::string inject = "window.greeting = 'caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82';";
    ASSERT_TRUE(page.start({{"KORVEL_INJECT", inject}})) << page.l.backend.output();
    bool found = false;
    for (const auto& added : page.l.host.calls("AddScriptToExecuteOnDocumentCreated"))
        if (added.value.integer("view") == page.view && added.value.str("script") == inject) found = true;
    EXPECT_TRUE(found) << "the injected script was registered whole";
}

TEST(FindRefused, AFindWhoseScriptIsRefusedFindsNothing) {
    MainPage page;
    ASSERT_TRUE(page.start({{"WEBVIEW2_STANDIN_EXECUTESCRIPT", "fail"}})) << page.l.backend.output();
    // The backend's own request.
    ASSERT_TRUE(page.l.backend.send("FIND q5 Needle\t0\t1"));
    EXPECT_TRUE(page.script("(function(t,cs,fwd)"));
    EXPECT_EQ(page.l.backend.next_line(), R"(GOT 5 {"found":false})");
    // The page's win.find: its promise is settled through the engine.
    ASSERT_TRUE(page.l.backend.send("FIND ab12 Needle"));
    auto reply = page.script("window.__webview__.onReply(");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value.str("script"), R"(window.__webview__.onReply("ab12", 0, "{\"found\":false}"))");
    EXPECT_TRUE(page.l.backend.quiet_for(300ms)) << "answered once";
}
