// main_window_proc on a real window of this thread, subclassed as start-up does it, with this
// process connected to a backend: which messages become which lines, and the window policies.
#include "launcher/core/main_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "launcher/core/app_state.h"
#include "launcher/core/messages.h"
#include "launcher/core/ui_handover.h"
#include "launcher/core/wire.h"
#include "launcher/services/keyboard/keyboard.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/services/menus/tray.h"
#include "launcher/services/shell/notifications.h"
#include "launcher/windows/window_registry.h"
#include "plain_window.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

// Runs this thread's message loop for the given time. Timer and posted messages reach the window
// procedure only while messages are being pumped, so a test that waits for them has to wait here
// and not in a plain sleep.
void pump_for(Ms time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // Yields between rounds so that waiting does not keep a processor busy.
        Sleep(5);
    }
}

// The window state lives in globals that the tests set directly, so each test begins with a fresh
// window and backend connection and ends by resetting what it may have changed.
struct MainWindow : ::testing::Test {
    TestBackend backend;
    HWND window = nullptr;

    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
        window = make_plain_window(50, 50, 400, 300);
        ASSERT_TRUE(window);
        // The replaced procedure is kept because main_window_proc hands on the messages that it
        // does not consume.
        previous_main_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(main_window_proc)));
        // One window plays both roles here; the headless test clears main_hwnd to tell them apart.
        main_hwnd = host_hwnd = window;
    }
    void TearDown() override {
        // Destroying the window sends messages through main_window_proc, so it comes before the
        // globals are reset. The check covers a test that has already closed the window and a
        // SetUp that failed before creating it.
        if (IsWindow(window)) DestroyWindow(window);
        reset_app_state();
        reset_main_window();
        reset_window_registry();
        reset_tray();
        reset_notifications();
        reset_keyboard();
        reset_menu_model();
        reset_menu_gate();
        reset_wire();
    }
    // The window belongs to this thread, so the procedure runs directly inside the call: its
    // result and effects are there on return, without pumping.
    LRESULT send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
        return SendMessageW(window, message, wparam, lparam);
    }
    void client_size(int* width, int* height) {
        RECT r{};
        GetClientRect(window, &r);
        *width = r.right - r.left;
        *height = r.bottom - r.top;
    }
};

}  // namespace

// Seven messages give three lines: the repeated suspend adds nothing, the two resume messages
// after it give one wake, and the last suspend opens a new cycle. A change of power status counts
// as neither.
TEST_F(MainWindow, OneSleepAndOneWakePerCycle) {
    send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);   // no sleep before: nothing
    send(WM_POWERBROADCAST, PBT_APMSUSPEND);
    send(WM_POWERBROADCAST, PBT_APMSUSPEND);
    send(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND);
    send(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC);
    send(WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE);
    send(WM_POWERBROADCAST, PBT_APMSUSPEND);
    EXPECT_EQ(backend.next_line(), "SYS sleep");
    EXPECT_EQ(backend.next_line(), "SYS wake");
    EXPECT_EQ(backend.next_line(), "SYS sleep");
    EXPECT_TRUE(backend.quiet_for(100ms));
}

