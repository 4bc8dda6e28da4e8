// The GET answers: formatters fed plain values (scales, screens and power states this machine
// does not have), and the queries against plain windows of this thread registered as the
// launcher's windows.
#include "launcher/services/data/state_queries.h"

#include <gtest/gtest.h>

#include <regex>

#include "launcher/core/app_state.h"
#include "launcher/services/menus/menu_model.h"
#include "launcher/windows/window_registry.h"
#include "menu_reading.h"

using korvel_test::command_item;

namespace {

// The class is registered again on each call. From the second call on RegisterClassW fails because
// the name is taken, and its result is ignored since CreateWindowExW then finds the class of the
// first call. Without WS_VISIBLE in the style the window stays hidden. The caller has to destroy
// it.
HWND plain_window(DWORD style, int x, int y, int width, int height) {
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"StateQueriesTest";
    RegisterClassW(&cls);
    return CreateWindowExW(0, cls.lpszClassName, L"t", style, x, y, width, height, nullptr, nullptr, cls.hInstance,
                           nullptr);
}

// The window registry, the menu model and the app state outlive a single test, so they are reset
// here; a "w1" left behind would turn up in the next test's "windows" answer. TearDown also runs
// after a failed ASSERT. Windows and menus are destroyed by the tests that made them.
struct Queries : ::testing::Test {
    void TearDown() override {
        reset_window_registry();
        reset_menu_model();
        reset_app_state();
    }
};

}  // namespace

TEST(WindowStateText, MembersInTheirOrderFromTheFacts) {
    WindowFacts main;
    main.window = {100, 50, 916, 689};
    main.client = {0, 0, 800, 600};
    main.monitor = {0, 0, 1280, 1024};
    // In order: the screen's bounds in pixels, its scale, its origin and size in scaled units, its
    // id. At scale 1.0 and origin 0,0 pixels and units agree, so outer is 916 - 100 = 816 by 689 -
    // 50 = 639, while width and height are the client's 800 by 600.
    main.screen = ScreenPlace{{0, 0, 1280, 1024}, 1.0, 0, 0, 1280, 1024, 0};
    main.style = WS_OVERLAPPEDWINDOW;
    main.visible = main.focused = main.main = true;
    EXPECT_EQ(window_state_json(main),
              R"({"x":100,"y":50,"width":800,"height":600,"outer":{"width":816,"height":639},"fullscreen":false,)"
              R"("minimized":false,"visible":true,"focused":true,"alwaysOnTop":false,"resizable":true,)"
              R"("clickThrough":false,"level":"normal","allSpaces":false,"chrome":{"frame":true,)"
              R"("windowControls":["close","minimize","maximize"],"transparent":false,"vibrancy":null,)"
              R"("squareCorners":false,"acceptsFirstMouse":true},"screen":{"width":1280,"height":1024,"scale":1.00},)"
              R"("screenId":0,"local":{"x":100,"y":50},"pixels":{"x":100,"y":50,"width":800,"height":600}})");

    // The style is still WS_OVERLAPPEDWINDOW, which has a caption, so "frame":false below can only
    // come from the frameless flag.
    main.fullscreen = main.click_through = main.frameless = main.square = true;
    main.level = "floating";
    const std::string flags = window_state_json(main);
    for (const char* part : {R"("fullscreen":true)", R"("clickThrough":true,"level":"floating")", R"("frame":false)",
                             R"("squareCorners":true)"})
        EXPECT_NE(flags.find(part), std::string::npos) << part;

    // Another window on a 1.5 screen right of a 1280-wide one: the main window's flags do not apply.
    WindowFacts other = main;
    // The copy still has fullscreen, click_through, square and the level "floating" set, yet the
    // expected text says false and "normal", because those belong to the main window alone. Its
    // "frame":false goes with the style set below, which has no caption bits.
    other.main = false;
    other.window = {2070, 300, 2670, 750};
    other.client = {0, 0, 570, 405};
    other.monitor = {1920, 0, 3840, 1080};
    other.window_scale = other.monitor_scale = 1.5;
    // The offset into the screen is 2070 - 1920 = 150 pixels, or 150 / 1.5 = 100 units, and x is
    // 1280 + 100 = 1380. y is 300 / 1.5 = 200. The outer size 600 by 450 becomes 400 by 300 and
    // the client 570 by 405 becomes 380 by 270. "pixels" keeps the undivided 150, 300, 570 and
    // 405.
    other.screen = ScreenPlace{{1920, 0, 3840, 1080}, 1.5, 1280, 0, 1280, 720, 1};
    other.style = WS_POPUP | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX;
    other.ex_style = WS_EX_TOPMOST;
    other.focused = false;
    EXPECT_EQ(window_state_json(other),
              R"({"x":1380,"y":200,"width":380,"height":270,"outer":{"width":400,"height":300},"fullscreen":false,)"
              R"("minimized":false,"visible":true,"focused":false,"alwaysOnTop":true,"resizable":true,)"
              R"("clickThrough":false,"level":"normal","allSpaces":false,"chrome":{"frame":false,)"
              R"("windowControls":["close","minimize"],"transparent":false,"vibrancy":null,)"
              R"("squareCorners":false,"acceptsFirstMouse":true},"screen":{"width":1280,"height":720,"scale":1.50},)"
              R"("screenId":1,"local":{"x":100,"y":200},"pixels":{"x":150,"y":300,"width":570,"height":405}})");

    // No screen at all: the position over the window's scale, the rest zero.
    WindowFacts lost = other;
    lost.screen.reset();
    lost.window = {-30, 20, 570, 470};
    // Only the window's scale changes; monitor_scale stays 1.5. That tells the two apart: -30 /
    // 2.0 is the expected -15, where the monitor's scale would give -20. The client width in
    // "pixels" stays at 570 undivided.
    lost.window_scale = 2.0;
    const std::string text = window_state_json(lost);
    EXPECT_EQ(text.substr(0, 16), R"({"x":-15,"y":10,)");
    EXPECT_NE(text.find(R"("screenId":0,"local":{"x":0,"y":0},"pixels":{"x":0,"y":0,"width":570,)"), std::string::npos);
}

