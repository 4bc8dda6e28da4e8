// Menu bars on plain windows of this process standing for the main window and a registered
// window: which bar shows, the client height kept as a bar comes and goes, MENURESET@, MENUUPD
// on models and live items, and the gate that holds menu tasks while a menu is up.
#include "launcher/services/menus/menu_bar.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "launcher/core/app_state.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/windows/window_registry.h"
#include "menu_reading.h"

using namespace korvel_test;

namespace {

HWND plain_window(DWORD style) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"MenuBarTest";
    RegisterClassW(&cls);
    HWND w = CreateWindowExW(0, cls.lpszClassName, L"bar test", style, 60, 60, 420, 320, nullptr, nullptr,
                             cls.hInstance, nullptr);
    return w;
}

SIZE client(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    return {r.right - r.left, r.bottom - r.top};
}
RECT outer(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
}

bool same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != 0; }

TopMenu top(const std::string& title, std::vector<MenuItem> items, const std::string& role = "") {
    return TopMenu{title, std::move(items), role};
}

std::vector<std::pair<TaskFn, void*>> posted;
void observe(TaskFn fn, void* record) { posted.emplace_back(fn, record); }

struct Bars : ::testing::Test {
    HWND main = nullptr, second = nullptr;
    void SetUp() override {
        main = plain_window(WS_OVERLAPPEDWINDOW);
        second = plain_window(WS_OVERLAPPEDWINDOW);
        ASSERT_TRUE(main && second);
        main_hwnd = main;
        window_registry["w2"] = new WindowRec{second};
        posted.clear();
        post_to_ui_observer = observe;
    }
    void TearDown() override {
        post_to_ui_observer = nullptr;
        for (auto& [fn, record] : posted) fn(nullptr, record);   // frees what the tests left
        posted.clear();
        DestroyWindow(main);
        DestroyWindow(second);
        reset_menu_model();
        reset_menu_gate();
        reset_window_registry();
        reset_app_state();
    }
    static void app_bar(std::vector<TopMenu> menus) {
        MenuBarRecord r{"", std::move(menus)};
        menu_end_task(nullptr, r);
    }
    static void own_bar(const std::string& window, std::vector<TopMenu> menus) {
        MenuBarRecord r{window, std::move(menus)};
        menu_end_task(nullptr, r);
    }
    static void reset_bar(const std::string& window) {
        TextArg r{window};
        menu_reset_task(nullptr, r);
    }
    static void update(MenuUpdate u) { menu_update_task(nullptr, u); }
    static void run_posted() {
        auto now = std::move(posted);
        posted.clear();
        for (auto& [fn, record] : now) fn(nullptr, record);
    }
};

std::vector<std::string> bar_titles(HWND w) {
    HMENU bar = GetMenu(w);
    return bar ? menu_lines(bar) : std::vector<std::string>{};
}

}  // namespace