TEST_F(MainWindow, ScreenChangesAreDebounced) {
    for (int i = 0; i < 3; ++i) {
        // The changes come at about 0, 100 and 200 ms, and each one restarts the wait. The line is
        // thus due between roughly 350 and 800 ms after the third, and only one comes for all
        // three.
        send(WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
        pump_for(100ms);
    }
    pump_for(250ms);   // 350 ms after the last change: still waiting
    EXPECT_TRUE(backend.quiet_for(50ms));
    pump_for(400ms);
    EXPECT_EQ(backend.next_line(1s), "SYS screens");
    pump_for(600ms);
    EXPECT_TRUE(backend.quiet_for(50ms));

    send(WM_SETTINGCHANGE, SPI_SETWORKAREA);
    send(WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER);
    pump_for(700ms);
    EXPECT_EQ(backend.next_line(1s), "SYS screens");
    EXPECT_TRUE(backend.quiet_for(50ms));
}

TEST_F(MainWindow, ClosePolicies) {
    ShowWindow(window, SW_SHOWNA);
    // Headless, the close is consumed and the window is not even hidden.
    headless = true;
    EXPECT_EQ(send(WM_CLOSE), 0);
    EXPECT_TRUE(IsWindowVisible(window));
    headless = false;

    // This flag stays set to the end of the test; the steps below change only the reason for which
    // the window may hide. Each step shows the window again first, because the one before has
    // hidden it.
    hide_on_close = true;
    tray_icon_shown = true;
    EXPECT_EQ(send(WM_CLOSE), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));

    tray_icon_shown = false;
    ShowWindow(window, SW_SHOWNA);
    accessory_mode = true;
    EXPECT_EQ(send(WM_CLOSE), 0);
    EXPECT_FALSE(IsWindowVisible(window));
    accessory_mode = false;

    HWND other = make_plain_window(60, 60, 200, 150);
    ASSERT_TRUE(other);
    ShowWindow(other, SW_SHOWNA);
    // A visible secondary window is reason enough to hide the main one and keep it alive.
    window_registry["w0"] = new WindowRec;
    window_registry["w0"]->window = other;
    ShowWindow(window, SW_SHOWNA);
    EXPECT_EQ(send(WM_CLOSE), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));

    // Without a tray icon, accessory mode or a visible secondary window the close goes through.
    ShowWindow(other, SW_HIDE);
    ShowWindow(window, SW_SHOWNA);
    // A record for which no window is set must not count as a visible one, and neither does the
    // hidden w0.
    window_registry["w1"] = new WindowRec;
    send(WM_CLOSE);
    reset_window_registry();
    DestroyWindow(other);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(MainWindow, MinimizeOffTheTaskbarHides) {
    ShowWindow(window, SW_SHOWNA);
    off_taskbar = true;
    // Windows uses the low four bits of this parameter itself, so the handler has to mask them
    // before comparing: 0xF022 must still be taken as SC_MINIMIZE, 0xF020.
    EXPECT_EQ(send(WM_SYSCOMMAND, SC_MINIMIZE | 2), 0);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_FALSE(IsIconic(window));
}

TEST_F(MainWindow, DeferredShowFallbackShowsOnlyWhilePending) {
    EXPECT_EQ(send(WM_TIMER, timer_deferred_show), 0);
    EXPECT_FALSE(IsWindowVisible(window));   // already shown by the backend (flag cleared): nothing
    deferred_show = true;
    EXPECT_EQ(send(WM_TIMER, timer_deferred_show), 0);
    // The timer both shows the window and clears the flag, so a later tick would find nothing
    // pending.
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(deferred_show);
}