TEST(WindowStateText, ControlsNeedTheSystemMenu) {
    // Without WS_SYSMENU the list is empty even when the minimize and maximize bits are set, and
    // with it "close" is there on its own. The names keep the order close, minimize, maximize.
    const std::pair<LONG, const char*> cases[] = {
        {0, "[]"},
        {WS_MINIMIZEBOX | WS_MAXIMIZEBOX, "[]"},
        {WS_SYSMENU, R"(["close"])"},
        {WS_SYSMENU | WS_MAXIMIZEBOX, R"(["close","maximize"])"},
        {WS_OVERLAPPEDWINDOW, R"(["close","minimize","maximize"])"},
    };
    for (const auto& [style, text] : cases) EXPECT_EQ(window_controls_json(style), text) << std::hex << style;
}

TEST(PlainAnswers, BatteryIdleFrontmostAndTray) {
    struct Power {
        BYTE flag, percent, ac;
        DWORD life;
        const char* text;
    };
    // The third row pairs the no-battery bit with a believable 50 percent and 600 seconds: the bit
    // wins. A percent of 255 or a life of 0xFFFFFFFF means unknown and becomes null, while a real
    // 0 stays 0. Minutes are cut, not rounded: 3599 / 60 gives 59. An ac value of 255, also
    // unknown, counts as not plugged.
    const Power powers[] = {
        {255, 100, 1, 0xFFFFFFFF, "null"},   // status unknown
        {0x80, 255, 1, 0xFFFFFFFF, "null"},  // no system battery
        {0x80 | 0x08, 50, 1, 600, "null"},
        {0x08, 55, 1, 0xFFFFFFFF, R"({"percent":55,"charging":true,"plugged":true,"minutesRemaining":null})"},
        {0x01, 255, 0, 3599, R"({"percent":null,"charging":false,"plugged":false,"minutesRemaining":59})"},
        {0x00, 0, 255, 0, R"({"percent":0,"charging":false,"plugged":false,"minutesRemaining":0})"},
    };
    for (const Power& p : powers) {
        SYSTEM_POWER_STATUS status{};
        status.BatteryFlag = p.flag;
        status.BatteryLifePercent = p.percent;
        status.ACLineStatus = p.ac;
        status.BatteryLifeTime = p.life;
        // The flag is a BYTE, which would print as a character; int{} makes the failure message
        // show its number.
        EXPECT_EQ(battery_json(status), p.text) << int{p.flag};
    }

    // The first argument is the tick now, the second the tick of the last input. The subtraction
    // has to stay in unsigned 32 bits: 0xFFFFFF9C lies 100 ticks before the wrap, so 100 minus it
    // gives 200 ms and not a huge or negative number.
    EXPECT_EQ(idle_json(1500, 500), R"({"seconds":1.000})");
    EXPECT_EQ(idle_json(100, 0xFFFFFF9C), R"({"seconds":0.200})") << "the tick count wrapped";
    EXPECT_EQ(idle_json(7, 7), R"({"seconds":0.000})");
    EXPECT_EQ(idle_json(1234, 0), R"({"seconds":1.234})");

    // The folder is dropped first, at either kind of slash, and only then the name is cut. With
    // the steps swapped, "C:\dir.exe\prog" would be cut inside its folder.
    const std::pair<const char*, const char*> names[] = {
        {"C:\\Apps\\TOOL.EXE", "TOOL.EXE"},   // case-sensitive
        {"C:\\x\\x.exe.bak", "x"},            // cut before the last .exe
        {"C:\\x\\a.exe.b.exe", "a.exe.b"},
        {"/opt/wine/notepad.exe", "notepad"},
        {"C:\\dir.exe\\prog", "prog"},
        {"plain", "plain"},
    };
    for (const auto& [path, name] : names) EXPECT_EQ(process_name(path), name) << path;
    EXPECT_EQ(frontmost_json(42, std::string("C:\\w\\app.exe")), R"({"name":"app","bundleId":null,"pid":42})");
    EXPECT_EQ(frontmost_json(7, std::nullopt), R"({"name":null,"bundleId":null,"pid":7})");

    // The icon goes through the same mapping as a window: x is 1280 + (2400 - 1920) / 1.5 = 1600,
    // y is 1040 / 1.5 = 693.3, given as 693, and 48 by 36 becomes 32 by 24. With no screen the raw
    // pixels are given.
    const RECT icon{2400, 1040, 2448, 1076};
    EXPECT_EQ(traypos_json(icon, ScreenPlace{{1920, 0, 3840, 1080}, 1.5, 1280, 0, 1280, 720, 1}),
              R"({"x":1600,"y":693,"width":32,"height":24})");
    EXPECT_EQ(traypos_json(icon, std::nullopt), R"({"x":2400,"y":1040,"width":48,"height":36})");
}