TEST_F(Bars, TheRoleFilterKeepsTheFirstNonEmptyEditMenu) {
    struct Case {
        const char* name;
        std::vector<TopMenu> menus;
        std::vector<std::string> titles;   // empty: no bar at all
    };
    const Case cases[] = {
        {"only another role", {top("W", {command_item("a")}, "window")}, {}},
        {"an empty edit menu, then two", {top("x", {}, "edit"), top("File", {}), top("y", {role_item("copy")}, "edit"),
                                          top("z", {role_item("cut")}, "edit")},
         {"File>", "Edit>"}},
        {"an untitled ordinary menu without items", {top("", {})}, {">"}},
        {"nothing", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_bar(c.menus);
        EXPECT_EQ(bar_titles(main), c.titles);
        EXPECT_EQ(main_menu_model.bar, GetMenu(main));
    }
    app_bar({top("x", {}, "edit"), top("y", {role_item("copy")}, "edit")});
    EXPECT_EQ(menu_lines(GetSubMenu(GetMenu(main), 0)), (std::vector<std::string>{"Copy\tCtrl+C"}));
}

TEST_F(Bars, NoBarWithoutCaptionWhenTransparentOrHiddenYetItsCommandsLive) {
    HWND popup_window = plain_window(WS_POPUP | WS_VISIBLE);
    window_registry["p"] = new WindowRec{popup_window};
    window_registry["w2"]->transparent = true;
    app_bar({top("File", {command_item("save")})});
    EXPECT_TRUE(GetMenu(main));
    EXPECT_FALSE(GetMenu(second));         // transparent
    EXPECT_FALSE(GetMenu(popup_window));   // no caption bits
    EXPECT_TRUE(window_registry["p"]->menu.bar);   // built all the same
    EXPECT_NE(first_menu_command("save", popup_window), nullptr);
    EXPECT_NE(first_menu_command("save", second), nullptr);

    main_transparent = true;
    app_bar({top("File", {command_item("save")})});
    EXPECT_FALSE(GetMenu(main));
    main_transparent = false;
    main_menu_model.bar_visible = false;
    refresh_menu_bar(main);
    EXPECT_FALSE(GetMenu(main));
    EXPECT_TRUE(main_menu_model.bar);
    EXPECT_EQ(menu_commands_by_id.count("save"), 3u);
    DestroyWindow(popup_window);
}

TEST_F(Bars, ARebuildDestroysThePreviousBarAndDropsItsCommands) {
    app_bar({top("File", {command_item("old")})});
    HMENU first = GetMenu(main);
    ASSERT_TRUE(IsMenu(first));
    app_bar({top("File", {command_item("new")})});
    EXPECT_FALSE(IsMenu(first));
    EXPECT_EQ(first_menu_command("old", nullptr), nullptr);
    EXPECT_NE(first_menu_command("new", main), nullptr);
    // A hidden bar is replaced too, and the shown one goes when the model empties.
    main_menu_model.bar_visible = false;
    HMENU hidden = main_menu_model.bar;
    refresh_menu_bar(main);
    EXPECT_FALSE(IsMenu(hidden));
    main_menu_model.bar_visible = true;
    app_bar({});
    EXPECT_FALSE(GetMenu(main));
    EXPECT_EQ(main_menu_model.bar, nullptr);
    EXPECT_TRUE(menu_commands.empty());
}

TEST_F(Bars, TheClientHeightStaysAsABarComesAndGoes) {
    const SIZE before = client(main);
    const RECT frame = outer(main);
    own_bar("main", {top("&File", {command_item("save")})});
    ASSERT_TRUE(GetMenu(main));
    EXPECT_EQ(client(main).cx, before.cx);
    EXPECT_EQ(client(main).cy, before.cy);
    const int grown = (outer(main).bottom - outer(main).top) - (frame.bottom - frame.top);
    EXPECT_EQ(grown, 19);   // the bar's height under Wine at 96 dpi
    EXPECT_EQ(outer(main).left, frame.left);
    EXPECT_EQ(outer(main).top, frame.top);
    reset_bar("main");
    EXPECT_FALSE(GetMenu(main));
    EXPECT_FALSE(main_menu_model.own_menu);
    EXPECT_EQ(client(main).cy, before.cy);
    EXPECT_EQ(outer(main).bottom, frame.bottom);

    // A zoomed window keeps its outer size instead, and so does the main window in fullscreen.
    ShowWindow(second, SW_MAXIMIZE);
    const RECT zoomed = outer(second);
    own_bar("w2", {top("Z", {command_item("z")})});
    ASSERT_TRUE(GetMenu(second));
    EXPECT_TRUE(same(zoomed, outer(second)));
    main_fullscreen = true;
    const RECT full = outer(main);
    own_bar("main", {top("F", {command_item("f")})});
    ASSERT_TRUE(GetMenu(main));
    EXPECT_TRUE(same(full, outer(main)));
}

TEST_F(Bars, ResetFallsBackToTheAppWideBarAndUnknownNamesDoNothing) {
    app_bar({top("App", {command_item("a")})});
    own_bar("w2", {top("Own", {command_item("o")})});
    EXPECT_EQ(bar_titles(second), (std::vector<std::string>{"Own>"}));
    reset_bar("nobody");
    reset_bar("w2");
    EXPECT_EQ(bar_titles(second), (std::vector<std::string>{"App>"}));
    EXPECT_FALSE(window_registry["w2"]->menu.own_menu);
    EXPECT_TRUE(window_registry["w2"]->menu.menus.empty());
    EXPECT_EQ(first_menu_command("o", nullptr), nullptr);
}

TEST_F(Bars, UpdatesChangeModelsAndLiveItems) {
    MenuItem flag = command_item("flag", "Flag", "Ctrl+f");
    app_bar({top("App", {flag, command_item("other")})});
    own_bar("w2", {top("Own", {flag})});
    // Everywhere: every model that holds the item, and every live command, tray included.
    HMENU tray = CreatePopupMenu();
    build_menu(tray, {flag}, "tray", nullptr);
    update({"", "flag", "Flagged", "1", "0"});
    for (HMENU m : {GetSubMenu(GetMenu(main), 0), GetSubMenu(GetMenu(second), 0), tray})
        EXPECT_EQ(menu_lines(m).front(), "Flagged[c][g]");   // the whole text: no suffix any more
    EXPECT_EQ(app_menu[0].items[0].label, "Flagged");
    EXPECT_EQ(window_registry["w2"]->menu.menus[0].items[0].label, "Flagged");
    for (auto [it, end] = menu_commands_by_id.equal_range("flag"); it != end; ++it) {
        EXPECT_EQ(it->second->label, "Flagged");
        EXPECT_TRUE(it->second->checked);
        EXPECT_FALSE(it->second->enabled);
    }
    // A rebuild from the models shows the state again, with the suffix.
    app_bar(app_menu);
    EXPECT_EQ(menu_lines(GetSubMenu(GetMenu(main), 0)).front(), "Flagged\tCtrl+F[c][g]");

    // For one window that shows the app-wide bar: its live items only, no model.
    update({"main", "flag", "", "", "1"});
    EXPECT_EQ(menu_lines(GetSubMenu(GetMenu(main), 0)).front(), "Flagged\tCtrl+F[c]");
    EXPECT_EQ(menu_lines(GetSubMenu(GetMenu(second), 0)).front(), "Flagged[c][g]");
    EXPECT_TRUE(app_menu[0].items[0].disabled);
    // For a window with a bar of its own: its model too.
    update({"w2", "flag", "", "0", ""});
    EXPECT_FALSE(window_registry["w2"]->menu.menus[0].items[0].checked);
    EXPECT_EQ(menu_lines(GetSubMenu(GetMenu(second), 0)).front(), "Flagged[g]");
    EXPECT_EQ(menu_lines(tray).front(), "Flagged[c][g]");
    update({"nobody", "flag", "X", "", ""});
    EXPECT_EQ(menu_commands_by_id.find("flag")->second->label, "Flagged");
    drop_menu_commands("tray", nullptr);
    DestroyMenu(tray);
}

TEST_F(Bars, MenuTasksWaitWhileAMenuIsUpThenRunInArrivalOrder) {
    app_bar({top("File", {command_item("save")})});
    HMENU shown = GetMenu(main);
    hold_menus();
    app_bar({top("File", {command_item("keep")})});
    update({"", "keep", "Kept", "", ""});
    reset_bar("w2");
    EXPECT_EQ(GetMenu(main), shown);   // the menu the user holds stays, and so does its command
    ASSERT_NE(first_menu_command("save", main), nullptr);
    EXPECT_TRUE(IsMenu(shown));
    EXPECT_TRUE(posted.empty());
    hold_menus();   // a popup over the bar's loop
    release_menus();
    EXPECT_TRUE(posted.empty());
    release_menus();
    ASSERT_EQ(posted.size(), 1u);   // posted again: after the command the bar posted
    update({"", "keep", "", "1", ""});   // arrives before they ran: it queues behind them
    EXPECT_EQ(posted.size(), 1u);
    run_posted();
    EXPECT_FALSE(IsMenu(shown));
    EXPECT_EQ(first_menu_command("save", nullptr), nullptr);
    EXPECT_EQ(menu_lines(GetSubMenu(GetMenu(main), 0)), (std::vector<std::string>{"Kept[c]"}));
    EXPECT_FALSE(menus_must_wait());
    // With nothing up, a task runs at once.
    app_bar({top("File", {command_item("now")})});
    EXPECT_NE(first_menu_command("now", main), nullptr);
    EXPECT_TRUE(posted.empty());
    release_menus();   // an end without a start is no hold
    hold_menus();
    EXPECT_TRUE(menus_must_wait());
    release_menus();
    EXPECT_FALSE(menus_must_wait());
}