TEST_F(MainWindow, TrayHotkeyAndMenuEvents) {
    last_notification_id = "n7";
    hotkeys[3] = "save";
    menu_commands[1000] = MenuCommand{1000, nullptr, "open", "Open", "menu"};
    menu_commands[1001] = MenuCommand{1001, nullptr, "off", "Off", "menu", false, false};
    menu_commands[1002] = MenuCommand{1002, nullptr, "t", "T", "tray"};
    menu_commands[1003] = MenuCommand{1003, nullptr, "r", "R", "menu"};
    menu_commands[1003].role = "no-such-role";   // a role item runs its role and sends nothing
    // With no tray menu either button's release is reported as a click. Once a menu is set, the
    // left click below is reported with tray_left_click_event on, which makes the third TRAYCLICK.
    EXPECT_EQ(send(msg_tray_callback, 1, WM_RBUTTONUP), 0);       // no tray menu
    EXPECT_EQ(send(msg_tray_callback, 1, WM_LBUTTONUP), 0);
    tray_menu = reinterpret_cast<HMENU>(1);                        // only compared, never used here
    tray_left_click_event = true;
    send(msg_tray_callback, 1, WM_LBUTTONUP);
    send(msg_tray_callback, 1, NIN_BALLOONUSERCLICK);
    send(msg_tray_callback, 1, WM_MOUSEMOVE);
    EXPECT_EQ(send(WM_HOTKEY, 3), 0);
    // No hotkey is registered under 4: the message is consumed and no line is sent.
    EXPECT_EQ(send(WM_HOTKEY, 4), 0);
    EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(1000, 0)), 0);
    EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(1001, 0)), 0);   // disabled: consumed, nothing sent
    send(WM_COMMAND, MAKEWPARAM(1002, 0));                 // not a menu-bar command: chained
    EXPECT_EQ(send(WM_COMMAND, MAKEWPARAM(1003, 0)), 0);
    // Lines are expected in the order of the sends, so an extra or missing one shifts all that
    // follow.
    for (const char* line : {"TRAYCLICK", "TRAYCLICK", "TRAYCLICK", "NOTIFYCLICK n7", "HOTKEY save", "MENU open"})
        EXPECT_EQ(backend.next_line(), line);
    EXPECT_TRUE(backend.quiet_for(100ms));
}

TEST_F(MainWindow, FramelessKeepsOnlyTheCaptionOut) {
    RECT proposed{100, 100, 500, 400};
    // Passes a copy of the proposed window rectangle; the procedure overwrites it with the client
    // area, so both calls start from the same input.
    auto calc = [&] {
        NCCALCSIZE_PARAMS params{};
        params.rgrc[0] = proposed;
        send(WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
        return params.rgrc[0];
    };
    const RECT framed = calc();
    EXPECT_GT(framed.top, proposed.top);
    main_frameless = true;
    const RECT frameless = calc();
    // Only the top edge moves out to the window's edge. The left and bottom borders stay as in the
    // framed window.
    EXPECT_EQ(frameless.top, proposed.top);
    EXPECT_EQ(frameless.left, framed.left);
    EXPECT_EQ(frameless.bottom, framed.bottom);
}

TEST_F(MainWindow, DpiChangeKeepsTheClientSize) {
    SetWindowPos(window, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    int width = 0, height = 0;
    client_size(&width, &height);
    RECT suggested{0, 0, 1000, 800};
    // Without the announcement first nothing is kept.
    send(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    int w = 0, h = 0;
    client_size(&w, &h);
    // The suggested 1000 by 800 rectangle must not change the width either.
    EXPECT_EQ(w, width);
    // Windows sends this message before the DPI change with the new DPI in wparam, and the client
    // size to keep is taken from it. It normally carries a SIZE pointer as well; here that is
    // null, so the handler must cope without one.
    send(WM_GETDPISCALEDSIZE, 144, 0);
    send(WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    client_size(&w, &h);
    // The factor is 144 / 96 = 1.5, rounded to whole pixels: a client height of 561 would become
    // 841.5 and so 842.
    EXPECT_EQ(w, std::lround(width * 1.5));
    EXPECT_EQ(h, std::lround(height * 1.5));
}

namespace {
// Its address also serves as the task's record, by which count_task knows that it was handed the
// right pointer.
int host_task_runs = 0;
void count_task(webview_t engine, void* record) {
    // The engine must be null, as a headless run has none to pass on.
    if (!engine && record == &host_task_runs) ++host_task_runs;
}
}  // namespace

TEST_F(MainWindow, HeadlessTasksRunFromTheHostWindow) {
    headless = true;
    // With no main window left, the task can reach this thread only through host_hwnd.
    main_hwnd = nullptr;
    post_to_ui(count_task, &host_task_runs);
    PostMessageW(window, msg_host_task, reinterpret_cast<WPARAM>(count_task), 0);   // not ours: ignored
    pump_for(100ms);
    EXPECT_EQ(host_task_runs, 1);
}
