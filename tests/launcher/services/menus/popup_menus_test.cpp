// The context menu and show_popup_menu with TrackPopupMenu replaced: for which window the menu
// is shown, what the choice sends, and that menu-changing tasks wait while it is open. This
// process is connected to a backend.
#include "launcher/services/menus/popup_menus.h"

#include <gtest/gtest.h>

#include "launcher/core/app_state.h"
#include "launcher/core/wire.h"
#include "launcher/services/keyboard/keyboard.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/services/menus/tray.h"
#include "launcher/windows/window_registry.h"
#include "launcher_windows.h"
#include "test_backend.h"

using namespace korvel_test;
using webview::detail::ComObject;
using webview::detail::PlainCount;

namespace {

// Stands in for the WebView2 event arguments. Only put_Handled does anything; every other method
// returns E_NOTIMPL and leaves its out parameter unwritten, so code under test that reads one of
// them must cope with the failure.
class MenuArgs final : public ComObject<PlainCount, ICoreWebView2ContextMenuRequestedEventArgs> {
public:
    HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Location(POINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled_ = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
    // Starts false, so a handler that never calls put_Handled reads as "not handled".
    bool handled_ = false;
};

// One entry per fake_track call, so its size counts the menus shown and an empty list means none
// was.
std::vector<HWND> owners;
UINT choice = 0;
// A plain function pointer: only a lambda without captures converts to it, so what it uses must be
// static or global.
void (*while_open)() = nullptr;
// Returns choice as the chosen command id, 0 meaning dismissed. while_open runs before the return,
// so whatever it does happens while the caller still counts the menu as open.
BOOL fake_track(HMENU, UINT, int, int, int, HWND owner, const RECT*) {
    owners.push_back(owner);
    if (while_open) while_open();
    return static_cast<BOOL>(choice);
}

std::vector<INPUT> typed;
// Keeps only the latest call's inputs, replacing earlier ones, and returns count as SendInput does
// when every event was inserted.
UINT fake_send_input(UINT count, INPUT* inputs, int) {
    typed.assign(inputs, inputs + count);
    return count;
}

// Tasks posted to the UI thread are held here instead of running, so a test can look at the state
// before they run and then start them with run_posted.
std::vector<std::pair<TaskFn, void*>> posted;
void keep_posted(TaskFn fn, void* record) { posted.emplace_back(fn, record); }

MenuItem item(const char* id, const char* label = "") {
    MenuItem i;
    i.id = id;
    i.label = label;
    return i;
}
MenuItem role(const char* name) {
    MenuItem i;
    i.role = name;
    return i;
}

struct PopupMenus : ::testing::Test {
    TestBackend backend;
    HWND host = nullptr, second = nullptr;

    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
        host_hwnd = host = plain_window();   // headless: no main window
        second = plain_window();
        window_registry["w1"] = new WindowRec{second};
        track_popup_menu = fake_track;
        send_input = fake_send_input;
        post_to_ui_observer = keep_posted;
        owners.clear();
        typed.clear();
        posted.clear();
        choice = 0;
        while_open = nullptr;
    }
    void TearDown() override {
        post_to_ui_observer = nullptr;
        reset_popup_menus();
        reset_tray();
        reset_keyboard();
        reset_menu_model();
        reset_menu_gate();
        reset_window_registry();
        DestroyWindow(host);
        DestroyWindow(second);
        reset_app_state();
        reset_wire();
    }
    // Calls the task directly, without run_when_menus_down, so the change applies at once. An
    // empty list with set true and a call with set false are separate cases.
    void set_menu(std::vector<MenuItem> items, bool set = true) {
        ContextMenuRecord record{std::move(items), set};
        context_menu_task(nullptr, record);
    }
    bool right_click(const std::string& window) {
        auto* handler = new_ctx_handler(window);
        auto* args = new MenuArgs;
        EXPECT_EQ(handler->Invoke(nullptr, args), S_OK);
        // Read before Release, which may free args.
        const bool handled = args->handled_;
        args->Release();
        handler->Release();
        return handled;
    }
    void run_posted() {
        // The list is moved out first: a job that posts another adds to posted, not to the vector
        // being walked, and the new job waits for the next run_posted.
        auto jobs = std::move(posted);
        posted.clear();
        for (auto& [fn, record] : jobs) fn(nullptr, record);
    }
};

}  // namespace

