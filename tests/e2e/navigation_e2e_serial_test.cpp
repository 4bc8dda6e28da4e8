// Navigation questions end to end on the stand-in runtime: an http navigation is stopped and
// put to the backend as NAVQ, NAVR or the 400 ms default decides, the launcher issues it again;
// NAV lines report start, commit, finish, fail and crash; external schemes open only on
// "external", through the shell (the recorder that tools/test puts in the Wine prefix).
// Serial: its secondary windows take the focus.
#include <gtest/gtest.h>

#include "loopback_web.h"
#include "shell_recorder.h"
#include "standin_launcher.h"

using namespace korvel_test;

namespace {

std::string nav_line(const std::string& kind, const std::string& url, const std::string& window = "main") {
    return "NAV {\"window\":\"" + window + "\",\"kind\":\"" + kind + "\",\"url\":\"" + url + "\"}";
}

struct Navigation : ::testing::Test {
    LoopbackWeb web;
    StandinLauncher l;
    int main = 0;
    std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());

    void start_on(const std::string& url) {
        l.backend.pass_navigations(false);
        ASSERT_TRUE(l.start(url));
        main = l.main_view();
        ASSERT_NE(main, 0);
    }
    // Started on the loopback home page, allowed at once.
    void start_allowed() {
        const std::string home = web.url("/");
        start_on(home);
        EXPECT_EQ(expect("^NAVQ "), "NAVQ n1 main\t" + home + "\tmain");
        ASSERT_TRUE(l.backend.send("NAVR n1 allow"));
        expect_loaded(home);
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    // The Navigate calls of a view so far, by URL.
    int navigates(int view, const std::string& url) {
        int n = 0;
        for (const auto& r : l.host.calls("Navigate"))
            n += r.value.integer("view") == view && r.value.str("uri") == url;
        return n;
    }
    int reloads(int view) {
        int n = 0;
        for (const auto& r : l.host.calls("Reload")) n += r.value.integer("view") == view;
        return n;
    }
    std::string expect(const std::string& regex, Ms timeout = 10s) {
        return l.backend.expect_line(regex, timeout).value_or("(none)");
    }
    // Start, commit and finish of an allowed navigation, after its second Navigate.
    void expect_loaded(const std::string& url, const std::string& window = "main") {
        EXPECT_EQ(expect("^NAV "), nav_line("start", url, window));
        EXPECT_EQ(expect("^NAV "), nav_line("commit", url, window));
        EXPECT_EQ(expect("^NAV "), nav_line("finish", url, window));
    }
    bool page_action(standin_json::Object action) { return l.host.send(action.add("view", main)); }
};

TEST_F(Navigation, TheStartPageIsAskedAndTheAnswersDecide) {
    const std::string home = web.url("/");
    start_on(home);
    EXPECT_EQ(expect("^NAVQ "), "NAVQ n1 main\t" + home + "\tmain");
    for (const auto& line : l.backend.all_lines()) EXPECT_NE(line.rfind("NAV ", 0), 0u) << line;
    const auto stopped = l.host.await_event("NavigationStarting", 10s);
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->value.boolean_or("cancel"));
    // Unanswered: allowed by the default, issued again.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(l.host.await_call("Navigate", 10s, [&](const auto& v) { return v.str("uri") == home; }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    expect_loaded(home);
    EXPECT_EQ(navigates(main, home), 2);

    // A late answer and an unknown token change nothing.
    ASSERT_TRUE(l.backend.send("NAVR n1 deny"));
    ASSERT_TRUE(l.backend.send("NAVR n77 allow"));
    const std::string two = web.url("/two"), three = web.url("/three?run=" + tag);
    ASSERT_TRUE(l.host.navigate(main, two));
    EXPECT_EQ(expect("^NAV"), "NAVQ n2 main\t" + two + "\tmain");
    ASSERT_TRUE(l.backend.send("NAVR n2 deny"));
    ASSERT_TRUE(l.host.navigate(main, three));
    EXPECT_EQ(expect("^NAV"), "NAVQ n3 main\t" + three + "\tmain");
    ASSERT_TRUE(l.backend.send("NAVR n3 external"));
    EXPECT_TRUE(shell_opens(three));

    // An external scheme: the runtime's launch is cancelled; only "external" opens it.
    const std::string mail = "mailto:a@b.invalid", mail2 = "mailto:" + tag + "@b.invalid";
    ASSERT_TRUE(page_action(standin_json::Object().add("do", "external-uri").add("uri", mail)));
    EXPECT_EQ(expect("^NAV"), "NAVQ n4 main\t" + mail + "\t");
    const auto launch = l.host.await_event("LaunchingExternalUriScheme", 10s);
    ASSERT_TRUE(launch);
    EXPECT_TRUE(launch->value.boolean_or("cancel"));
    ASSERT_TRUE(page_action(standin_json::Object().add("do", "external-uri").add("uri", mail2)));
    EXPECT_EQ(expect("^NAV"), "NAVQ n5 main\t" + mail2 + "\t");
    ASSERT_TRUE(l.backend.send("NAVR n5 external"));
    EXPECT_TRUE(shell_opens(mail2));

    // Nothing was issued for the denied, the external or the late-answered ones; the page stays.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(navigates(main, two), 0);
    EXPECT_EQ(navigates(main, three), 0);
    EXPECT_EQ(navigates(main, home), 2);
    for (const auto& line : l.backend.all_lines()) {
        EXPECT_NE(line, nav_line("start", two));
        EXPECT_NE(line, nav_line("start", three));
    }
}

