// Window operations: client-area sizing and style bits on real windows of this thread (framed
// and with a menu bar), and the verbs, their arguments, the rescue and the minimum size as plain
// functions.
#include "launcher/windows/window_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "launcher/core/app_state.h"
#include "launcher/windows/window_registry.h"

namespace {

// A real window whose class only has the default procedure, so sizes and styles react as the
// system makes them, with no handling of our own messages in between. The window lives as long as
// the object.
struct TestWindow {
    HWND window = nullptr;
    HMENU menu = nullptr;
    explicit TestWindow(DWORD style, bool with_menu = false) {
        WNDCLASSW cls{};
        cls.lpfnWndProc = DefWindowProcW;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = L"WindowOpsTest";
        // From the second window on, this fails because the class exists already. The result is
        // not checked, since the first registration serves them all.
        RegisterClassW(&cls);
        // A menu bar takes height from the client area, so a size calculated from the frame alone
        // would come out too small.
        if (with_menu) {
            menu = CreateMenu();
            AppendMenuW(menu, MF_STRING, 1, L"File");
        }
        window = CreateWindowExW(0, cls.lpszClassName, L"test", style, 40, 40, 300, 200, nullptr, menu,
                                 cls.hInstance, nullptr);
    }
    ~TestWindow() {
        if (window) DestroyWindow(window);   // takes the menu along
    }
    SIZE client() const {
        RECT r{};
        GetClientRect(window, &r);
        // A client rectangle starts at 0,0, whereas outer() is in screen coordinates. The two can
        // be compared by size but not by position.
        return SIZE{r.right - r.left, r.bottom - r.top};
    }
    RECT outer() const {
        RECT r{};
        GetWindowRect(window, &r);
        return r;
    }
};

}  // namespace

TEST(SetClientSize, GivesTheClientAreaExactlyThatSize) {
    struct Case { const char* what; DWORD style; bool menu; };
    const Case cases[] = {
        {"framed", WS_OVERLAPPEDWINDOW, false},
        {"with a menu bar", WS_OVERLAPPEDWINDOW, true},
        {"no frame", WS_POPUP, false},
    };
    for (const auto& c : cases) {
        TestWindow w(c.style, c.menu);
        ASSERT_TRUE(w.window) << c.what;
        // Shown without being activated, so the test does not take the focus.
        ShowWindow(w.window, SW_SHOWNA);
        const RECT before = w.outer();
        set_client_size(w.window, 517, 283);
        EXPECT_EQ(w.client().cx, 517) << c.what;
        EXPECT_EQ(w.client().cy, 283) << c.what;
        EXPECT_EQ(w.outer().left, before.left) << c.what << ": the window does not move";
        EXPECT_EQ(w.outer().top, before.top) << c.what;
    }
}

TEST(SetClientSize, OuterSizeOnlyWhenTheClientDiffers) {
    TestWindow w(WS_OVERLAPPEDWINDOW);
    ASSERT_TRUE(w.window);
    const SIZE client = w.client();
    const RECT outer = w.outer();
    SIZE size{};
    // False means the client area has the wanted size already and there is nothing to resize.
    EXPECT_FALSE(outer_size_for_client(w.window, client.cx, client.cy, &size));
    ASSERT_TRUE(outer_size_for_client(w.window, client.cx + 10, client.cy - 20, &size));
    // The frame keeps its thickness, so the outer size changes by just as much as the client size:
    // 10 wider and 20 lower.
    EXPECT_EQ(size.cx, outer.right - outer.left + 10);
    EXPECT_EQ(size.cy, outer.bottom - outer.top - 20);
    // Sizes beyond any screen neither wrap round nor go negative.
    ASSERT_TRUE(outer_size_for_client(w.window, INT32_MAX, -100000, &size));
    // The frame added to INT32_MAX would overflow 32 bits, so the width is held at the maximum.
    // The negative height is held at 0.
    EXPECT_EQ(size.cx, INT32_MAX);
    EXPECT_EQ(size.cy, 0);
    EXPECT_FALSE(outer_size_for_client(nullptr, 10, 10, &size)) << "no window: nothing to measure";
}

