// Window operations on the main window of a real launcher on the stand-in runtime: hiding,
// showing and maximizing with their WINSTATE lines, placing with WINGEOM, fullscreen and back,
// the title, stacking, frame and zoom factor. The suite moves the focus, so it runs alone: hiding
// the active window activates another, and one of a busy test program can hold that for long.
// The icons are checked in the process that sets them: under Wine a WM_GETICON from another
// process answers nothing.
#include <gtest/gtest.h>

#include <cstdio>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

// Sends window commands down the pipe to a running launcher and checks both the lines it reports
// and the state Windows gives for its main window. The fixture starts one launcher per test, keeps
// its window handle and ends it with QUIT. Reading a line consumes it, so steps that count lines
// first drain what earlier steps caused; only then does an empty drain say something about the
// command just sent. Changes are polled for or awaited as a line, because the launcher acts in its
// own process after send has returned.
RECT outer(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// The size without frame and title bar, unlike outer, which measures the whole window in screen
// coordinates.
SIZE client(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// The lines that arrive until none has come for the quiet time.
std::vector<std::string> drain(TestBackend& backend, Ms quiet = 500ms) {
    std::vector<std::string> out;
    auto last = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - last < quiet) {
        pump_messages();
        if (auto line = backend.next_line(20ms)) {
            out.push_back(*line);
            // Each line restarts the quiet time, so a burst is collected whole, but a steady
            // stream of lines closer together than that would keep the loop going.
            last = std::chrono::steady_clock::now();
        }
    }
    return out;
}

// Pumps until this exact line arrives; false on time-out.
bool await_exact(TestBackend& backend, const std::string& want, Ms timeout = 20s) {
    // Lines that don't match are read and lost, so a later drain can't find them. A poll without a
    // line counts as no match and the wait goes on.
    return eventually([&] {
        auto line = backend.next_line(20ms);
        return line && *line == want;
    }, timeout);
}

// rfind from position 0 can match only at the very start, so a prefix further along in the line
// doesn't count. The order of the lines is kept.
std::vector<std::string> starting(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& line : lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// Compared as a whole line, so hiding must also have taken the focus away: a state that still says
// focused is passed over.
const std::string hidden_state =
    R"(WINSTATE main {"fullscreen":false,"maximized":false,"minimized":false,"focused":false,"screenId":0})";

// If an ASSERT in SetUp fails, GoogleTest skips the test body but still runs TearDown, so the QUIT
// there is sent then too.
struct WindowOpsE2E : ::testing::Test {
    StandinLauncher l;
    HWND window = nullptr;
    void SetUp() override {
        ASSERT_TRUE(l.start("https://app.example/"));
        ASSERT_TRUE(l.backend.expect_line("^SYS theme ", 30s)) << l.backend.output();
        window = l.main_window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(eventually([&] { return IsWindowVisible(window) != 0; }));
    }
    void TearDown() override {
        // Printed before QUIT, so the listing ends with the lines of the failed test and not with
        // those of the shutdown.
        if (HasFailure())
            for (const auto& line : l.backend.all_lines()) std::printf("line: %s\n", line.c_str());
        if (HasFailure()) std::printf("%s\n", l.backend.output().c_str());
        ASSERT_TRUE(l.backend.send("QUIT"));
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
};

}  // namespace

TEST_F(WindowOpsE2E, HideShowAndZoomWithTheirStates) {
    drain(l.backend, 1500ms);   // start-up settles
    ASSERT_TRUE(l.backend.send("WINOP hide"));
    // Under Wine hiding the active window may take seconds on a loaded machine.
    ASSERT_TRUE(await_exact(l.backend, hidden_state));
    // await_exact took the one expected line; another WINSTATE for the same hide would turn up
    // here.
    EXPECT_TRUE(starting(drain(l.backend), "WINSTATE main ").empty());
    EXPECT_FALSE(IsWindowVisible(window));
    ASSERT_TRUE(l.backend.send("WINOP hide"));
    EXPECT_EQ(drain(l.backend), std::vector<std::string>{}) << "a second hide sends nothing";

    ASSERT_TRUE(l.backend.send("WINOP show"));
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(window) != 0; }));
    // Swallows the lines of the first show, so that the next drain measures the second one alone.
    drain(l.backend);
    ASSERT_TRUE(l.backend.send("WINOP show"));
    EXPECT_EQ(drain(l.backend), std::vector<std::string>{}) << "a second show sends nothing";

    ASSERT_TRUE(l.backend.send("WINOP zoom"));
    EXPECT_TRUE(eventually([&] { return IsZoomed(window) != 0; }));
    // Only the last state has to be the maximized one; states reported on the way there are
    // allowed.
    const auto zoomed = starting(drain(l.backend), "WINSTATE main ");
    ASSERT_FALSE(zoomed.empty());
    EXPECT_NE(zoomed.back().find(R"("fullscreen":false,"maximized":true,)"), std::string::npos) << zoomed.back();
    EXPECT_TRUE(IsZoomed(window));
}

