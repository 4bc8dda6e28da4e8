// Secondary windows without a main window: the first WINOPEN creates the shared environment,
// retried every 200 ms while it fails; the windows opened meanwhile wait for it.
#include <gtest/gtest.h>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

struct HeadlessSecondary : ::testing::Test {
    StandinLauncher l;

    void start(const std::string& failures) {
        ASSERT_TRUE(l.start("index.html", {{"KORVEL_NO_MAIN_WINDOW", "1"}, {"WEBVIEW2_STANDIN_ENV_FAIL", failures}}));
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
    }
    void TearDown() override {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    std::vector<int> controller_views() {
        std::vector<int> views;
        for (const auto& r : l.host.calls("CreateCoreWebView2Controller")) views.push_back(r.value.integer("view"));
        return views;
    }
    // The condition is tested before the clock, so it runs at least once even with a zero timeout.
    template <class F>
    bool eventually(F&& condition, Ms timeout = 15s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            if (condition()) return true;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    HWND window_titled(const wchar_t* title) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        do {
            // The search goes by class and title, so windows open at the same time need different
            // titles.
            if (HWND w = FindWindowW(L"KorvelSecondary", title)) return w;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < end);
        return nullptr;
    }
};

}  // namespace

TEST_F(HeadlessSecondary, WindowsOpenedBeforeTheEnvironmentGetControllersWhenItArrives) {
    start("3");
    ASSERT_TRUE(l.backend.send("WINOPEN a\tpage.html\tHeadless A"));
    ASSERT_TRUE(l.backend.send("WINOPEN b\tpage.html\tHeadless B"));
    ASSERT_TRUE(l.backend.send("WINOPEN c\tpage.html\tHeadless C"));
    // Closing c while the environment is still being retried must take it off the waiting list,
    // hence two controllers below for three WINOPENs.
    ASSERT_TRUE(l.backend.send("WINCLOSE c"));
    EXPECT_TRUE(l.backend.expect_line("^WINCLOSED c$", 5s));
    ASSERT_TRUE(l.host.await_event("EnvironmentCreated", 10s));
    ASSERT_TRUE(l.host.await_call("Navigate", 10s));
    ASSERT_TRUE(l.host.await_call("Navigate", 10s));
    // Leaves time for a surplus third controller to be recorded before the count.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(l.host.calls("CreateCoreWebView2Controller").size(), 2u);
    // The creation can be recorded under either entry point, so the two counts are added.
    EXPECT_EQ(l.host.calls("CreateCoreWebView2EnvironmentWithOptions").size() +
                  l.host.calls("CreateWebViewEnvironmentWithOptionsInternal").size(),
              4u);   // three failures, then the one that came

    // Hidden by the host command and shown again without activation, both of them.
    const HWND a = window_titled(L"Headless A");
    const HWND b = window_titled(L"Headless B");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(l.backend.send("WINOP hide"));
    // Hiding the active window waits on the X server under Wine: give it time.
    EXPECT_TRUE(eventually([&] { return !IsWindowVisible(a) && !IsWindowVisible(b); }));
    ASSERT_TRUE(l.backend.send("WINOP show 0"));
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(a) && IsWindowVisible(b); }));
    // A late activation would show up within this pause; checked at once, the foreground test
    // could pass too early.
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(GetForegroundWindow(), a);
    EXPECT_NE(GetForegroundWindow(), b);
}

TEST_F(HeadlessSecondary, SixtyFailuresGiveUpAfterAboutTwelveSeconds) {
    start("60");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(l.backend.send("WINOPEN a\tpage.html\tHeadless A"));
    ASSERT_TRUE(l.backend.launcher().wait_output(
        std::regex(R"(launcher: failed to create the WebView2 environment \(0x80004005; is the WebView2 runtime installed\?\))"),
        30s))
        << l.backend.output();
    // Sixty attempts have 59 pauses of 200 ms between them, 11.8 s in total. The lower bound sits
    // just under that and the upper one leaves room for a slow machine.
    const auto took = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - started);
    EXPECT_GE(took.count(), 11000);
    EXPECT_LE(took.count(), 20000);
    EXPECT_TRUE(l.host.calls("CreateCoreWebView2Controller").empty());
    // Giving up leaves the window open and visible, though it got no controller.
    HWND a = window_titled(L"Headless A");
    ASSERT_TRUE(a);
    EXPECT_TRUE(IsWindowVisible(a));
}