// ---- the verbs and their arguments, as plain functions

TEST(WinopVerbs, EveryRowExactOrPrefix) {
    using V = WinopVerb;
    struct Case {
        const char* op;
        V verb;
        const char* argument;
    };
    // Verbs without an argument must match to the end, so "hide " with a blank is none. Verbs with
    // an argument include the blank in their prefix, so "minsize" alone is none too. "show" is a
    // prefix without a blank, which is why "showing" matches and leaves "ing". "geom 1" is not in
    // this table, although winop_task does act on it.
    const Case cases[] = {
        {"hide", V::hide, ""},          {"hidewin", V::hide, ""},        {"hide ", V::none, ""},
        {"show", V::show, ""},          {"show 0", V::show, " 0"},       {"showing", V::show, "ing"},
        {"center", V::center, ""},      {"center ", V::none, ""},        {"minimize", V::minimize, ""},
        {"restore", V::restore, ""},    {"zoom", V::zoom, ""},           {"zoomx", V::none, ""},
        {"minsize 400x300", V::minsize, "400x300"}, {"minsize", V::none, ""},
        {"zoomfactor 1.5", V::zoomfactor, "1.5"},  {"fullscreen", V::fullscreen_toggle, ""},
        {"fullscreen 0", V::fullscreen, "0"},      {"fullscreenx", V::none, ""},
        {"ontop 1", V::ontop, "1"},     {"resizable 0", V::resizable, "0"},
        {"clickthrough 1", V::clickthrough, "1"},  {"level floating", V::level, "floating"},
        {"pos 10 20", V::pos, "10 20"}, {"spos 1 2 3 px", V::spos, "1 2 3 px"},
        {"pxsize 640 480", V::pxsize, "640 480"},  {"fsscreen 1", V::fsscreen, "1"},
        {"onscreen", V::onscreen, ""},  {"onscreen ", V::none, ""},      {"rescue 0", V::rescue, "0"},
        {"rescue", V::none, ""},        {"hideonclose 1", V::hideonclose, "1"},
        {"presence 1", V::presence, "1"}, {"geom 1", V::none, ""},       {"", V::none, ""},
        {"HIDE", V::none, ""},          {"move 1 2", V::none, ""},
    };
    for (const auto& c : cases) {
        const WinopMatch m = match_winop(c.op);
        EXPECT_EQ(m.verb, c.verb) << '"' << c.op << '"';
        // Without a match the argument has no meaning, so it is compared only when a verb was
        // found.
        if (c.verb != V::none) EXPECT_EQ(m.argument, c.argument) << '"' << c.op << '"';
    }
}

