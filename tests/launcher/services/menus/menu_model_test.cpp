// Menu model and command registry: accelerator texts as a table, real menus built in this
// process and read back, both indexes through builds and drops, MENUEND to the main window and
// registered windows, and the 16-bit id allocator through the WM_COMMAND path.
#include "launcher/services/menus/menu_model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "launcher/core/app_state.h"
#include "launcher/core/main_window.h"
#include "launcher/core/wire.h"
#include "launcher/services/menus/menu_gate.h"
#include "launcher/windows/window_registry.h"
#include "menu_reading.h"
#include "test_backend.h"

using namespace korvel_test;

namespace {

HWND plain_window(const wchar_t* title = L"menu test") {
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"MenuModelTest";
    RegisterClassW(&cls);
    return CreateWindowExW(0, cls.lpszClassName, title, WS_OVERLAPPEDWINDOW, 40, 40, 400, 300, nullptr, nullptr,
                           cls.hInstance, nullptr);
}

struct Registry : ::testing::Test {
    std::vector<HMENU> menus;
    HMENU popup() { return menus.emplace_back(CreatePopupMenu()); }
    void TearDown() override {
        for (HMENU m : menus) DestroyMenu(m);
        reset_menu_model();
        reset_menu_gate();
        reset_window_registry();
        reset_app_state();
    }
    // Every live command is in both indexes exactly as often as it should be.
    static void expect_indexes_agree() {
        size_t with_id = 0;
        for (const auto& [id, command] : menu_commands) {
            EXPECT_EQ(id, command.command_id);
            with_id += !command.item_id.empty();
            size_t listed = 0;
            auto [from, to] = menu_commands_by_id.equal_range(command.item_id);
            for (auto it = from; it != to; ++it) listed += it->second == &command;
            EXPECT_EQ(listed, command.item_id.empty() ? 0u : 1u) << command.item_id;
        }
        EXPECT_EQ(menu_commands_by_id.size(), with_id);
        EXPECT_EQ(menu_commands_in_order.size(), menu_commands.size());
    }
};

}  // namespace

TEST(MenuAccelerator, ParsesAndShowsTheCombination) {
    struct Case {
        const char* text;
        const char* key;
        bool alt, shift;
        const wchar_t* suffix;
    };
    const Case cases[] = {
        {"CmdOrCtrl+S", "CmdOrCtrl+S", false, false, L"\tCtrl+CmdOrCtrl+S"},   // unknown first token
        {"Ctrl+S", "S", false, true, L"\tCtrl+Shift+S"},                       // upper case implies Shift
        {"Ctrl+s", "s", false, false, L"\tCtrl+S"},
        {"Alt+Shift+n", "n", true, true, L"\tCtrl+Alt+Shift+N"},
        {"Ctrl++", "+", false, false, L"\tCtrl++"},
        {"Ctrl+", "", false, false, L""},
        {"", "", false, false, L""},
        {"CMD+Option+x", "x", true, false, L"\tCtrl+Alt+X"},
        {"super+opt+F5", "F5", true, false, L"\tCtrl+Alt+F5"},
        {"Alt+Foo+k", "Foo+k", true, false, L"\tCtrl+Alt+Foo+k"},               // stops at the unknown token
        {"+x", "+x", false, false, L"\tCtrl++x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const MenuAccelerator a = parse_menu_accelerator(c.text);
        EXPECT_EQ(a.key, c.key);
        EXPECT_EQ(a.alt, c.alt);
        EXPECT_EQ(a.shift, c.shift);
        EXPECT_EQ(accelerator_suffix(c.text), c.suffix);
    }
}

TEST_F(Registry, BuildShowsTextsStatesAndIdsAndRegistersEachCommand) {
    MenuItem checked = command_item("wrap", "Word &Wrap", "Alt+w");
    checked.checked = true;
    MenuItem grayed = command_item("gone", "Gone");
    grayed.disabled = true;
    MenuItem sub = command_item("recent", "");
    sub.children = {command_item("a", "A")};
    MenuItem labelled_sub = command_item("more", "More");
    labelled_sub.children = {command_item("b")};
    HMENU m = popup();
    HWND owner = reinterpret_cast<HWND>(0x1234);   // only stored
    build_menu(m, {command_item("save", "Save", "Ctrl+s"), command_item("bare"), separator_item(), checked, grayed,
                   sub, labelled_sub},
               "menu", owner);
    EXPECT_EQ(menu_lines(m), (std::vector<std::string>{"Save\tCtrl+S", "bare", "-", "Word &Wrap\tCtrl+Alt+W[c]",
                                                      "Gone[g]", "recent>", "More>"}));
    EXPECT_EQ(menu_lines(GetSubMenu(m, 5)), (std::vector<std::string>{"A"}));
    // Creation order: save, bare, wrap, gone, then the submenus' items; submenus make no command.
    const char* order[] = {"save", "bare", "wrap", "gone", "a", "b"};
    ASSERT_EQ(menu_commands.size(), 6u);
    uint32_t id = first_command_id;
    for (const char* item : order) {
        SCOPED_TRACE(item);
        ASSERT_TRUE(menu_commands.count(id));
        const MenuCommand& c = menu_commands.at(id);
        EXPECT_EQ(c.item_id, item);
        EXPECT_EQ(c.kind, "menu");
        EXPECT_EQ(c.window, owner);
        ++id;
    }
    EXPECT_EQ(GetMenuItemID(m, 0), first_command_id);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(m, 6), 0), first_command_id + 5);
    const MenuCommand& wrap = menu_commands.at(first_command_id + 2);
    EXPECT_EQ(wrap.label, "Word &Wrap");   // without its suffix
    EXPECT_EQ(wrap.key, "w");
    EXPECT_EQ(wrap.modifiers, 0x0001);
    EXPECT_TRUE(wrap.checked);
    EXPECT_EQ(menu_commands.at(first_command_id + 1).label, "bare");
    EXPECT_FALSE(menu_commands.at(first_command_id + 3).enabled);
    EXPECT_EQ(menu_commands.at(first_command_id).modifiers, 0);
    EXPECT_EQ(parse_menu_accelerator("Shift+Q").shift, true);
    expect_indexes_agree();
}

