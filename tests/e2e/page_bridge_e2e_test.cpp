// The page bridge end to end: the page host posts the page's messages into the main webview, the
// test backend answers; the page commands reach the stand-in as the scripts and calls they make.
#include <gtest/gtest.h>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

// Drives the bridge from both ends: call posts a message as the page would, the backend reads the
// resulting CALL line and answers with RET, and script catches the script that carries the reply
// back into the webview. Commands such as EVAL or FIND enter at the backend and are seen as
// scripts or calls at the host. Every test gets its own launcher with one main view, whose number
// filters what the host reports. SetUp must finish the start before lines are read in order, and
// TearDown expects a clean exit after QUIT.
struct Bridge : ::testing::Test {
    StandinLauncher l;
    int view = 0;
    HWND window = nullptr;

    void SetUp() override {
        ASSERT_TRUE(l.start("https://app.example/index.html"));
        view = l.main_view();
        ASSERT_NE(view, 0);
        // Takes the theme line of the start out of the way. The tests read with next_line and
        // would otherwise meet it where they expect their CALL or GOT.
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
        window = l.main_window();
        ASSERT_TRUE(window);
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    // The params go into the message as raw text, so a test can pass any JSON shape. The source is
    // the address the host reports for the sender, separate from anything the message says.
    void call(const std::string& id, const std::string& params, const std::string& source) {
        ASSERT_TRUE(l.host.post_message(view, R"({"id":")" + id + R"(","method":"__invoke","params":)" + params + "}",
                                        source));
    }
    // The next script run in the main webview that starts with this text.
    std::optional<HostReport> script(const std::string& start, Ms timeout = 5s) {
        // Matches by prefix, since rfind from position 0 can only succeed at the start. Gives
        // nothing when no such script comes in time.
        return l.host.await_call("ExecuteScript", timeout, [&](const standin_json::Value& v) {
            return v.integer("view") == view && v.str("script").rfind(start, 0) == 0;
        });
    }
};

}  // namespace

TEST_F(Bridge, PageCallCarriesItsOriginAndRetSettlesIt) {
    // The origin takes the second place of the array, so {"n":1} gives way to it. Port 443 is the
    // default for https and is dropped with the path and query.
    call("1a2b", R"(["ping",{"n":1}])", "https://app.example:443/page?x");
    EXPECT_EQ(l.backend.next_line(), R"(CALL 1a2b ["ping","https://app.example"])");
    ASSERT_TRUE(l.backend.send(R"(RET 1a2b 0 {"pong":true})"));
    auto reply = script("window.__webview__.onReply(");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value.str("script"), R"(window.__webview__.onReply("1a2b", 0, "{\"pong\":true}"))");

    // An empty array gets the origin as its only element, and port 8080 stays because it is not
    // the default for http.
    call("ff", "[]", "http://localhost:8080/");
    EXPECT_EQ(l.backend.next_line(), R"(CALL ff ["http://localhost:8080"])");
    // Any failure looks alike to the page: status 7 arrives as 1. The result is passed as a quoted
    // string holding JSON text.
    ASSERT_TRUE(l.backend.send(R"(RET ff 7 "no")"));
    reply = script("window.__webview__.onReply(");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value.str("script"), R"(window.__webview__.onReply("ff", 1, "\"no\""))");
}

// A reply that is not valid UTF-8 still settles the page's call: its bad bytes become U+FFFD.
TEST_F(Bridge, RetWithBadBytesStillSettlesTheCall) {
    call("be", "[]", "https://app.example/");
    EXPECT_EQ(l.backend.next_line(), R"(CALL be ["https://app.example"])");
    // The byte E9 would begin a three-byte sequence, but the quote after it does not continue one.
    // So one U+FFFD replaces it and the quote survives.
    ASSERT_TRUE(l.backend.send("RET be 0 \"caf\xe9\""));
    auto reply = script("window.__webview__.onReply(");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->value.str("script"), "window.__webview__.onReply(\"be\", 0, \"\\\"caf\xef\xbf\xbd\\\"\")");
}

