// Popups end to end on the stand-in runtime: a page's new-window request never becomes a window
// of the runtime's own; it is put to the backend as POPUPQ and ends in a POPUP line, through the
// shell (the recorder that tools/test puts in the Wine prefix) or, under the policy "window", in
// a hidden popup window of the launcher's that the answer shows or closes.
// Serial: the popup windows take the focus, and the shell recorder is shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "shell_recorder.h"
#include "standin_launcher.h"

using namespace korvel_test;

namespace {

std::string popup_line(const std::string& window, const std::string& url, const std::string& action) {
    const std::string w = window.empty() ? "null" : "\"" + window + "\"";
    return "POPUP {\"window\":" + w + ",\"url\":\"" + url + "\",\"action\":\"" + action + "\"}";
}

size_t times_opened(const std::string& url) {
    const auto lines = shell_opened();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), url));
}

struct Popups : ::testing::Test {
    StandinLauncher l;
    int main = 0;
    std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());

    void start(EnvChanges env = {}) {
        main = l.start_main("https://app.example/index.html", std::move(env));
        ASSERT_NE(main, 0) << l.backend.output();
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    std::string expect(const std::string& regex, Ms timeout = 10s) {
        return l.backend.expect_line(regex, timeout).value_or("(none)");
    }
    // The page asks for a new window; features as JSON, or none.
    bool request(const std::string& url, const std::string& features = {}) {
        standin_json::Object action;
        action.add("do", "new-window").add("view", main).add("uri", url);
        if (!features.empty()) action.raw("features", features);
        return l.host.send(action);
    }
    // How the runtime saw the request settle: handled, and the view of the new window (0: none).
    std::optional<HostReport> settled(const std::string& url) {
        return l.host.await_event("NewWindowRequested", 10s, [&](const auto& v) { return v.str("uri") == url; });
    }
    DWORD pid() { return l.backend.launcher().pid(); }
    // A popup window of the process that is none of these (a title is no handle: a page renames it).
    HWND await_new_window(const std::vector<HWND>& known) {
        HWND found = nullptr;
        eventually([&] {
            for (HWND w : secondary_windows(pid()))
                if (std::find(known.begin(), known.end(), w) == known.end()) found = w;
            return found != nullptr;
        }, 10s);
        return found;
    }
};

TEST_F(Popups, TheDefaultPolicyAsksAndSendsWebAddressesToTheBrowser) {
    start();
    const std::string url = "https://example.invalid/x?run=" + tag;
    ASSERT_TRUE(request(url));
    const auto asked_at = std::chrono::steady_clock::now();
    EXPECT_EQ(expect("^POPUP"), "POPUPQ p1 -\tmain\t" + url + "\texternal");
    const auto refused = settled(url);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->value.boolean_or("handled"));
    EXPECT_EQ(refused->value.integer("new_window", -1), 0);
    // Unanswered: the default after 400 ms.
    EXPECT_EQ(expect("^POPUP"), popup_line("", url, "external"));
    EXPECT_GE(std::chrono::steady_clock::now() - asked_at, 300ms);
    EXPECT_TRUE(shell_opens(url));
    ASSERT_TRUE(l.backend.send("POPUPR p1 deny"));   // too late: nothing

    // A page that is no web address is reported "external" and opens nothing.
    const size_t blanks = times_opened("about:blank");
    ASSERT_TRUE(request("about:blank"));
    EXPECT_EQ(expect("^POPUP"), "POPUPQ p2 -\tmain\tabout:blank\texternal");
    EXPECT_EQ(expect("^POPUP"), popup_line("", "about:blank", "external"));

    // "window" for a question without a window takes the default; "deny" opens nothing.
    const std::string two = "https://example.invalid/two?run=" + tag, three = "https://example.invalid/three?run=" + tag;
    ASSERT_TRUE(request(two));
    EXPECT_EQ(expect("^POPUP"), "POPUPQ p3 -\tmain\t" + two + "\texternal");
    ASSERT_TRUE(l.backend.send("POPUPR p3 window"));
    EXPECT_EQ(expect("^POPUP"), popup_line("", two, "external"));
    EXPECT_TRUE(shell_opens(two));
    ASSERT_TRUE(request(three));
    EXPECT_EQ(expect("^POPUP"), "POPUPQ p4 -\tmain\t" + three + "\texternal");
    ASSERT_TRUE(l.backend.send("POPUPR p4 deny"));
    EXPECT_EQ(expect("^POPUP"), popup_line("", three, "deny"));
    EXPECT_FALSE(l.backend.expect_line("^POPUP", 800ms));
    EXPECT_EQ(times_opened(three), 0u);
    EXPECT_EQ(times_opened("about:blank"), blanks);
    EXPECT_TRUE(secondary_windows(pid()).empty());
}

// Any policy word but "window" is the default of its questions; only "deny" opens nothing.
struct PopupPolicies : Popups, ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(PopupPolicies, ThePolicyIsTheDefaultOfItsQuestions) {
    const auto [policy, final_action] = GetParam();
    start({{"KORVEL_POPUPS", policy}});
    const std::string url = "https://example.invalid/" + std::string(policy) + "?run=" + tag;
    ASSERT_TRUE(request(url));
    EXPECT_EQ(expect("^POPUP"), "POPUPQ p1 -\tmain\t" + url + "\t" + policy);
    EXPECT_EQ(expect("^POPUP"), popup_line("", url, final_action));
    if (std::string(final_action) == "external")
        EXPECT_TRUE(shell_opens(url));
    else
        EXPECT_FALSE(shell_opens(url, 800ms));
}