TEST(PlainAnswers, MouseOnAScreenAndWithout) {
    MouseFacts f;
    f.cursor = {2070, 450};
    // In units this is 30 / 1.5 = 20 and -1 / 1.5 = -0.67, expected as -1; cutting toward zero
    // would give 0 and place a point above the client area on its edge.
    f.in_client = {30, -1};
    f.client = {0, 0, 300, 200};
    f.window_scale = 1.5;
    f.screen = ScreenPlace{{1920, 0, 3840, 1080}, 1.5, 1280, 0, 1280, 720, 1};
    EXPECT_EQ(mouse_json(f), R"({"x":1380,"y":300,"window":{"x":20,"y":-1,"inside":false},)"
                             R"("screen":{"id":1,"x":1280,"y":0,"width":1280,"height":720,"scale":1.50}})");
    f.in_client = {299, 0};
    // Losing the screen leaves the cursor in raw pixels, 2070 and 450, but the point in the window
    // is still divided by the window's scale: 299 / 1.5 = 199.3, given as 199. The pixel 299 is
    // the last one inside a client 300 wide.
    f.screen.reset();
    EXPECT_EQ(mouse_json(f), R"({"x":2070,"y":450,"window":{"x":199,"y":0,"inside":true},)"
                             R"("screen":{"id":0,"x":0,"y":0,"width":0,"height":0,"scale":1.00}})");
    f.in_client = {300, 0};
    EXPECT_NE(mouse_json(f).find(R"("inside":false)"), std::string::npos) << "the right edge is outside";
}

