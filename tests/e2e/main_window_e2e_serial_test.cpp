// The main window of a launcher on the stand-in runtime, driven from outside as the user and the
// system would: closing it (also while start-up still waits), the focus, a change of DPI.
#include <gtest/gtest.h>

#include <cmath>

#include "standin_launcher.h"

using namespace korvel_test;

namespace {

// A RECT in the launcher's memory for WM_DPICHANGED, whose pointer Wine passes between
// processes unchanged (it is no message Wine marshals).
struct RemoteRect {
    HANDLE process = nullptr;
    void* at = nullptr;
    RemoteRect(DWORD pid, const RECT& rect) {
        process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
        if (process) at = VirtualAllocEx(process, nullptr, sizeof rect, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (at && !WriteProcessMemory(process, at, &rect, sizeof rect, nullptr)) at = nullptr;
    }
    ~RemoteRect() {
        if (at) VirtualFreeEx(process, at, 0, MEM_RELEASE);
        if (process) CloseHandle(process);
    }
};

size_t programmatic_focus_moves(PageHost& host) {
    size_t n = 0;
    for (const auto& r : host.calls("MoveFocus")) n += r.value.integer("reason", -1) == 0;
    return n;
}

}  // namespace

TEST(MainWindowE2E, TheUserClosingItEndsTheLauncherWithZero) {
    StandinLauncher l;
    HWND window = l.start_shown("https://app.example/");
    ASSERT_TRUE(window) << l.backend.output();
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);   // the close button
    EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
}

// Start-up waits for its document-start scripts in a nested loop; a close during that wait must
// leave its quit message to the main loop, which ends the launcher.
TEST(MainWindowE2E, ClosingItWhileStartUpWaitsEndsTheLauncher) {
    StandinLauncher l;
    ASSERT_TRUE(l.start("https://app.example/", {{"WEBVIEW2_STANDIN_ADDSCRIPT", "never"}}));
    HWND window = l.main_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(l.host.await_call("AddScriptToExecuteOnDocumentCreated", 30s));
    PostMessageW(window, WM_CLOSE, 0, 0);
    // Each unanswered registration would wait a minute: the end must come long before.
    const auto code = l.backend.wait_exit(15s);
    EXPECT_TRUE(code.has_value()) << l.backend.output();
}

TEST(MainWindowE2E, FocusOnTheFrameMovesIntoThePage) {
    StandinLauncher l;
    ASSERT_TRUE(l.start("https://app.example/"));
    HWND window = l.main_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(l.host.await_call("Navigate", 10s));
    std::this_thread::sleep_for(300ms);   // the activation at the first show moves it too
    const size_t before = programmatic_focus_moves(l.host);
    SendMessageW(window, WM_SETFOCUS, 0, 0);
    ASSERT_TRUE(l.backend.send("QUIT"));   // the host has every report once the process ended
    EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(programmatic_focus_moves(l.host), before + 1);
}

// Windows suggests where the window goes on the monitor of the new DPI. A window that is not
// maximized takes that place and keeps its client area at the same size in the new pixels; a
// maximized one takes the suggested rectangle as it is.
TEST(MainWindowE2E, DpiChangeTakesTheSuggestedRectangle) {
    for (const bool maximized : {false, true}) {
        SCOPED_TRACE(maximized ? "maximized" : "normal");
        StandinLauncher l;
        ASSERT_TRUE(l.start("https://app.example/", {}, "korvel-test", "600x400"));
        HWND window = l.main_window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(l.host.await_call("Navigate", 10s));
        if (maximized) {
            ShowWindow(window, SW_MAXIMIZE);
            ASSERT_TRUE(IsZoomed(window));
        }
        RECT before{};
        GetWindowRect(window, &before);
        const SIZE client = client_size(window);
        const RECT suggested{before.left + 30, before.top + 20, before.left + 30 + 700, before.top + 20 + 500};
        RemoteRect remote(l.backend.launcher().pid(), suggested);
        ASSERT_TRUE(remote.at);
        SendMessageW(window, WM_GETDPISCALEDSIZE, 144, 0);   // the announcement that comes first
        SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(remote.at));

        RECT after{};
        GetWindowRect(window, &after);
        EXPECT_EQ(after.left, suggested.left);
        EXPECT_EQ(after.top, suggested.top);
        const SIZE now = client_size(window);
        if (maximized) {
            EXPECT_EQ(after.right, suggested.right);
            EXPECT_EQ(after.bottom, suggested.bottom);
        } else {
            EXPECT_EQ(now.cx, std::lround(client.cx * 1.5));
            EXPECT_EQ(now.cy, std::lround(client.cy * 1.5));
        }
        ASSERT_TRUE(l.backend.send("QUIT"));
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
}