TEST_F(Registry, RoleItemsInBarsAndContextMenusButNotTheTray) {
    HMENU bar_menu = popup(), tray = popup(), ctx = popup();
    const std::vector<MenuItem> items = {role_item("standard"), role_item("nope"), role_item("copy")};
    build_menu(bar_menu, items, "menu", nullptr);
    build_menu(tray, items, "tray", nullptr);
    build_menu(ctx, {role_item("selectAll")}, "ctx", nullptr);
    EXPECT_EQ(menu_lines(bar_menu), (std::vector<std::string>{"Undo\tCtrl+Z", "Redo\tCtrl+Y", "-", "Cut\tCtrl+X",
                                                             "Copy\tCtrl+C", "Paste\tCtrl+V", "Select All\tCtrl+A",
                                                             "Copy\tCtrl+C"}));
    EXPECT_EQ(GetMenuItemCount(tray), 0);
    EXPECT_EQ(menu_lines(ctx), (std::vector<std::string>{"Select All\tCtrl+A"}));
    ASSERT_EQ(menu_commands.size(), 8u);   // six of "standard", the copy, the context select-all
    const char* roles[] = {"undo", "redo", "cut", "copy", "paste", "selectAll", "copy", "selectAll"};
    size_t i = 0;
    for (const auto& [id, c] : menu_commands) {
        EXPECT_EQ(c.role, roles[i++]);
        EXPECT_TRUE(c.item_id.empty());
        EXPECT_TRUE(c.key.empty());
    }
    EXPECT_TRUE(menu_commands_by_id.empty());   // role items have no item id
    EXPECT_EQ(menu_commands.at(first_command_id + 5).label, "Select All");
}

