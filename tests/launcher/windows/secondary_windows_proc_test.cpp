// secondary_window_proc on windows of this thread with records of their own, this process
// connected to a backend: the DPI change keeps the client size, the frameless client area, and
// the end of a window with its one WINCLOSED.
#include <gtest/gtest.h>

#include <cmath>

#include "launcher/core/app_state.h"
#include "launcher/core/wire.h"
#include "launcher/windows/secondary_windows.h"
#include "launcher/windows/window_events.h"
#include "launcher/windows/window_registry.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

struct SecondaryProc : ::testing::Test {
    TestBackend backend;

    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
        register_secondary_class();
    }
    void TearDown() override {
        // Each window's end takes it out of the registry.
        for (HWND window : all_window_handles())
            if (IsWindow(window)) DestroyWindow(window);
        reset_window_registry();
        reset_window_events();
        reset_secondary_windows();
        reset_wire();
    }
    HWND open(const std::string& id, DWORD style, bool frameless = false) {
        HWND window = CreateWindowExW(0, L"KorvelSecondary", L"t", style, 50, 50, 400, 300, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
        auto* rec = new WindowRec;
        rec->window = window;
        rec->frameless = frameless;
        window_registry[id] = rec;
        return window;
    }
    static SIZE client(HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        return {r.right, r.bottom};
    }
};

}  // namespace

TEST_F(SecondaryProc, DpiChangeKeepsTheClientSizeAndARectangleIsNotNeeded) {
    HWND window = open("w1", WS_OVERLAPPEDWINDOW);
    RECT suggested{0, 0, 900, 700};
    // Without the announcement the window takes the suggested rectangle as it is.
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.right - outer.left, 900);
    SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
    const SIZE base = client(window);
    SendMessageW(window, WM_GETDPISCALEDSIZE, 144, 0);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    const SIZE after = client(window);
    EXPECT_EQ(after.cx, std::lround(base.cx * 1.5));
    EXPECT_EQ(after.cy, std::lround(base.cy * 1.5));
    // Posted by anyone without its rectangle: nothing breaks.
    SendMessageW(window, WM_GETDPISCALEDSIZE, 96, 0);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
    EXPECT_TRUE(IsWindow(window));
}

TEST_F(SecondaryProc, AFramelessRecordMakesTheWholeWindowClientArea) {
    HWND framed = open("a", WS_OVERLAPPEDWINDOW);
    HWND frameless = open("b", WS_POPUP | WS_THICKFRAME, true);
    for (HWND window : {framed, frameless})
        SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    RECT outer{};
    GetWindowRect(frameless, &outer);
    EXPECT_EQ(client(frameless).cx, outer.right - outer.left);
    GetWindowRect(framed, &outer);
    EXPECT_LT(client(framed).cx, outer.right - outer.left);
}

TEST_F(SecondaryProc, DestroyingAWindowForgetsItAndSendsOneWinclosed) {
    HWND window = open("w1", WS_OVERLAPPEDWINDOW);
    last_winstate["w1"] = "{}";
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(find_window("w1"), nullptr);
    EXPECT_EQ(last_winstate.count("w1"), 0u);
    EXPECT_EQ(backend.next_line(), "WINCLOSED w1");
    // A window the registry does not know sends nothing.
    HWND stray = CreateWindowExW(0, L"KorvelSecondary", L"s", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    DestroyWindow(stray);
    EXPECT_TRUE(backend.quiet_for(200ms));
}
