// The launcher without a main window (KORVEL_NO_MAIN_WINDOW=1): no WebView2 is needed. It greets,
// reports the theme, serves the pipe from its hidden host window and turns system events into
// "SYS" lines.
#include <gtest/gtest.h>

#include "launcher_windows.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

const EnvChanges headless_env = {{"KORVEL_NO_MAIN_WINDOW", "1"}, {"KORVEL_PIPE_TOKEN", "tok-h"}};

struct Headless : ::testing::Test {
    TestBackend backend;
    HWND host = nullptr;
    void SetUp() override {
        ASSERT_TRUE(backend.start_normal("index.html", headless_env));
        ASSERT_TRUE(backend.wait_connected());
        ASSERT_EQ(backend.next_line(10s), "HELLO tok-h");
        ASSERT_TRUE(backend.expect_line("^SYS theme (light|dark)$", 10s)) << backend.output();
        host = await_window(backend.launcher().pid(), L"KorvelHost", 5s);
        ASSERT_TRUE(host);
    }
};

}  // namespace

TEST_F(Headless, HostWindowIsHiddenAndNamedAfterTheApp) {
    EXPECT_FALSE(IsWindowVisible(host));
    EXPECT_EQ(window_text(host), L"korvel-test");
    EXPECT_TRUE(backend.quiet_for(300ms));   // nothing between the theme and the first command
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
}

TEST_F(Headless, CommandsAndAnswersWithoutAnEngine) {
    ASSERT_TRUE(backend.send("OCR 5 x"));
    EXPECT_EQ(backend.next_line(), R"(GOT 5 {"ok":false,"error":"unsupported on windows"})");
    // Page commands have no main page here; the backend's own ids are still answered.
    ASSERT_TRUE(backend.send("EVAL document.title"));
    ASSERT_TRUE(backend.send("TITLE renamed"));
    ASSERT_TRUE(backend.send("RELOAD"));
    ASSERT_TRUE(backend.send("PRINT"));
    ASSERT_TRUE(backend.send("RET 00ff 0 1"));
    ASSERT_TRUE(backend.send("RET q12 0 {\"v\":[1,2]}"));
    ASSERT_TRUE(backend.send("FIND q13 needle"));
    ASSERT_TRUE(backend.send("STOPFIND q14"));
    EXPECT_EQ(backend.next_line(), R"(GOT 12 {"v":[1,2]})");
    EXPECT_EQ(backend.next_line(), R"(GOT 13 {"found":false})");
    EXPECT_EQ(backend.next_line(), "GOT 14 true");
    EXPECT_EQ(window_text(host), L"korvel-test");
    ASSERT_TRUE(backend.send("QUIT"));
    EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
}

TEST_F(Headless, PowerAndDisplayEventsBecomeSysLines) {
    PostMessageW(host, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    PostMessageW(host, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
    PostMessageW(host, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    PostMessageW(host, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_EQ(backend.next_line(), "SYS sleep");
    EXPECT_EQ(backend.next_line(), "SYS wake");

    for (int i = 0; i < 3; ++i) {
        if (i) std::this_thread::sleep_for(100ms);
        PostMessageW(host, WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
    }
    const auto last = std::chrono::steady_clock::now();
    EXPECT_EQ(backend.next_line(3s), "SYS screens");
    EXPECT_GE(std::chrono::steady_clock::now() - last, 450ms);   // 500 ms after the last change
    EXPECT_TRUE(backend.quiet_for(800ms));

    // The host window is never closed by WM_CLOSE.
    PostMessageW(host, WM_CLOSE, 0, 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(IsWindow(host));
    backend.close_pipe();
    EXPECT_EQ(backend.wait_exit(10s), 0u) << backend.output();
}

TEST(HeadlessSwitch, OnlyExactlyOneSelectsIt) {
    // With any other value the launcher goes for the engine; without a runtime that ends in exit 1.
    for (const char* value : {"1 ", "true"}) {
        TestBackend backend;
        ASSERT_TRUE(backend.start_normal("index.html", {{"KORVEL_NO_MAIN_WINDOW", value}}));
        ASSERT_TRUE(backend.wait_connected());
        EXPECT_EQ(backend.wait_exit(30s), 1u) << backend.output();
        backend.launcher().wait_output(std::regex("installed"), 5s);   // read on a thread of its own
        EXPECT_NE(backend.output().find("launcher: failed to create webview (is the WebView2 runtime installed?)\n"),
                  std::string::npos)
            << backend.output();
    }
}
