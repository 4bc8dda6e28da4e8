// Menu bars through the keyboard, with the focus on the launcher: after ids have wrapped past
// 16 bits, and with a new bar arriving while the user holds its menu open.
#include <gtest/gtest.h>

#include "desktop_input.h"
#include "standin_launcher.h"

using namespace korvel_test;

namespace {

void alt_f() { send_keys({{VK_MENU, false}, {'F', false}, {'F', true}, {VK_MENU, true}}); }
void press_return() { send_keys({{VK_RETURN, false}, {VK_RETURN, true}}); }

// The launcher's UI thread is in a menu loop (or no longer is).
bool await_menu_mode(HWND window, bool on, Ms timeout = 5s) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        const bool in_menu = GetGUIThreadInfo(thread, &info) && (info.flags & (GUI_INMENUMODE | GUI_POPUPMENUMODE));
        if (in_menu == on) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

bool focus(HWND window) {
    for (int i = 0; i < 50; ++i) {
        SetForegroundWindow(window);
        if (GetForegroundWindow() == window) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

}  // namespace

TEST(MenuBarKeyboard, WrappedIdsAndABarReplacedWhileItsMenuIsOpen) {
    StandinLauncher l;
    HWND window = l.start_shown("https://app.example/");
    ASSERT_TRUE(window) << l.backend.output();

    // 70,000 items made and dropped: the counter has wrapped.
    std::string blocks;
    for (int b = 0; b < 70; ++b) {
        blocks += "MENUBEGIN\nMENU &Old\n";
        for (int i = 0; i < 1000; ++i) blocks += "ITEM o" + std::to_string(i) + "\n";
        blocks += "MENUEND\n";
    }
    ASSERT_TRUE(l.backend.send_raw(blocks));
    for (const char* line : {"MENUBEGIN", "MENU &File", "ITEM save\tSave\tCtrl+s", "ITEM off\tOff\t\td", "MENUEND",
                             "RET q1 0 1"})
        ASSERT_TRUE(l.backend.send(line));
    ASSERT_TRUE(l.backend.expect_line("^GOT 1 1$", 120s));
    ASSERT_TRUE(GetMenu(window));

    ASSERT_TRUE(focus(window));
    alt_f();
    ASSERT_TRUE(await_menu_mode(window, true));
    press_return();
    EXPECT_EQ(l.backend.expect_line("^MENU "), "MENU save");
    ASSERT_TRUE(await_menu_mode(window, false));

    // The File menu held open while a bar whose File menu holds "keep" arrives.
    alt_f();
    ASSERT_TRUE(await_menu_mode(window, true));
    for (const char* line : {"MENUBEGIN", "MENU &File", "ITEM keep\tKeep", "MENUEND", "RET q2 0 1"})
        ASSERT_TRUE(l.backend.send(line));
    ASSERT_TRUE(l.backend.expect_line("^GOT 2 1$"));   // tasks run inside the menu's loop
    press_return();
    EXPECT_EQ(l.backend.expect_line("^MENU "), "MENU save");
    ASSERT_TRUE(await_menu_mode(window, false));
    ASSERT_TRUE(l.backend.send("RET q3 0 1"));
    ASSERT_TRUE(l.backend.expect_line("^GOT 3 1$"));
    alt_f();
    ASSERT_TRUE(await_menu_mode(window, true));
    press_return();
    EXPECT_EQ(l.backend.expect_line("^MENU "), "MENU keep");
    l.backend.send("QUIT");
    EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
}
