// The page-call bridge as plain functions: call ids, the origin a CALL carries, the routing of
// answers by id form, and the page commands that need no webview.
#include "launcher/core/page_bridge.h"

#include <gtest/gtest.h>

#include "launcher/core/app_state.h"
#include "launcher/core/wire.h"
#include "launcher/windows/window_registry.h"
#include "test_backend.h"
#include "webview/detail/engine_base.h"

using namespace korvel_test;

namespace {

// This process as the launcher's end of a backend's pipe.
struct Connected : ::testing::Test {
    TestBackend backend;
    void SetUp() override { ASSERT_TRUE(connect_pipe(backend.pipe_name())); ASSERT_TRUE(backend.wait_connected()); }
    void TearDown() override {
        reset_window_registry();
        reset_wire();
    }
    // Registers a window that has no webview. Scripts meant for it gather in pending_scripts,
    // where the tests can read what would have reached the page.
    WindowRec* add_window(const std::string& id) {
        auto* rec = new WindowRec;
        window_registry[id] = rec;
        return rec;
    }
};

}  // namespace

// The rows sit on both sides of each limit: no digit and one digit, 64 and 65 digits. The routed
// forms "q1" and "w1:2" fail because q, w and the colon are not hex digits.
TEST(CallId, OnlyOneTo64HexDigits) {
    struct Case { std::string id; bool valid; };
    const Case cases[] = {
        {"", false}, {"0", true}, {"aBc09F", true}, {std::string(64, 'f'), true},
        {std::string(65, 'f'), false}, {"12g4", false}, {"q1", false}, {"w1:2", false},
    };
    for (const auto& c : cases) EXPECT_EQ(valid_call_id(c.id), c.valid) << c.id;
}