TEST_F(WindowOpsE2E, PositionAndOneGeometryLinePerMoveLoop) {
    ASSERT_TRUE(l.backend.send("WINOP@nosuch geom 1"));
    ASSERT_TRUE(l.backend.send("WINOP pos 100 50"));
    EXPECT_TRUE(l.backend.expect_line("^WINGEOM main$"));
    EXPECT_EQ(outer(window).left, 100);
    EXPECT_EQ(outer(window).top, 50);
    drain(l.backend);
    // SendMessageW returns after the window has handled the message, so the four arrive in this
    // order. Two moves inside the enter and exit pair must give one WINGEOM line, not two.
    SendMessageW(window, WM_ENTERSIZEMOVE, 0, 0);
    SendMessageW(window, WM_MOVE, 0, MAKELPARAM(110, 60));
    SendMessageW(window, WM_MOVE, 0, MAKELPARAM(120, 70));
    SendMessageW(window, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(starting(drain(l.backend), "WINGEOM"), std::vector<std::string>{"WINGEOM main"});
}

TEST_F(WindowOpsE2E, FullscreenAndBackExactlyAsBefore) {
    const LONG style = GetWindowLongW(window, GWL_STYLE), ex = GetWindowLongW(window, GWL_EXSTYLE);
    WINDOWPLACEMENT before{sizeof before};
    GetWindowPlacement(window, &before);
    ASSERT_TRUE(l.backend.send("WINOP fullscreen"));
    EXPECT_TRUE(l.backend.expect_line(R"(^WINSTATE main \{"fullscreen":true,"maximized":false,)"));
    // A client area as large as the screen leaves no room for a frame or title bar.
    EXPECT_EQ(client(window).cx, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(client(window).cy, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_EQ(outer(window).left, 0);
    EXPECT_EQ(outer(window).top, 0);
    EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_POPUP);

    drain(l.backend);
    // Kept to show that the two refused screen numbers neither send a line nor move the window.
    const RECT full = outer(window);
    ASSERT_TRUE(l.backend.send("WINOP fsscreen 7"));
    ASSERT_TRUE(l.backend.send("WINOP fsscreen x"));
    EXPECT_EQ(drain(l.backend), std::vector<std::string>{}) << "no such screen: nothing happens";
    const RECT now = outer(window);
    EXPECT_TRUE(EqualRect(&full, &now));

    // The same command without an argument turns fullscreen off again. Style, extended style, show
    // state and normal rectangle are then compared with the values saved at the top.
    ASSERT_TRUE(l.backend.send("WINOP fullscreen"));
    EXPECT_TRUE(l.backend.expect_line(R"(^WINSTATE main \{"fullscreen":false,)"));
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE), style);
    EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE), ex);
    WINDOWPLACEMENT after{sizeof after};
    GetWindowPlacement(window, &after);
    EXPECT_EQ(after.showCmd, before.showCmd);
    EXPECT_TRUE(EqualRect(&after.rcNormalPosition, &before.rcNormalPosition));
}

TEST_F(WindowOpsE2E, TitleCloseStackingFrameAndZoom) {
    ASSERT_TRUE(l.backend.send("TITLE@main Renamed"));
    EXPECT_TRUE(eventually([&] { return window_text(window) == L"Renamed"; }));
    ASSERT_TRUE(l.backend.send("WINCLOSE main"));
    // Sent after WINCLOSE as a marker: once the topmost style shows, the window is checked for
    // having outlived the earlier line.
    ASSERT_TRUE(l.backend.send("WINOP ontop 1"));
    EXPECT_TRUE(eventually([&] { return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }));
    EXPECT_TRUE(IsWindow(window) && IsWindowVisible(window)) << "WINCLOSE main does nothing";

    // Dropping the sizing border changes the frame, so the outer size may change, but the client
    // size must not.
    const SIZE before = client(window);
    ASSERT_TRUE(l.backend.send("WINOP resizable 0"));
    EXPECT_TRUE(eventually([&] { return !(GetWindowLongW(window, GWL_STYLE) & WS_THICKFRAME); }));
    EXPECT_EQ(client(window).cx, before.cx);
    EXPECT_EQ(client(window).cy, before.cy);

    // The 0 goes first, so by the time 1.5 has reached the webview a call for the 0 would have
    // been counted as well.
    ASSERT_TRUE(l.backend.send("WINOP zoomfactor 0"));
    ASSERT_TRUE(l.backend.send("WINOP zoomfactor 1.5"));
    auto zoom = l.host.await_call("put_ZoomFactor");
    ASSERT_TRUE(zoom);
    EXPECT_DOUBLE_EQ(zoom->value.real("value"), 1.5);
    EXPECT_EQ(l.host.calls("put_ZoomFactor").size(), 1u) << "a factor of 0 is not set";
}