TEST_F(PopupMenus, ShownForTheClickedWindowAndReported) {
    // Ids follow item order from 1000: a is 1000, copy 1001, b 1002.
    set_menu({item("a", "Alpha"), role("copy"), item("b")});
    ASSERT_TRUE(context_menu);
    choice = 1000;   // the first command made: a
    EXPECT_TRUE(right_click("w1"));
    choice = 1001;   // copy: typed, no line
    EXPECT_TRUE(right_click("main"));
    choice = 0;      // dismissed
    EXPECT_TRUE(right_click("w1"));
    choice = 4242;   // no such command
    right_click("w1");
    ASSERT_EQ(owners.size(), 4u);
    EXPECT_EQ(owners[0], second);
    EXPECT_EQ(owners[1], host);   // no main window: the host window
    // Four events from the copy choice, Ctrl first and then C. They are still here after two more
    // clicks because neither the dismissal nor the unknown id types anything.
    ASSERT_EQ(typed.size(), 4u);
    EXPECT_EQ(typed[0].ki.wVk, VK_CONTROL);
    EXPECT_EQ(typed[1].ki.wVk, 'C');
    // A marker line: reading END straight after "CTX a" shows that the copy, the dismissal and the
    // unknown id sent nothing.
    send_line("END");
    EXPECT_EQ(backend.next_line(), "CTX a");
    EXPECT_EQ(backend.next_line(), "END");
}

TEST_F(PopupMenus, WithoutACustomMenuSuppressionDecides) {
    set_menu({item("a")});
    set_menu({}, true);   // a CTXEND with no items leaves none
    EXPECT_FALSE(context_menu);
    // False leaves the click to the web view's own menu; with suppression on, the same click is
    // handled although no menu is shown.
    EXPECT_FALSE(right_click("main"));
    context_menu_suppressed = true;
    EXPECT_TRUE(right_click("main"));
    EXPECT_TRUE(owners.empty());
    set_menu({item("a")});
    set_menu({item("a")}, false);   // CTXCLEAR
    EXPECT_FALSE(context_menu);
    EXPECT_TRUE(menu_commands.empty());
}

TEST_F(PopupMenus, MenuChangesWaitForTheOpenMenusChoice) {
    set_menu({item("a", "Alpha")});
    TrayRecord tray;
    tray.items = {item("quit")};
    tray_task(nullptr, tray);   // tray command 1001
    static HMENU shown_menu;
    // Assigned apart from the declaration, since a static's initializer runs only once even if the
    // test is repeated in one process.
    shown_menu = context_menu;
    while_open = [] {
        ContextMenuRecord clear{{}, false};
        run_when_menus_down<context_menu_task, ContextMenuRecord>(nullptr, clear);
        ContextMenuRecord other{{item("z")}, true};
        run_when_menus_down<context_menu_task, ContextMenuRecord>(nullptr, other);
        TrayRecord remove;
        remove.remove = true;
        run_when_menus_down<tray_task, TrayRecord>(nullptr, remove);
        EXPECT_EQ(context_menu, shown_menu);   // nothing changed under the open menu
    };
    choice = 1000;
    right_click("main");
    while_open = nullptr;
    // The choice went out against the menu the user saw; then the waiting tasks run, in order.
    EXPECT_EQ(context_menu, shown_menu);
    // Three tasks are waiting, but a single posted job runs them all.
    ASSERT_EQ(posted.size(), 1u);
    ContextMenuRecord late{{item("late")}, true};
    // If this ran at once, the waiting clear and the "z" menu would come after it and "z" would
    // remain. In order, the clear drops "a", "z" is built, the tray's "quit" goes, and "late"
    // replaces "z", leaving one command.
    run_when_menus_down<context_menu_task, ContextMenuRecord>(nullptr, late);   // arrives before they ran: queued behind them
    run_posted();
    EXPECT_FALSE(tray_menu);
    ASSERT_EQ(menu_commands.size(), 1u);
    EXPECT_EQ(menu_commands.begin()->second.item_id, "late");
    EXPECT_EQ(backend.next_line(), "CTX a");
}

TEST_F(PopupMenus, TrayMenuOnTheHostWindow) {
    TrayRecord tray;
    tray.items = {item("quit", "Quit"), role("copy")};   // no role items in the tray
    // Keeps the test from adding a real icon to the notification area.
    notify_icon = [](DWORD, NOTIFYICONDATAW*) -> BOOL { return TRUE; };
    tray_task(nullptr, tray);
    ASSERT_EQ(menu_commands.size(), 1u);
    choice = menu_commands.begin()->first;
    tray_event(WM_RBUTTONUP);
    tray_event(WM_LBUTTONUP);
    // With this set, a left click reports TRAYCLICK instead of opening the menu, so three events
    // give only two owners.
    tray_left_click_event = true;
    tray_event(WM_LBUTTONUP);
    EXPECT_EQ(owners, (std::vector<HWND>{host, host}));
    for (const char* line : {"TRAY quit", "TRAY quit", "TRAYCLICK"}) EXPECT_EQ(backend.next_line(), line);
}