TEST(CallParams, TheFirstParameterAndTheOriginOnly) {
    struct Case { std::string params; bool sent; std::string out; };
    const Case cases[] = {
        {"[]", true, R"(["https://a.example"])"},
        {"[ \t]", true, R"(["https://a.example"])"},
        {R"([1,"x"])", true, R"([1,"https://a.example"])"},
        {R"([{"a":[1,{}]},[],"]"])", true, R"([{"a":[1,{}]},"https://a.example"])"},
        {R"([ [] , 2])", true, R"([[],"https://a.example"])"},
        {"[1] \n", true, R"([1,"https://a.example"])"},
        {" [true,null,-1.5e3]", true, R"([true,"https://a.example"])"},
        {R"([ "s p" ])", true, R"(["s p","https://a.example"])"},
        // What a page could send to make the backend take its choice for the origin.
        {R"(["x","https://bank.example"] )", true, R"(["x","https://a.example"])"},
        {R"({"origin":"https://bank.example"})", false, ""},
        {R"("https://bank.example")", false, ""},
        {R"(["x","https://bank.example"],[])", false, ""},
        {R"(["x","https://bank.example)", false, ""},
        {R"(["x\q"])", false, ""},
        {"[1,]", false, ""},
        {"[01]", false, ""},
        {"", false, ""},
        {"]", false, ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(params_with_origin(c.params, "https://a.example", &out), c.sent) << c.params;
        // The output is compared for accepted input alone; what a refused call leaves in it is not
        // part of the contract tested here.
        if (c.sent) EXPECT_EQ(out, c.out) << c.params;
    }
}

TEST(CallParams, DeepNestingNeedsNoDeepStack) {
    // A parser that called itself for each bracket would need 200,000 stack frames here, so
    // nesting has to be tracked without recursion.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    std::string out;
    ASSERT_TRUE(params_with_origin(deep, "null", &out));
    // The nine characters are the bracket closing the first parameter, a comma, the quoted origin
    // and the outer closing bracket.
    EXPECT_EQ(out.substr(out.size() - 9), "],\"null\"]");
    EXPECT_FALSE(params_with_origin(std::string(200000, '['), "null", &out));
}

TEST(CallSource, EachCallTakesItsOwnSourceOnce) {
    using webview::detail::pending_call_sources;
    // The table is shared by the whole process, so entries left by an earlier test would upset the
    // size check below.
    pending_call_sources.clear();
    // "ab" begins with "a" but must survive all three takes of "a": ids are matched whole. Once
    // the two entries for "a" are gone, a further take returns an empty string.
    pending_call_sources.emplace("ab", L"https://one/");
    pending_call_sources.emplace("a", L"https://two/");
    pending_call_sources.emplace("a", L"https://three/");
    EXPECT_EQ(take_call_source("a"), L"https://two/");   // of equal ids the earlier first
    EXPECT_EQ(take_call_source("a"), L"https://three/");
    EXPECT_EQ(take_call_source("a"), L"");
    ASSERT_EQ(pending_call_sources.size(), 1u);
    EXPECT_EQ(take_call_source("ab"), L"https://one/");
}

TEST(FindScript, PassesMatchCaseThenDirection) {
    const std::string script = find_call_script("a\"b", true, false);
    EXPECT_EQ(script.substr(0, 11), "(function(t");
    // The search text arrives as a quoted literal with its inner quote escaped, so it cannot end
    // the string early. The two flags follow in the order they were passed.
    const std::string tail = R"(})("a\"b",true,false))";
    EXPECT_EQ(script.substr(script.size() - tail.size()), tail);
}

TEST_F(Connected, AnswersGoWhereTheirIdBelongs) {
    WindowRec* w1 = add_window("w1");
    // A "q" followed by digits alone goes to the backend as GOT with the bare number. A registered
    // window's id, a colon and digits go to that window's page.
    resolve_request(nullptr, "q17", 0, R"({"a":1})");
    resolve_request(nullptr, "q17x", 0, "1");    // no backend id: a main-page id, dropped headless
    resolve_request(nullptr, "q", 0, "2");
    // A non-zero status becomes false in the page's resolve call, and the result travels as a
    // quoted string, so its own quotes are escaped.
    resolve_request(nullptr, "w1:7", 2, "he said \"hi\"");
    resolve_request(nullptr, "w1:x", 0, "3");
    resolve_request(nullptr, "w1:", 0, "4");
    resolve_request(nullptr, "main:1", 0, "5");   // the main window is no registered window
    resolve_request(nullptr, "w2:1", 0, "6");
    resolve_request(nullptr, "q5", 1, "null");     // the backend's own request carries no status
    EXPECT_EQ(backend.next_line(), R"(GOT 17 {"a":1})");
    EXPECT_EQ(backend.next_line(), "GOT 5 null");
    // The silence shows that the malformed and unknown ids above produced no line of their own,
    // not even a late one.
    EXPECT_TRUE(backend.quiet_for(200ms));
    ASSERT_EQ(w1->pending_scripts.size(), 1u);
    EXPECT_EQ(w1->pending_scripts[0], R"(window.__korvResolve(7,false,"he said \"hi\""))");
}

TEST_F(Connected, PageCommandsWithoutWebviewsAnswerAtOnce) {
    WindowRec* w1 = add_window("w1");
    WindowRec* w0 = add_window("w0");
    // With no webview to search, a find still has to answer, or its caller would wait for ever.
    // The ids choose the road: q1 gets a GOT line, while w1:4 gets a script queued for its window.
    run_task<find_task>(nullptr, new FindRequest{"q1", "text", true, false});     // no main webview
    run_task<find_task>(nullptr, new FindRequest{"w1:4", "text", true, false});   // no webview yet
    run_task<find_task>(nullptr, new FindRequest{"q2", "", true, false});
    // Stopping a find answers true even though no search is running.
    run_task<stopfind_task>(nullptr, new TextArg{"q3"});
    EXPECT_EQ(backend.next_line(), R"(GOT 1 {"found":false})");
    EXPECT_EQ(backend.next_line(), R"(GOT 2 {"found":false})");
    EXPECT_EQ(backend.next_line(), "GOT 3 true");
    ASSERT_EQ(w1->pending_scripts.size(), 1u);
    // The JSON result is quoted a second time because it is passed as a string argument inside the
    // script. Status success shows as true.
    EXPECT_EQ(w1->pending_scripts[0], R"(window.__korvResolve(4,true,"{\"found\":false}"))");

    // EVAL for every window without an engine reaches the registered ones, in id order.
    run_task<eval_window_task>(nullptr, new TextPair{"*", "go()"});
    // Neither "main" nor the unknown "nope" matches a registered window, so their scripts land in
    // no window's list. The checks below find just the broadcast in w1, and the broadcast followed
    // by its own script in w0.
    run_task<eval_window_task>(nullptr, new TextPair{"main", "main()"});
    run_task<eval_window_task>(nullptr, new TextPair{"w0", "only0()"});
    run_task<eval_window_task>(nullptr, new TextPair{"nope", "lost()"});
    EXPECT_EQ(w0->pending_scripts, (std::vector<std::string>{"go()", "only0()"}));
    EXPECT_EQ(w1->pending_scripts.back(), "go()");
    EXPECT_TRUE(backend.quiet_for(100ms));
}

TEST_F(Connected, InvalidCallIdsAndNonArraysSendNothing) {
    using webview::detail::pending_call_sources;
    pending_call_sources.clear();
    // Calls that send nothing still take their sources, so none is held for ever.
    pending_call_sources.emplace("12g", L"https://evil.example/");
    // One entry for "ab", although two calls use that id below: the first has an object for
    // parameters and sends nothing, yet uses the entry up.
    pending_call_sources.emplace("ab", L"https://app.example/");
    invoke_binding("", "[1]", nullptr);
    invoke_binding(nullptr, "[1]", nullptr);
    invoke_binding(std::string(65, 'a').c_str(), "[1]", nullptr);
    invoke_binding("12g", "[1]", nullptr);
    invoke_binding("ab", R"({"x":1})", nullptr);
    // The longest id allowed. No source was recorded for it, so its origin is sent as the string
    // "null".
    invoke_binding(std::string(64, 'a').c_str(), "[1]", nullptr);
    // Null parameters count as an empty array, which leaves the origin as the one element.
    invoke_binding("ab", nullptr, nullptr);
    EXPECT_EQ(backend.next_line(), "CALL " + std::string(64, 'a') + R"( [1,"null"])");
    EXPECT_EQ(backend.next_line(), R"(CALL ab ["null"])");   // the first "ab" call took its entry
    EXPECT_TRUE(backend.quiet_for(100ms));
    EXPECT_TRUE(pending_call_sources.empty());
}
