// The tray icon and its menu, and the custom context menu, end to end on the stand-in runtime:
// the tray's callback is posted to the main window as the shell would send it, a right-click is
// a right-button release posted to the stand-in's view window, and an open menu is driven with
// keys posted to its "#32768" window. Serial: the tray and the focus are the desktop's.
#include <gtest/gtest.h>

#include "standin_launcher.h"   // winsock2.h before windows.h

#include <shellapi.h>

using namespace korvel_test;

namespace {

constexpr UINT tray_callback = WM_APP + 2;

struct ChildQuery {
    const wchar_t* class_name;
    HWND found;
};
BOOL CALLBACK match_child(HWND window, LPARAM param) {
    auto* query = reinterpret_cast<ChildQuery*>(param);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (lstrcmpW(name, query->class_name) != 0) return TRUE;
    query->found = window;
    return FALSE;
}
HWND descendant(HWND parent, const wchar_t* class_name) {
    ChildQuery query{class_name, nullptr};
    EnumChildWindows(parent, match_child, reinterpret_cast<LPARAM>(&query));
    return query.found;
}

struct Launcher {
    StandinLauncher l;
    int view = 0;
    HWND main = nullptr;

    bool start(EnvChanges env = {}) {
        if (!l.start("https://app.example/index.html", std::move(env))) return false;
        view = l.main_view();
        main = l.main_window();
        return view != 0 && main && l.backend.expect_line("^SYS theme ", 30s);
    }
    ~Launcher() {
        l.backend.send("QUIT");
        EXPECT_EQ(l.backend.wait_exit(10s), 0u) << l.backend.output();
    }
    // Lines sent so far have been handled (their tasks ran) once this answer arrives.
    bool settled() {
        static int n = 900;
        const std::string id = std::to_string(++n);
        return l.backend.send("RET q" + id + " 0 1") && l.backend.next_line() == "GOT " + id + " 1";
    }
    bool send_all(std::initializer_list<const char*> lines) {
        for (const char* line : lines)
            if (!l.backend.send(line)) return false;
        return true;
    }
    HWND popup(Ms timeout = 5s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        do {
            HWND found = await_window(l.backend.launcher().pid(), L"#32768", 20ms);
            if (found && IsWindowVisible(found)) return found;
        } while (std::chrono::steady_clock::now() < end);
        return nullptr;
    }
    bool no_popup(Ms time) { return popup(time) == nullptr; }
    // Down `down` times, then Return (or Escape when down is negative).
    bool choose(int down) {
        HWND menu = popup();
        if (!menu) return false;
        for (int i = 0; i < down; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(menu, WM_KEYDOWN, down < 0 ? VK_ESCAPE : VK_RETURN, 0);
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (IsWindow(menu) && IsWindowVisible(menu) && std::chrono::steady_clock::now() < end) Sleep(10);
        return !IsWindowVisible(menu);
    }
    void tray_click(UINT mouse) { PostMessageW(main, tray_callback, 1, mouse); }
    bool icon_present() {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = main;
        data.uID = 1;
        return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    }
    HWND view_window() { return descendant(main, L"WebView2StandinView"); }
    void right_click(HWND in = nullptr) {
        PostMessageW(in ? in : view_window(), WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    }
    std::optional<HostReport> context_event(int in = 0) {
        return l.host.await_event("ContextMenuRequested", 5s, [&](const standin_json::Value& v) {
            return v.integer("view") == (in ? in : view);
        });
    }
    // A secondary window whose webview is wired (its first navigation asked for); its view id.
    HWND open_secondary(const std::string& id, int* its_view) {
        if (!l.backend.send("WINOPEN " + id + "\tpage.html\t" + id + "\t400x300")) return nullptr;
        auto created = l.host.await_call("CreateCoreWebView2Controller", 10s);
        if (!created) return nullptr;
        *its_view = static_cast<int>(created->value.integer("view"));
        if (!l.host.await_call("Navigate", 10s, [&](const auto& v) { return v.integer("view") == *its_view; }))
            return nullptr;
        return await_window(l.backend.launcher().pid(), L"KorvelSecondary", 10s);
    }
};

}  // namespace

TEST(TrayE2e, MenuClicksAndTheIcon) {
    Launcher app;
    ASSERT_TRUE(app.start()) << app.l.backend.output();
    ASSERT_TRUE(app.send_all({"TRAYBEGIN", "ITEM quit\tQuit", "TRAYEND"}));
    ASSERT_TRUE(app.settled());
    EXPECT_TRUE(app.icon_present());

    app.tray_click(WM_RBUTTONUP);
    ASSERT_TRUE(app.choose(1));
    EXPECT_EQ(app.l.backend.next_line(), "TRAY quit");
    app.tray_click(WM_LBUTTONUP);   // without the left-click flag the left button opens the menu too
    ASSERT_TRUE(app.choose(-1));
    EXPECT_TRUE(app.l.backend.quiet_for(200ms));

    // With the left-click flag the left button is a TRAYCLICK, the right one the menu.
    ASSERT_TRUE(app.send_all({"TRAYBEGIN T\t\t\t\t1", "ITEM quit\tQuit", "TRAYEND"}));
    ASSERT_TRUE(app.settled());
    app.tray_click(WM_LBUTTONUP);
    EXPECT_EQ(app.l.backend.next_line(), "TRAYCLICK");
    app.tray_click(WM_RBUTTONUP);
    ASSERT_TRUE(app.choose(1));
    EXPECT_EQ(app.l.backend.next_line(), "TRAY quit");

    // An empty tray: both buttons are TRAYCLICK.
    ASSERT_TRUE(app.send_all({"TRAYBEGIN", "TRAYEND"}));
    ASSERT_TRUE(app.settled());
    app.tray_click(WM_RBUTTONUP);
    app.tray_click(WM_LBUTTONUP);
    EXPECT_EQ(app.l.backend.next_line(), "TRAYCLICK");
    EXPECT_EQ(app.l.backend.next_line(), "TRAYCLICK");
    EXPECT_TRUE(app.no_popup(200ms));

    // An icon the shell lost comes back when its tray announces itself again.
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = app.main;
    data.uID = 1;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(app.icon_present());
    PostMessageW(app.main, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_TRUE(app.settled());
    EXPECT_TRUE(app.icon_present());

    ASSERT_TRUE(app.l.backend.send("TRAYREMOVE"));
    ASSERT_TRUE(app.settled());
    EXPECT_FALSE(app.icon_present());
    PostMessageW(app.main, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    ASSERT_TRUE(app.settled());
    EXPECT_FALSE(app.icon_present());   // removed on purpose: it stays away
}

TEST(TrayE2e, ATrayEndWhileTheMenuIsOpenWaitsForTheChoice) {
    Launcher app;
    ASSERT_TRUE(app.start()) << app.l.backend.output();
    ASSERT_TRUE(app.send_all({"TRAYBEGIN", "ITEM quit\tQuit", "TRAYEND"}));
    ASSERT_TRUE(app.settled());
    app.tray_click(WM_RBUTTONUP);
    ASSERT_TRUE(app.popup());
    ASSERT_TRUE(app.send_all({"TRAYBEGIN", "ITEM other\tOther", "TRAYEND", "TRAYREMOVE", "TRAYBEGIN",
                              "ITEM other\tOther", "TRAYEND"}));
    ASSERT_TRUE(app.settled());   // the reader is done; the menu tasks wait behind the open menu
    ASSERT_TRUE(app.choose(1));
    EXPECT_EQ(app.l.backend.next_line(), "TRAY quit");
    ASSERT_TRUE(app.settled());
    app.tray_click(WM_RBUTTONUP);
    ASSERT_TRUE(app.choose(1));
    EXPECT_EQ(app.l.backend.next_line(), "TRAY other");
}

TEST(ContextMenuE2e, CustomMenuRolesAndSuppression) {
    Launcher app;
    ASSERT_TRUE(app.start()) << app.l.backend.output();
    ASSERT_TRUE(app.send_all({"CTXBEGIN", "ITEM a\tAlpha", "ROLEITEM copy", "CTXEND"}));
    ASSERT_TRUE(app.settled());
    app.right_click();
    ASSERT_TRUE(app.choose(1));
    EXPECT_EQ(app.l.backend.next_line(), "CTX a");
    auto event = app.context_event();
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->value.boolean_or("handled", false));

    // copy sends nothing: Ctrl+C is typed into the page that was clicked.
    app.right_click();
    ASSERT_TRUE(app.choose(2));
    auto copied = app.l.host.await_event("AcceleratorKeyPressed", 5s, [&](const standin_json::Value& v) {
        return v.integer("view") == app.view && v.integer("key") == 'C' && v.integer("kind") == 0;
    });
    ASSERT_TRUE(copied);
    EXPECT_FALSE(copied->value.boolean_or("handled", true));   // it reached the page
    EXPECT_TRUE(app.l.backend.quiet_for(200ms));

    // Without a custom menu CTXSUPPRESS decides: 1 takes the click with no menu, 0 leaves the
    // page its own.
    ASSERT_TRUE(app.send_all({"CTXCLEAR", "CTXSUPPRESS 1"}));
    ASSERT_TRUE(app.settled());
    app.right_click();
    event = app.context_event();
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->value.boolean_or("handled", false));
    EXPECT_TRUE(app.no_popup(200ms));
    ASSERT_TRUE(app.send_all({"CTXSUPPRESS 0"}));
    ASSERT_TRUE(app.settled());
    app.right_click();
    event = app.context_event();
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->value.boolean_or("handled", true));
    // The keyboard asks for the menu too.
    ASSERT_TRUE(app.l.backend.send("KEYSTROKE 30 shift+f10"));
    EXPECT_EQ(app.l.backend.next_line(), R"(GOT 30 {"ok":true,"trusted":true})");
    event = app.context_event();
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->value.boolean_or("handled", true));
}