TEST_F(Registry, DropsByKindAndWindowAndKeepsBothIndexes) {
    HWND w1 = reinterpret_cast<HWND>(0x10), w2 = reinterpret_cast<HWND>(0x20);
    build_menu(popup(), {command_item("x"), command_item("y")}, "menu", w1);
    build_menu(popup(), {command_item("x"), role_item("cut")}, "menu", w2);
    build_menu(popup(), {command_item("x")}, "tray", nullptr);
    build_menu(popup(), {command_item("x")}, "ctx", nullptr);
    EXPECT_EQ(menu_commands_by_id.count("x"), 4u);
    expect_indexes_agree();

    drop_menu_commands("menu", w1);
    EXPECT_EQ(menu_commands.size(), 4u);
    ASSERT_NE(first_menu_command("x", nullptr), nullptr);
    EXPECT_EQ(first_menu_command("x", nullptr)->window, w2);   // the earliest live one
    EXPECT_EQ(first_menu_command("x", w1), nullptr);
    EXPECT_EQ(first_menu_command("y", nullptr), nullptr);
    expect_indexes_agree();

    drop_menu_commands("tray", nullptr);
    drop_menu_commands("ctx", reinterpret_cast<HWND>(0x99));   // no context command has that window
    EXPECT_EQ(menu_commands.size(), 3u);
    drop_menu_commands("menu", nullptr);                      // every window
    EXPECT_EQ(menu_commands.size(), 1u);
    EXPECT_EQ(menu_commands.begin()->second.kind, "ctx");
    expect_indexes_agree();
    // Ids are not used again while the counter has room.
    build_menu(popup(), {command_item("z")}, "menu", w1);
    EXPECT_EQ(first_menu_command("z", nullptr)->command_id, first_command_id + 6);
}

TEST(MenuUpdateItems, ChangesEveryMatchAtEveryLevel) {
    MenuItem parent = command_item("p", "P");
    parent.children = {command_item("t", "T1"), command_item("u")};
    parent.children[1].children = {command_item("t", "T2")};
    std::vector<MenuItem> items = {command_item("t", "T0"), parent};
    EXPECT_TRUE(update_menu_items(items, MenuUpdate{"", "t", "New", "1", "0"}));
    for (const MenuItem* t : {&items[0], &items[1].children[0], &items[1].children[1].children[0]}) {
        EXPECT_EQ(t->label, "New");
        EXPECT_TRUE(t->checked);
        EXPECT_TRUE(t->disabled);
    }
    EXPECT_EQ(items[1].label, "P");
    // Empty fields change nothing; a checked or enabled text other than "1" means off.
    EXPECT_TRUE(update_menu_items(items, MenuUpdate{"", "t", "", "yes", ""}));
    EXPECT_EQ(items[0].label, "New");
    EXPECT_FALSE(items[0].checked);
    EXPECT_TRUE(items[0].disabled);
    EXPECT_TRUE(update_menu_items(items, MenuUpdate{"", "t", "", "", "1"}));
    EXPECT_FALSE(items[0].disabled);
    EXPECT_FALSE(update_menu_items(items, MenuUpdate{"", "none", "X", "1", "1"}));
}

TEST_F(Registry, MenuEndReachesTheWindowsThatShowTheAppWideBar) {
    HWND main = plain_window(), second = plain_window(), third = plain_window();
    main_hwnd = main;
    window_registry["a"] = new WindowRec{second};
    window_registry["b"] = new WindowRec{third};
    MenuBarRecord app{"", {TopMenu{"&File", {command_item("save", "Save")}, ""}}};
    menu_end_task(nullptr, app);
    EXPECT_EQ(menu_commands_by_id.count("save"), 3u);   // one per window, all found under the id
    for (HWND w : {main, second, third}) {
        ASSERT_TRUE(GetMenu(w));
        EXPECT_EQ(menu_text(GetMenu(w), 0), "&File");
        EXPECT_NE(first_menu_command("save", w), nullptr);
    }
    // A window's own bar, then a new app-wide bar: the window keeps its own.
    MenuBarRecord own{"b", {TopMenu{"Mine", {command_item("mine")}, ""}}};
    menu_end_task(nullptr, own);
    MenuBarRecord again{"", {TopMenu{"App", {command_item("other")}, ""}}};
    menu_end_task(nullptr, again);
    EXPECT_EQ(menu_text(GetMenu(third), 0), "Mine");
    EXPECT_EQ(menu_text(GetMenu(main), 0), "App");
    EXPECT_EQ(menu_text(GetMenu(second), 0), "App");
    EXPECT_EQ(menu_commands_by_id.count("save"), 0u);
    EXPECT_TRUE(window_registry["b"]->menu.own_menu);
    // Unknown windows, and "main" with no main window, change nothing.
    const auto before = menu_commands.size();
    MenuBarRecord unknown{"nobody", {TopMenu{"X", {command_item("x")}, ""}}};
    menu_end_task(nullptr, unknown);
    main_hwnd = nullptr;
    MenuBarRecord headless_main{"main", {TopMenu{"X", {command_item("x")}, ""}}};
    menu_end_task(nullptr, headless_main);
    EXPECT_EQ(menu_commands.size(), before);
    EXPECT_FALSE(main_menu_model.own_menu);
    for (HWND w : {main, second, third}) DestroyWindow(w);
}