INSTANTIATE_TEST_SUITE_P(DenyAndAsk, PopupPolicies,
                         ::testing::Values(std::make_pair("deny", "deny"), std::make_pair("ask", "external")));

TEST_F(Popups, UnderTheWindowPolicyAHiddenPopupWindowWaitsForTheAnswer) {
    start({{"KORVEL_POPUPS", "window"}});
    const std::string url = "https://app.example/pop.html";
    ASSERT_TRUE(request(url));
    EXPECT_EQ(expect("^POPUP"), "POPUPQ p1 popup1\tmain\t" + url + "\twindow");
    HWND popup = await_new_window({});
    ASSERT_TRUE(popup);
    EXPECT_FALSE(IsWindowVisible(popup));
    const double scale = GetDpiForWindow(popup) / 96.0;
    const SIZE client = client_size(popup);
    EXPECT_EQ(client.cx, std::lround(900 * scale));
    EXPECT_EQ(client.cy, std::lround(600 * scale));
    const auto created = l.host.await_call("CreateCoreWebView2Controller", 10s);
    ASSERT_TRUE(created);
    const int view = static_cast<int>(created->value.integer("view"));
    const auto handed = settled(url);
    ASSERT_TRUE(handed);
    EXPECT_TRUE(handed->value.boolean_or("handled"));
    EXPECT_EQ(handed->value.integer("new_window"), view);
    ASSERT_TRUE(l.backend.send("POPUPR p1 window"));
    EXPECT_EQ(expect("^POPUP"), popup_line("popup1", url, "window"));
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(popup) != FALSE; }));

    // The document's title names the window (the blank page's title is its address); an empty
    // one leaves it.
    EXPECT_TRUE(eventually([&] { return window_text(popup) == L"https://app.example/pop.html"; }, 10s));
    ASSERT_TRUE(l.host.set_title(view, "Report"));
    EXPECT_TRUE(eventually([&] { return window_text(popup) == L"Report"; }));
    ASSERT_TRUE(l.host.set_title(view, ""));
    ASSERT_TRUE(l.host.set_title(main, "Main page"));   // after the empty one: it has been handled
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(window_text(popup), L"Report");

    // A requested size is kept; "deny" closes the window after its POPUP line.
    const std::string second = "https://app.example/second.html";
    ASSERT_TRUE(request(second, R"({"width":300,"height":200})"));
    EXPECT_EQ(expect("^POPUP"), "POPUPQ p2 popup2\tmain\t" + second + "\twindow");
    HWND popup2 = await_new_window({popup});
    ASSERT_TRUE(popup2);
    EXPECT_EQ(client_size(popup2).cx, std::lround(300 * scale));
    EXPECT_EQ(client_size(popup2).cy, std::lround(200 * scale));
    ASSERT_TRUE(settled(second));
    ASSERT_TRUE(l.backend.send("POPUPR p2 deny"));
    EXPECT_EQ(expect("^(POPUP|WINCLOSED)"), popup_line("popup2", second, "deny"));
    EXPECT_EQ(expect("^(POPUP|WINCLOSED)"), "WINCLOSED popup2");
    EXPECT_TRUE(eventually([&] { return !IsWindow(popup2); }));
    EXPECT_TRUE(IsWindow(popup));
}

TEST_F(Popups, APopupWindowTakesTheNextFreeIdAndShowsUnanswered) {
    start({{"KORVEL_POPUPS", "window"}});
    ASSERT_TRUE(l.backend.send("WINOPEN popup1\thttps://app.example/mine.html\tMine\t400x300"));
    HWND mine = await_new_window({});
    ASSERT_TRUE(mine);
    const std::string url = "https://app.example/pop.html";
    ASSERT_TRUE(request(url));
    EXPECT_EQ(expect("^POPUP"), "POPUPQ p1 popup2\tmain\t" + url + "\twindow");
    HWND popup = await_new_window({mine});
    ASSERT_TRUE(popup);
    EXPECT_EQ(expect("^POPUP"), popup_line("popup2", url, "window"));
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(popup) != FALSE; }));
}

// The popup's controller cannot even be started: the request is handled without a window before
// its deferral completes, so the runtime opens nothing of its own.
TEST_F(Popups, APopupWhoseControllerFailsAtOnceIsHandledWithoutAWindow) {
    start({{"KORVEL_POPUPS", "window"}, {"WEBVIEW2_STANDIN_CONTROLLER_FAIL_AT", "2,0x80004005"}});
    const std::string url = "https://app.example/pop.html";
    ASSERT_TRUE(request(url));
    const auto refused = settled(url);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->value.boolean_or("handled"));
    EXPECT_EQ(refused->value.integer("new_window", -1), 0);
    EXPECT_EQ(expect("^(POPUP|WINCLOSED)"), "POPUPQ p1 -\tmain\t" + url + "\texternal");
    EXPECT_EQ(expect("^(POPUP|WINCLOSED)"), "WINCLOSED popup1");
    EXPECT_TRUE(eventually([&] { return secondary_windows(pid()).empty(); }));
    ASSERT_TRUE(l.backend.send("POPUPR p1 deny"));
    EXPECT_EQ(expect("^POPUP"), popup_line("", url, "deny"));
}

}  // namespace