TEST(ContextMenuE2e, ACtxClearWhileTheMenuIsOpenWaitsForTheChoice) {
    Launcher app;
    ASSERT_TRUE(app.start()) << app.l.backend.output();
    ASSERT_TRUE(app.send_all({"CTXBEGIN", "ITEM a\tAlpha", "CTXEND"}));
    ASSERT_TRUE(app.settled());
    app.right_click();
    ASSERT_TRUE(app.popup());
    ASSERT_TRUE(app.send_all({"CTXCLEAR", "CTXBEGIN", "ITEM b\tBeta", "CTXEND"}));
    ASSERT_TRUE(app.settled());
    ASSERT_TRUE(app.choose(1));
    EXPECT_EQ(app.l.backend.next_line(), "CTX a");
    ASSERT_TRUE(app.settled());
    app.right_click();
    ASSERT_TRUE(app.choose(1));
    EXPECT_EQ(app.l.backend.next_line(), "CTX b");
}

TEST(ContextMenuE2e, ASecondaryWindowKeepsItsMenuAndItsPage) {
    Launcher app;
    ASSERT_TRUE(app.start()) << app.l.backend.output();
    int second_view = 0;
    HWND second = app.open_secondary("w1", &second_view);
    ASSERT_TRUE(second) << app.l.backend.output();
    HWND second_page = descendant(second, L"WebView2StandinView");
    ASSERT_TRUE(second_page);
    // The focus moving to the new window reports its state, under load after any wait.
    app.l.backend.ignore_prefix("WINSTATE ");
    ASSERT_TRUE(app.send_all({"CTXBEGIN", "ITEM a\tAlpha", "ROLEITEM copy", "CTXEND"}));
    ASSERT_TRUE(app.settled());

    app.right_click(second_page);
    ASSERT_TRUE(app.popup());
    EXPECT_EQ(GetForegroundWindow(), second);   // the menu is the secondary window's, not the main one's
    ASSERT_TRUE(app.choose(1));
    EXPECT_EQ(app.l.backend.next_line(), "CTX a");
    EXPECT_EQ(GetForegroundWindow(), second);
    auto event = app.context_event(second_view);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->value.boolean_or("handled", false));

    // copy types Ctrl+C into the clicked page.
    app.right_click(second_page);
    ASSERT_TRUE(app.choose(2));
    auto copied = app.l.host.await_event("AcceleratorKeyPressed", 5s, [&](const standin_json::Value& v) {
        return v.integer("key") == 'C' && v.integer("kind") == 0;
    });
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->value.integer("view"), second_view);
    EXPECT_FALSE(copied->value.boolean_or("handled", true));
    EXPECT_TRUE(app.l.backend.quiet_for(200ms));
}

TEST(ContextMenuE2e, WithoutTheContextMenuEventSuppressionGoesThroughTheSettings) {
    Launcher app;
    ASSERT_TRUE(app.start({{"WEBVIEW2_STANDIN_NO", "ICoreWebView2_11"}})) << app.l.backend.output();
    EXPECT_TRUE(app.l.host.calls("add_ContextMenuRequested").empty());
    for (const bool suppress : {true, false}) {
        ASSERT_TRUE(app.l.backend.send(suppress ? "CTXSUPPRESS 1" : "CTXSUPPRESS 0"));
        auto put = app.l.host.await_call("put_AreDefaultContextMenusEnabled", 5s, [&](const standin_json::Value& v) {
            return v.integer("view") == app.view;
        });
        ASSERT_TRUE(put);
        EXPECT_EQ(put->value.boolean_or("value", suppress), !suppress);
    }
}