TEST_F(Navigation, ReloadBackForwardDataFailuresAndCrashes) {
    const std::string home = web.url("/"), back = web.url("/back"), gone = web.url("/gone");
    start_allowed();

    // A reload is asked and issued again as a reload.
    ASSERT_TRUE(page_action(standin_json::Object().add("do", "navigate").add("uri", home).add("kind", 0)));
    EXPECT_EQ(expect("^NAV"), "NAVQ n2 main\t" + home + "\tmain");
    ASSERT_TRUE(l.host.await_call("Reload", 10s));
    expect_loaded(home);
    EXPECT_EQ(navigates(main, home), 2);   // the start and its re-issue
    EXPECT_EQ(reloads(main), 1);

    // Back or forward starts unasked; a process failure reports the page it had.
    ASSERT_TRUE(page_action(standin_json::Object().add("do", "navigate").add("uri", back).add("kind", 1)));
    expect_loaded(back);
    ASSERT_TRUE(page_action(standin_json::Object().add("do", "process-failed").add("kind", 1)));
    EXPECT_EQ(expect("^NAV"), nav_line("crash", back));
    // A data: page sends nothing, not even its commit and finish.
    ASSERT_TRUE(l.host.navigate(main, "data:text/html,x"));
    ASSERT_TRUE(l.host.await_event("NavigationCompleted", 10s, [](const auto& v) { return v.boolean_or("success"); }));
    // A failure carries the last start's URL (its commit names the data: page still: no line).
    ASSERT_TRUE(page_action(standin_json::Object().add("do", "navigate").add("uri", gone).add("kind", 1).add("error", 12)));
    EXPECT_EQ(expect("^NAV"), nav_line("start", gone));
    EXPECT_EQ(expect("^NAV"), R"(NAV {"window":"main","kind":"fail","url":")" + gone + R"(","error":"cannot connect"})");
    // A cancelled navigation (status 14) sends no line.
    ASSERT_TRUE(page_action(standin_json::Object().add("do", "navigate").add("uri", "about:blank").add("error", 14)));
    EXPECT_EQ(expect("^NAV"), nav_line("start", "about:blank"));
    ASSERT_TRUE(l.host.await_event("NavigationCompleted", 10s, [](const auto& v) { return v.integer("status") == 14; }));
    EXPECT_FALSE(l.backend.expect_line("^NAV", 500ms));
}

// Which headers the runtime lists with a form post, only real Windows shows: here Content-Type.
TEST_F(Navigation, AFormPostIsNotStoppedButARedirectAfterItIsAsked) {
    const std::string form = web.url("/form"), done = web.url("/done");
    start_allowed();
    ASSERT_TRUE(page_action(standin_json::Object()
                                .add("do", "navigate")
                                .add("uri", form)
                                .raw("headers", R"({"content-type":"application/x-www-form-urlencoded","Origin":"null"})")));
    expect_loaded(form);
    ASSERT_TRUE(page_action(standin_json::Object()
                                .add("do", "navigate")
                                .add("uri", done)
                                .add("redirected", true)
                                .raw("headers", R"({"Content-Type":"text/plain"})")));
    EXPECT_EQ(expect("^NAV"), "NAVQ n2 main\t" + done + "\tmain");
    const auto stopped = l.host.await_event("NavigationStarting", 10s, [&](const auto& v) { return v.str("uri") == done; });
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(stopped->value.boolean_or("redirected"));
    EXPECT_TRUE(stopped->value.boolean_or("cancel"));
}

TEST_F(Navigation, AWindowOpenedAgainUnderItsIdNeverGetsTheOldWindowsNavigation) {
    start_allowed();
    const std::string old = web.url("/old"), old2 = web.url("/old2");
    ASSERT_TRUE(l.backend.send("WINOPEN w1\t" + old + "\tOld\t400x300"));
    const auto first = l.host.await_call("CreateCoreWebView2Controller", 10s);
    ASSERT_TRUE(first);
    const int old_view = static_cast<int>(first->value.integer("view"));
    const std::string asked = expect("^NAVQ n[0-9]+ w1\t");
    EXPECT_EQ(asked.substr(asked.find(' ', 5)), " w1\t" + old + "\tmain");
    ASSERT_TRUE(l.host.navigate(old_view, old2));
    const std::string asked2 = expect("^NAVQ n[0-9]+ w1\t");
    const std::string late = asked2.substr(5, asked2.find(' ', 5) - 5);
    // Closed and opened again at once, while both questions are still open.
    ASSERT_TRUE(l.backend.send("WINCLOSE w1"));
    EXPECT_EQ(expect("^WINCLOSED "), "WINCLOSED w1");
    ASSERT_TRUE(l.backend.send("WINOPEN w1\tpage.html\tNew\t400x300"));
    const auto second = l.host.await_call("CreateCoreWebView2Controller", 10s);
    ASSERT_TRUE(second);
    const int new_view = static_cast<int>(second->value.integer("view"));
    ASSERT_TRUE(l.host.await_call("Navigate", 10s, [&](const auto& v) { return v.integer("view") == new_view; }));
    ASSERT_TRUE(l.backend.send("NAVR " + late + " allow"));
    std::this_thread::sleep_for(3s);   // past the default, the deferral and every retry
    for (const auto& r : l.host.calls("Navigate"))
        if (r.value.integer("view") == new_view) EXPECT_EQ(r.value.str("uri").find("/old"), std::string::npos);
    EXPECT_EQ(navigates(new_view, old), 0);
    EXPECT_EQ(navigates(new_view, old2), 0);
}

}  // namespace