TEST(PlainAnswers, ItemQueryForms) {
    struct Case {
        const char* query;
        const char* item;
        std::optional<std::string> window;
    };
    // The '@' names a window only directly after "item"; after the colon it is part of the id, as
    // in "a@b:c". The id begins after the first colon, so later colons stay in it. No window
    // (nullopt) and an empty window name are kept apart.
    const Case cases[] = {
        {"item:x", "x", std::nullopt},    {"item:", "", std::nullopt},     {"item:a@b:c", "a@b:c", std::nullopt},
        {"item@w1:x", "x", "w1"},         {"item@w1", "", "w1"},           {"item@:x", "x", ""},
        {"item@w1:a:b", "a:b", "w1"},     {"item@", "", ""},
    };
    for (const Case& c : cases) {
        const ItemQuery q = parse_item_query(c.query);
        EXPECT_EQ(q.item_id, c.item) << c.query;
        EXPECT_EQ(q.window, c.window) << c.query;
    }
    EXPECT_EQ(item_json(std::nullopt), R"({"exists":false})");
    EXPECT_EQ(item_json(MenuItemState{"Sa\"ve", true, false}),
              R"({"exists":true,"label":"Sa\"ve","checked":true,"enabled":false})");
}

TEST_F(Queries, AnswersWithoutWindows) {
    // Names must match exactly, so a capital or a trailing space makes a query unknown and gives
    // null. An unknown item differs from a bare "item": the first is an answer with
    // "exists":false, the second is null.
    const std::pair<const char*, const char*> cases[] = {
        {"windows", "[]"}, {"win", "null"},     {"win:", "null"},   {"win:nosuch", "null"}, {"item", "null"},
        {"traypos", "null"}, {"nonsense", "null"}, {"WINDOWS", "null"}, {"windows ", "null"},
        {"item:x", R"({"exists":false})"},
    };
    for (const auto& [query, answer] : cases) EXPECT_EQ(state_query(query), answer) << query;
    // The values depend on the machine and the moment, so only the shape of these answers is
    // checked.
    EXPECT_TRUE(std::regex_match(state_query("clipboard:count"), std::regex(R"(\{"changeCount":\d+\})")));
    EXPECT_TRUE(std::regex_match(state_query("idle"), std::regex(R"(\{"seconds":\d+\.\d{3}\})")));
    EXPECT_EQ(state_query("fgscreen").find_first_not_of("0123456789"), std::string::npos);
}