TEST(WinopArguments, ScreenPositionsAndNumbers) {
    // The second screen starts at x = 1920 and has its own scale, so a mistake in either the
    // offset or the scale changes the result.
    Screen s0, s1;
    s0.monitor_rect = {0, 0, 1920, 1080};
    s1.monitor_rect = {1920, 0, 4800, 1620};
    s1.scale = 1.5;
    const ScreenList screens = {s0, s1};
    // Reading the text and finding the screen are separate steps: "2 1 1" is well formed and
    // parses, but no screen 2 exists, so it gives no point.
    struct Case {
        const char* argument;
        bool parses, on_screen;
        LONG x, y;
    };
    // Offsets count from the corner of the named screen: "1 10 10" gives 1920 + 10 * 1.5 = 1935
    // and 0 + 15 = 15, while "px" leaves out the scale and gives 1930 and 10. Fractions are
    // rounded, 7.4 to 7.
    const Case cases[] = {
        {"1 10 10 px", true, true, 1930, 10},
        {"1 10 10", true, true, 1935, 15},     // device-independent: times the screen's scale
        {"1 10 10 pt", true, true, 1935, 15},
        {"0 -5 7.4", true, true, -5, 7},
        {"2 1 1", true, false, 0, 0},          // no screen 2
        {"-1 1 1", true, false, 0, 0},
        {"1 1e12 -1e12 px", true, true, INT32_MAX, INT32_MIN},   // held in range, not wrapped
        {"1 10", false, false, 0, 0},
        {"1 x 2", false, false, 0, 0},
        {"1 nan 2", false, false, 0, 0},
        {"", false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SposArgs args;
        ASSERT_EQ(parse_spos(c.argument, &args), c.parses) << c.argument;
        if (!c.parses) continue;
        POINT p{};
        ASSERT_EQ(spos_point(screens, args, &p), c.on_screen) << c.argument;
        if (!c.on_screen) continue;
        EXPECT_EQ(p.x, c.x) << c.argument;
        EXPECT_EQ(p.y, c.y) << c.argument;
    }
    int n = -1;
    EXPECT_TRUE(parse_screen_number("7", &n));
    EXPECT_EQ(n, 7);
    // Only digits are accepted, with no sign or blank anywhere. The last entry is made of digits
    // but is too large for an int.
    for (const char* bad : {"x", "", "-1", "1 ", " 1", "1x", "12345678901"})
        EXPECT_FALSE(parse_screen_number(bad, &n)) << '"' << bad << '"';
}

TEST(WinopArguments, PosChoosesTheScreenOverlappedMost) {
    auto at = [](int x, int width) {
        Screen s;
        s.x = x;
        s.width = width;
        s.height = 800;
        return s;
    };
    // The first two screens touch at 1000. The gap from 2000 to 2200 lets a window start on no
    // screen at all.
    const ScreenList screens = {at(0, 1000), at(1000, 1000), at(2200, 1000)};
    struct Case {
        double x, y;
        int want;
    };
    // The window is 400 by 300 in each case. At x = 2050 it ends at 2450, so 250 of its width lie
    // on the third screen although its corner is in the gap. At y = 900 it is below the screens,
    // which are 800 high, so the distance from its corner decides.
    const Case cases[] = {
        {900, 100, 1},    // 100 on the first, 300 on the second
        {800, 100, 0},    // 200 on each: the first
        {2050, 100, 2},   // in the gap: the screen it overlaps
        {1500, 900, 1},   // below everything: the screen nearest the point
    };
    for (const auto& c : cases) {
        const Screen* s = pos_screen(screens, c.x, c.y, 400, 300);
        ASSERT_TRUE(s) << c.x;
        // The result points into the list that was passed in, so the subtraction gives the index.
        // It also means the pointer is good only as long as the list is.
        EXPECT_EQ(s - screens.data(), c.want) << c.x << "," << c.y;
    }
    EXPECT_EQ(pos_screen({}, 0, 0, 10, 10), nullptr);
}

TEST(WindowRescue, TwentyPixelsAreTooFewTwentyFourEnough) {
    const RECT work{0, 0, 1280, 1024};
    struct Case {
        const char* what;
        RECT window;
        bool on_own;
        bool moves;
        LONG x, y;
    };
    // A rescued window is moved just far enough to lie inside the work area: 1280 - 400 = 880
    // across and 1024 - 300 = 724 down, and a direction that fits already is kept. Both directions
    // need 24 visible pixels, so 24 by 20 still moves. A window 1600 wide can't fit into 1280, so
    // its left edge goes to 0.
    const Case cases[] = {
        {"20 px wide on the right", {1260, 100, 1660, 400}, true, true, 880, 100},
        {"24 px both ways at the corner", {1256, 1000, 1656, 1300}, true, false, 0, 0},
        {"20 px high at the bottom", {100, 1004, 500, 1304}, true, true, 100, 724},
        {"24 px wide, 20 high", {-376, -280, 24, 20}, true, true, 0, 0},
        {"off every monitor", {3000, 3000, 3400, 3300}, false, true, 880, 724},
        {"wider than the work area", {-100, 0, 1500, 300}, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        POINT to{};
        // The second argument is the work area of the window's own monitor, or null if it has
        // none. With null there is nothing to measure visibility against, and the window is placed
        // in the fallback area given as the third.
        EXPECT_EQ(rescue_position(c.window, c.on_own ? &work : nullptr, work, &to), c.moves) << c.what;
        if (!c.moves) continue;
        EXPECT_EQ(to.x, c.x) << c.what;
        EXPECT_EQ(to.y, c.y) << c.what;
    }
}

TEST(FullscreenStyle, CaptionAndThickFrameGoPopupComes) {
    // The style goes in as 0x10CF0000. Taking out WS_CAPTION (0x00C00000) and WS_THICKFRAME
    // (0x00040000) leaves 0x100B0000, and WS_POPUP (0x80000000) makes it 0x900B0000. Other bits,
    // such as WS_VISIBLE, stay.
    EXPECT_EQ(static_cast<DWORD>(fullscreen_style(WS_OVERLAPPEDWINDOW | WS_VISIBLE)), 0x900B0000u);
    EXPECT_EQ(static_cast<DWORD>(fullscreen_style(static_cast<LONG>(0xFFFFFFFF))), 0xFF3BFFFFu);
    EXPECT_EQ(static_cast<DWORD>(fullscreen_style(0)), static_cast<DWORD>(WS_POPUP));
}

TEST(MinTrackSize, DipsTimesTheScaleUnlessOurOwnResize) {
    TestWindow w(WS_OVERLAPPEDWINDOW);
    ASSERT_TRUE(w.window);
    // The expected values are built from the window's real scale, so the test does not depend on
    // the display settings of the machine.
    const double s = window_scale(w.window);
    struct Case {
        int width, height;
        bool ours;
        LONG x, y;
    };
    // Width and height are judged separately: a value of 0 or less means no minimum in that
    // direction and leaves what the system had put there.
    const Case cases[] = {
        {400, 300, false, round_px(400 * s), round_px(300 * s)},
        {0, 300, false, 7, round_px(300 * s)},
        {400, -1, false, round_px(400 * s), 9},
        {0, 0, false, 7, 9},
        {-5, -5, false, 7, 9},
        {400, 300, true, 7, 9},
        {INT32_MAX, 1, false, INT32_MAX, round_px(s)},
    };
    for (const auto& c : cases) {
        MINMAXINFO info{};
        // Two different starting values show whether a member was left alone, and also whether the
        // two were swapped.
        info.ptMinTrackSize = {7, 9};
        programmatic_resize = c.ours;
        apply_min_track_size(w.window, &info, c.width, c.height);
        EXPECT_EQ(info.ptMinTrackSize.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(info.ptMinTrackSize.y, c.y) << c.width << "x" << c.height;
    }
    reset_window_ops();
}

TEST(SetStyleBits, KeepsTheClientSize) {
    TestWindow w(WS_OVERLAPPEDWINDOW);
    ASSERT_TRUE(w.window);
    ShowWindow(w.window, SW_SHOWNA);
    const SIZE before = w.client();
    // Without WS_THICKFRAME the frame can have another thickness, so the same outer size would
    // change the client area. The outer size has to follow the style for the page to keep its
    // room.
    set_style_bits(w.window, WS_THICKFRAME | WS_MAXIMIZEBOX, false);
    EXPECT_FALSE(GetWindowLongW(w.window, GWL_STYLE) & WS_THICKFRAME);
    EXPECT_EQ(w.client().cx, before.cx);
    EXPECT_EQ(w.client().cy, before.cy);
    set_style_bits(w.window, WS_THICKFRAME | WS_MAXIMIZEBOX, true);
    EXPECT_TRUE(GetWindowLongW(w.window, GWL_STYLE) & WS_MAXIMIZEBOX);
    EXPECT_EQ(w.client().cx, before.cx);
    EXPECT_EQ(w.client().cy, before.cy);
}

// ---- the tasks on plain windows registered as secondary windows

namespace {

// Registers a visible window as "w1" and runs the tasks directly on this thread. TearDown comes
// before the members are destroyed, so the registry is emptied while the window still exists.
struct Registered : ::testing::Test {
    TestWindow w{WS_OVERLAPPEDWINDOW};
    void SetUp() override {
        ASSERT_TRUE(w.window);
        window_registry["w1"] = new WindowRec{w.window};
        ShowWindow(w.window, SW_SHOWNA);
    }
    void TearDown() override {
        reset_window_registry();
        reset_window_ops();
        reset_app_state();
    }
    static void winop(const std::string& window, const std::string& op) {
        TextPair record{window, op};
        winop_task(nullptr, record);
    }
};

bool same_rect(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != 0; }

}  // namespace

TEST_F(Registered, FullscreenTogglesMaximized) {
    // For a secondary window, fullscreen means maximized. Each call flips the state, and the flag
    // of the main window stays untouched.
    winop("w1", "fullscreen");
    EXPECT_TRUE(IsZoomed(w.window));
    winop("w1", "fullscreen");
    EXPECT_FALSE(IsZoomed(w.window));
    winop("w1", "fullscreen 0");   // the argument is not read
    EXPECT_TRUE(IsZoomed(w.window));
    EXPECT_FALSE(main_fullscreen);
}

TEST_F(Registered, MainWindowOnlyVerbsAndMalformedArgumentsDoNothing) {
    const LONG ex = GetWindowLongW(w.window, GWL_EXSTYLE);
    const RECT before = w.outer();
    // The list mixes verbs that a secondary window does not take with arguments that are missing,
    // zero, not a number or name a screen that is not there. They run in one go, and the state is
    // compared once at the end.
    for (const char* op : {"clickthrough 1", "hideonclose 1", "presence 1", "pos 10", "minsize 400", "pxsize 0 10",
                           "pxsize 10", "fsscreen 7", "fsscreen x", "fsscreen -1", "zoomfactor 0", "spos 9 1 1",
                           "level", "move 1 2"})
        winop("w1", op);
    EXPECT_EQ(GetWindowLongW(w.window, GWL_EXSTYLE), ex);
    EXPECT_FALSE(click_through);
    EXPECT_FALSE(hide_on_close);
    EXPECT_FALSE(IsZoomed(w.window));
    EXPECT_TRUE(same_rect(w.outer(), before));
    EXPECT_EQ(find_window("w1")->min_width, 0);
    winop("nosuch", "hide");   // an unknown window
    EXPECT_TRUE(IsWindowVisible(w.window));
}

TEST_F(Registered, PlaceSizeAndMinimum) {
    winop("w1", "pos 100 50");   // one screen at 96 dpi: device-independent are physical pixels
    EXPECT_EQ(w.outer().left, 100);
    EXPECT_EQ(w.outer().top, 50);
    winop("w1", "spos 0 30 40 px");
    EXPECT_EQ(w.outer().left, 30);
    EXPECT_EQ(w.outer().top, 40);
    // "pxsize" sets the client area in physical pixels, whereas the size request further down is
    // in device-independent units and is multiplied by the window's scale.
    winop("w1", "pxsize 333 222");
    EXPECT_EQ(w.client().cx, 333);
    EXPECT_EQ(w.client().cy, 222);
    winop("w1", "minsize 400x300");
    EXPECT_EQ(find_window("w1")->min_width, 400);
    EXPECT_EQ(find_window("w1")->min_height, 300);
    // The minimum belongs to the record of the named window, so the one for the main window must
    // not change.
    EXPECT_EQ(main_min_size.width, 0);
    SizeRequest size{250, 150, "w1"};
    window_size_task(nullptr, size);
    EXPECT_EQ(w.client().cx, round_px(250 * window_scale(w.window)));
    // While this flag is set, the minimum size is not applied. Had the task left it on, later
    // resizing by the user would ignore the minimum.
    EXPECT_FALSE(programmatic_resize);
    winop("w1", "fsscreen 0");   // centred on screen 0, then maximized
    EXPECT_TRUE(IsZoomed(w.window));
}

TEST_F(Registered, TitleAndClose) {
    TextPair title{"w1", "Zweites Fenster \xE2\x9C\x93"};
    window_title_task(nullptr, title);
    wchar_t text[64] = {};
    GetWindowTextW(w.window, text, 64);
    // The title arrives as UTF-8 and has to be converted: the three bytes E2 9C 93 become the one
    // character U+2713.
    EXPECT_STREQ(text, L"Zweites Fenster \u2713");
    // The registered window also plays the main window here, so a close that got through would
    // leave a WM_CLOSE in the queue of this very window.
    main_hwnd = w.window;   // the main window is never closed this way
    TextArg main_name{"main"};
    close_window_task(nullptr, main_name);
    main_hwnd = nullptr;
    MSG msg{};
    EXPECT_FALSE(PeekMessageW(&msg, w.window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
    TextArg name{"w1"};
    close_window_task(nullptr, name);
    // The close is posted, not sent, so it waits in the queue and the window still exists. Nothing
    // dispatches it here, and PM_REMOVE takes it out.
    EXPECT_TRUE(PeekMessageW(&msg, w.window, WM_CLOSE, WM_CLOSE, PM_REMOVE));
}

TEST_F(Registered, HeadlessHideAndShowOnlyWhatItHid) {
    TestWindow other(WS_OVERLAPPEDWINDOW);
    window_registry["w2"] = new WindowRec{other.window};   // hidden on purpose: not shown again
    // No main window exists in this test, so "main" stands for all of the program's windows: the
    // visible ones are hidden and remembered in hidden_by_host.
    winop("main", "hide");
    EXPECT_FALSE(IsWindowVisible(w.window));
    // An empty name works like "main". Showing brings back the remembered windows only and then
    // forgets them.
    winop("", "show 0");
    EXPECT_TRUE(IsWindowVisible(w.window));
    EXPECT_FALSE(IsWindowVisible(other.window));
    EXPECT_TRUE(hidden_by_host.empty());

    // Closed and opened again under the same id, hidden on purpose: the next "show" leaves it.
    winop("main", "hide");
    TestWindow again(WS_OVERLAPPEDWINDOW);
    // The id stays the same while the handle changes. What was hidden must therefore be remembered
    // by window and not by id alone, or "show" would reveal the new window.
    window_registry["w1"]->window = again.window;
    winop("main", "show");
    EXPECT_FALSE(IsWindowVisible(again.window));
    EXPECT_FALSE(IsWindowVisible(w.window));
    winop("main", "rescue 0");
    EXPECT_FALSE(rescue_enabled);
}

TEST(NativeDrag, OnlyWithTheButtonDownAndAFrameToResize) {
    // These are static because the window procedure is a lambda without captures; only such a
    // lambda converts to the plain function pointer that the class needs.
    static std::vector<WPARAM> hits;
    static bool active_inside = false;
    WNDCLASSW cls{};
    cls.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
        if (message != WM_NCLBUTTONDOWN) return DefWindowProcW(window, message, wparam, lparam);
        hits.push_back(wparam);   // no system loop: it would wait for a real mouse
        // Records the flag while the message is being handled, to show that it is set for the
        // length of the drag and not just around it.
        active_inside = native_drag_active;
        return 0;
    };
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"NativeDragTest";
    RegisterClassW(&cls);
    HWND framed = CreateWindowExW(0, cls.lpszClassName, L"f", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                                  cls.hInstance, nullptr);
    HWND fixed = CreateWindowExW(0, cls.lpszClassName, L"x", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr,
                                 cls.hInstance, nullptr);
    window_registry["framed"] = new WindowRec{framed};
    window_registry["fixed"] = new WindowRec{fixed};
    static bool button = false;
    // Replaces the query for the real mouse button, so the test decides whether it is down.
    left_button_down = [] { return button; };
    auto drag = [](const char* window, int32_t hit) {
        NativeDragRequest request{window, hit};
        native_drag_task(nullptr, request);
    };
    drag("framed", 2);   // the button is up
    button = true;
    drag("framed", 2);
    drag("framed", 17);
    drag("fixed", 11);   // no thick frame to resize
    drag("fixed", 2);
    drag("nosuch", 2);
    // With the flag set already, a second request must not start another loop inside the first. It
    // is cleared by hand afterwards, since the refused request leaves it alone.
    native_drag_active = true;   // a loop runs already
    drag("framed", 2);
    native_drag_active = false;
    // Of the seven requests, only the second, third and fifth reach a window. Hit 2 works on the
    // window without a thick frame, but 11 does not.
    EXPECT_EQ(hits, (std::vector<WPARAM>{2, 17, 2}));
    EXPECT_TRUE(active_inside);
    EXPECT_FALSE(native_drag_active);
    DestroyWindow(framed);
    DestroyWindow(fixed);
    reset_window_registry();
    reset_window_ops();
}