TEST_F(Bridge, ForgedCallsCarryNoOriginOfTheirChoice) {
    // An origin of the page's choice where the backend reads the origin: the second element.
    call("c1", "[\"x\",\"https://bank.example\"] ", "https://evil.example/");
    EXPECT_EQ(l.backend.next_line(), R"(CALL c1 ["x","https://evil.example"])");
    // None of the next three gives a CALL: params that are an object, params that are a string
    // holding an unclosed array, and an id that is not hexadecimal.
    call("c2", R"({"origin":"https://bank.example"})", "https://evil.example/");
    call("c3", R"("[1,\"https://bank.example\"")", "https://evil.example/");
    call("zz", "[1]", "https://evil.example/");   // not an engine id
    call("c4", "[1]", "file:///C:/app/index.html");
    EXPECT_EQ(l.backend.next_line(), R"(CALL c4 [1,"file://"])");
    EXPECT_TRUE(l.backend.quiet_for(300ms));
}

TEST_F(Bridge, EvalPrintReloadAndTitle) {
    // The wire carries a backslash and an n, because a real line feed would end the command. The
    // launcher turns the pair into a line feed before running the script.
    ASSERT_TRUE(l.backend.send("EVAL document.body.dataset.a = 'x\\ny'"));
    auto eval = script("document.body");
    ASSERT_TRUE(eval);
    EXPECT_EQ(eval->value.str("script"), "document.body.dataset.a = 'x\ny'");
    ASSERT_TRUE(l.backend.send("EVAL@* everyone()"));
    EXPECT_TRUE(script("everyone()"));
    ASSERT_TRUE(l.backend.send("EVAL@main mainonly()"));
    EXPECT_TRUE(script("mainonly()"));
    ASSERT_TRUE(l.backend.send("EVAL@w9 nowhere()"));
    ASSERT_TRUE(l.backend.send("PRINT"));
    EXPECT_TRUE(script("window.print()"));
    ASSERT_TRUE(l.backend.send("RELOAD"));
    EXPECT_TRUE(l.host.await_call("Reload", 5s, [&](const standin_json::Value& v) { return v.integer("view") == view; }));
    EXPECT_TRUE(l.host.calls("ExecuteScript").back().value.str("script") != "nowhere()");

    ASSERT_TRUE(l.backend.send("TITLE Renamed \xc3\xa9"));
    ASSERT_TRUE(l.backend.send("RET q1 0 1"));   // answered after the title task has run
    EXPECT_EQ(l.backend.next_line(), "GOT 1 1");
    EXPECT_EQ(window_text(window), L"Renamed \u00e9");
}

TEST_F(Bridge, FindAnswersWithThePageResult) {
    // With automatic answers off, the test supplies each search result itself.
    l.host.auto_answer_scripts(false);
    // The flags on the wire are direction, then case, while the script takes case first: 0 and 1
    // become true,false. Without flags the search ignores case and runs forward, giving
    // false,true.
    ASSERT_TRUE(l.backend.send("FIND q5 Needle\t0\t1"));
    auto find = script("(function(t,cs,fwd)");
    ASSERT_TRUE(find);
    const std::string text = find->value.str("script");
    const std::string tail = R"()("Needle",true,false))";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    l.host.answer_script(static_cast<int>(find->value.integer("id")), R"({"found":true,"matches":2,"activeMatch":1})");
    EXPECT_EQ(l.backend.next_line(), R"(GOT 5 {"found":true,"matches":2,"activeMatch":1})");

    ASSERT_TRUE(l.backend.send("FIND q6 none"));
    find = script("(function(t,cs,fwd)");
    ASSERT_TRUE(find);
    EXPECT_NE(find->value.str("script").find(R"(("none",false,true))"), std::string::npos);
    // A script that yields null still gets a reply, as not found, so the request does not stay
    // open.
    l.host.answer_script(static_cast<int>(find->value.integer("id")), "null");
    EXPECT_EQ(l.backend.next_line(), R"(GOT 6 {"found":false})");

    // No script answer is given for the empty text, so this reply cannot depend on the page.
    ASSERT_TRUE(l.backend.send("FIND q7 "));
    EXPECT_EQ(l.backend.next_line(), R"(GOT 7 {"found":false})");
    ASSERT_TRUE(l.backend.send("STOPFIND q8"));
    EXPECT_TRUE(script("getSelection().removeAllRanges()"));
    EXPECT_EQ(l.backend.next_line(), "GOT 8 true");
}