TEST_F(Queries, MenuItemsByIdAndWindow) {
    HWND one = plain_window(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    HWND two = plain_window(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    window_registry["w1"] = new WindowRec{one};
    window_registry["w2"] = new WindowRec{two};
    // Both windows have an item "save"; the differing label, check mark and enabled state show
    // which of the two an answer came from.
    MenuItem two_save = command_item("save", "Save two");
    two_save.checked = two_save.disabled = true;
    HMENU menus[] = {CreatePopupMenu(), CreatePopupMenu(), CreatePopupMenu()};
    build_menu(menus[0], {command_item("save", "Save one")}, "menu", one);
    build_menu(menus[1], {two_save}, "menu", two);
    build_menu(menus[2], {command_item("quit", "Quit")}, "tray", nullptr);
    // Without a window the first "save" built is found, and an unknown window id counts as none
    // given. A known window limits the search to its own items, so "quit" is missing under w1
    // though it exists. "item@w1" has an empty id, which matches nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"item:save", R"({"exists":true,"label":"Save one","checked":false,"enabled":true})"},
        {"item@w2:save", R"({"exists":true,"label":"Save two","checked":true,"enabled":false})"},
        {"item@nosuch:save", R"({"exists":true,"label":"Save one","checked":false,"enabled":true})"},
        {"item@w1:quit", R"({"exists":false})"},   // tray commands have no window
        {"item:quit", R"({"exists":true,"label":"Quit","checked":false,"enabled":true})"},
        {"item@w1", R"({"exists":false})"},
    };
    for (const auto& [query, answer] : cases) EXPECT_EQ(state_query(query), answer) << query;
    for (HMENU m : menus) DestroyMenu(m);
    DestroyWindow(one);
    DestroyWindow(two);
}

TEST_F(Queries, ARegisteredWindowAndTheMainWindow) {
    HWND window = plain_window(WS_OVERLAPPEDWINDOW, 100, 50, 400, 300);
    ASSERT_TRUE(window);
    // Shown without being activated, so whether it has the focus depends on the desktop; the
    // expected text asks GetForegroundWindow instead of assuming it.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    window_registry["w1"] = new WindowRec{window};
    main_fullscreen = click_through = main_frameless = true;   // the main window's, not w1's
    RECT client{};
    // The borders' thickness varies with the system's look, so the client size is read here and
    // only the outer 400 by 300 is fixed. The text below also needs a first screen of 1280 by 1024
    // at scale 1.
    GetClientRect(window, &client);
    const std::string expected =
        R"({"x":100,"y":50,"width":)" + std::to_string(client.right) + R"(,"height":)" + std::to_string(client.bottom) +
        R"(,"outer":{"width":400,"height":300},"fullscreen":false,"minimized":false,"visible":true,"focused":)" +
        (GetForegroundWindow() == window ? "true" : "false") +
        R"(,"alwaysOnTop":false,"resizable":true,"clickThrough":false,"level":"normal","allSpaces":false,)"
        R"("chrome":{"frame":true,"windowControls":["close","minimize","maximize"],"transparent":false,)"
        R"("vibrancy":null,"squareCorners":false,"acceptsFirstMouse":true},)"
        R"("screen":{"width":1280,"height":1024,"scale":1.00},"screenId":0,"local":{"x":100,"y":50},)"
        R"("pixels":{"x":100,"y":50,"width":)" +
        std::to_string(client.right) + R"(,"height":)" + std::to_string(client.bottom) + "}}";
    EXPECT_EQ(state_query("win:w1"), expected);
    EXPECT_EQ(state_query("windows"), R"(["w1"])");

    // The same window as the main window: its own flags now count, and "" names it too.
    main_hwnd = host_hwnd = window;
    EXPECT_EQ(state_query("windows"), R"(["main","w1"])");
    const std::string as_main = state_query("win:");
    EXPECT_EQ(as_main, state_query("win"));
    for (const char* part : {R"("fullscreen":true)", R"("clickThrough":true)", R"("frame":false)"})
        EXPECT_NE(as_main.find(part), std::string::npos) << part;

    // The client's corner in screen coordinates lies past the border and the caption, so the
    // cursor is placed from there to give exactly 10,20 inside the window.
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    SetCursorPos(origin.x + 10, origin.y + 20);
    EXPECT_EQ(state_query("mouse:w1"), std::string(R"({"x":)") + std::to_string(origin.x + 10) + R"(,"y":)" +
                                           std::to_string(origin.y + 20) +
                                           R"(,"window":{"x":10,"y":20,"inside":true},)"
                                           R"("screen":{"id":0,"x":0,"y":0,"width":1280,"height":1024,"scale":1.00}})");
    EXPECT_EQ(state_query("mouse:nosuch"), state_query("mouse")) << "an unknown id measures against the host window";
    DestroyWindow(window);
}