// ---- the id allocator, through the main window procedure's WM_COMMAND

namespace {

struct Allocator : Registry {
    TestBackend backend;
    HWND window = nullptr;
    void SetUp() override {
        ASSERT_TRUE(connect_pipe(backend.pipe_name()));
        ASSERT_TRUE(backend.wait_connected());
        window = plain_window();
        previous_main_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(main_window_proc)));
        main_hwnd = host_hwnd = window;
    }
    void TearDown() override {
        DestroyWindow(window);
        reset_main_window();
        reset_wire();
        Registry::TearDown();
    }
    void choose(uint32_t id) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0); }
    static std::vector<MenuItem> items(const std::string& prefix, int n) {
        std::vector<MenuItem> out;
        for (int i = 0; i < n; ++i) out.push_back(command_item(prefix + std::to_string(i)));
        return out;
    }
};

}  // namespace

TEST_F(Allocator, WrapsBelowSixteenBitsSkipsLiveIdsAndLeavesItemsOutWhenFull) {
    // A live command at the first id, then the counter near its end.
    build_menu(popup(), {command_item("keep")}, "tray", nullptr);
    next_command_id = last_command_id - 1;
    MenuBarRecord record{"", {TopMenu{"F", items("n", 4), ""}}};
    menu_end_task(nullptr, record);
    const char* expected[][2] = {{"n0", "65534"}, {"n1", "65535"}, {"n2", "1001"}, {"n3", "1002"}};
    for (auto& [item, id] : expected) {
        ASSERT_NE(first_menu_command(item, nullptr), nullptr) << item;
        EXPECT_EQ(std::to_string(first_menu_command(item, nullptr)->command_id), id) << item;
    }
    // Every id the window procedure is handed finds exactly its own item.
    for (uint32_t id : {65534u, 65535u, 1001u, 1002u}) choose(id);
    choose(1000);   // a tray command: not a bar's, chained on
    // (The bar's arrival resized the window: its state lines come first.)
    for (const char* line : {"MENU n0", "MENU n1", "MENU n2", "MENU n3"})
        EXPECT_EQ(backend.expect_line("^MENU "), std::string(line));
    EXPECT_TRUE(backend.quiet_for(100ms));
    // Creation order survives the wrap.
    std::vector<std::string> order;
    for (const auto& [serial, c] : menu_commands_in_order) order.push_back(c->item_id);
    EXPECT_EQ(order, (std::vector<std::string>{"keep", "n0", "n1", "n2", "n3"}));

    // Fill every id, in menus of a thousand items (Wine copies a menu's items on each insert):
    // the items that find no id are left out, and building ends.
    const size_t range = last_command_id - first_command_id + 1;
    for (int n = 0; menu_commands.size() < range; ++n) {
        const int room = static_cast<int>(std::min<size_t>(1000, range - menu_commands.size()));
        build_menu(popup(), items("f" + std::to_string(n) + "_", room), "ctx", nullptr);
    }
    HMENU full = popup();
    build_menu(full, items("late", 3), "ctx", nullptr);
    EXPECT_EQ(GetMenuItemCount(full), 0);
    EXPECT_EQ(menu_commands.size(), range);
    EXPECT_FALSE(take_command_id().has_value());
    std::vector<uint32_t> seen;
    for (const auto& [id, c] : menu_commands) seen.push_back(id);
    EXPECT_EQ(seen.front(), first_command_id);
    EXPECT_EQ(seen.back(), last_command_id);
    // One freed id is found again, wherever the counter stands.
    drop_menu_commands("tray", nullptr);
    EXPECT_EQ(take_command_id(), first_command_id);
    expect_indexes_agree();
}
