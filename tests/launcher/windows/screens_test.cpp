// The screen model over synthetic monitor lists (layouts no test machine has), and the real
// list of this machine: one 1280x1024 monitor at 96 dpi.
#include "launcher/windows/screens.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Checks how monitor rectangles in physical pixels become a layout in device-independent pixels,
// and how points, window positions and the JSON text are derived from it. Most tests build screens
// by hand, run the layout where positions matter and compare exact results; the last one reads the
// real monitors. A screen carries both coordinate sets, and its scale links them. Layout has to
// run before a screen's position is used, unless the test sets that position itself.
Screen monitor(RECT r, double scale, bool primary = false, const wchar_t* name = L"") {
    Screen s;
    s.monitor_rect = s.work_rect = r;
    s.scale = scale;
    s.primary = primary;
    s.device_name = name;
    return s;
}

// Gives a screen its layout position directly, for lookups that need no physical rectangle or
// scale.
Screen placed(int x, int y, int width, int height) {
    Screen s;
    s.x = x;
    s.y = y;
    s.width = width;
    s.height = height;
    return s;
}

// Takes the list by value because the layout writes into it. The text follows the list's order,
// not the order in which screens were placed.
std::string layout_of(ScreenList screens) {
    layout_screens(screens);
    std::string out;
    for (const Screen& s : screens)
        out += std::to_string(s.x) + "," + std::to_string(s.y) + " " + std::to_string(s.width) + "x" +
               std::to_string(s.height) + ";";
    return out;
}

}  // namespace

TEST(ScreenLayout, OriginNeighboursAndStrays) {
    const RECT a{0, 0, 1000, 800};           // scale 1
    const RECT b{1000, 0, 3000, 1600};       // scale 2, right of a
    struct Case {
        const char* what;
        ScreenList screens;
        const char* want;
    };
    // The origin screen keeps its own position over its own scale: b as origin lands at 1000 / 2 =
    // 500, and a, 1000 wide and touching its left side, at 500 - 1000 = -500. Placed neighbours
    // join edge to edge, while the offset along the shared edge is divided by the scale of the
    // screen already placed. A screen that shares no edge with a placed one falls back to its own
    // position over its own scale.
    const Case cases[] = {
        {"two primaries: the later is the origin", {monitor(a, 1, true), monitor(b, 2, true)},
         "-500,0 1000x800;500,0 1000x800;"},
        {"no primary: the first is the origin", {monitor(a, 1), monitor(b, 2)}, "0,0 1000x800;1000,0 1000x800;"},
        {"no primary, the other order", {monitor(b, 2), monitor(a, 1)}, "500,0 1000x800;-500,0 1000x800;"},
        {"none at all", {}, ""},
        // W = 1920: the 1.5 screen starts at x = W with its own width over 1.5; the one below it
        // takes its x offset over the 1.5 screen's scale.
        {"a 1.5 screen right of a 1.0 primary, one below it",
         {monitor({0, 0, 1920, 1080}, 1, true), monitor({1920, 0, 4800, 1620}, 1.5),
          monitor({2220, 1620, 3720, 2520}, 1.25)},
         "0,0 1920x1080;1920,0 1920x1080;2120,1080 1200x720;"},
        {"above, with the x offset over the neighbour's scale", {monitor(a, 1, true), monitor({200, -1200, 1800, 0}, 2)},
         "0,0 1000x800;200,-600 800x600;"},
        {"left, with the y offset over the neighbour's scale", {monitor(a, 1, true), monitor({-2000, 100, 0, 1100}, 2)},
         "0,0 1000x800;-1000,100 1000x500;"},
        {"corner contact only: its own position", {monitor(a, 1, true), monitor({1000, 800, 2000, 1600}, 2)},
         "0,0 1000x800;500,400 500x400;"},
        {"a gap: its own position", {monitor(a, 1, true), monitor({1100, 0, 2100, 800}, 2)},
         "0,0 1000x800;550,0 500x400;"},
        {"reached through a placed neighbour, breadth first",
         {monitor({2000, 0, 3000, 800}, 2), monitor(a, 1, true), monitor({1000, 0, 2000, 800}, 1)},
         "2000,0 500x400;0,0 1000x800;1000,0 1000x800;"},
    };
    // In the last case the first screen touches only the third, so it must wait until that one is
    // placed: 0 + 1000 + 1000 = 2000. Its own position over its scale would give 1000.
    for (const auto& c : cases) EXPECT_EQ(layout_of(c.screens), c.want) << c.what;
}

TEST(ScreenAt, EdgesGapsAndTies) {
    // The gap runs from x = 200 to 300. A screen holds its left and top edge but not its right and
    // bottom one; a point inside none goes to the nearest, and a tie to the earlier in the list.
    const ScreenList screens = {placed(0, 0, 100, 100), placed(100, 0, 100, 100), placed(300, 0, 100, 100)};
    struct Case {
        double x, y;
        int want;
    };
    const Case cases[] = {
        {50, 50, 0},   {0, 0, 0},      {100, 50, 1},   // the right edge belongs to the neighbour
        {199.5, 99.9, 1}, {250, 50, 1},   // a gap, equally far from both: the first
        {260, 50, 2},  {400, 50, 2},   // the right edge with no neighbour: still the nearest
        {-10, -10, 0}, {150, 100, 1},  // the bottom edge: nearest above
    };
    for (const auto& c : cases) {
        const Screen* s = screen_at(screens, c.x, c.y);
        ASSERT_TRUE(s) << c.x << "," << c.y;
        // The result points into the list that was passed in, so the difference is its index. The
        // assertion above guards this against null.
        EXPECT_EQ(s - screens.data(), c.want) << c.x << "," << c.y;
    }
    EXPECT_EQ(screen_at({}, 1, 1), nullptr);
}

TEST(ScreenPoints, PhysicalPointsHeldWithinRange) {
    Screen s = monitor({1920, 0, 4800, 1620}, 1.5);
    // Layout does not run here, so the position is set by hand. The point's offset from it is
    // scaled and added to the monitor's physical corner: 1920 + (1930 - 1920) * 1.5 = 1935.
    s.x = 1920;
    const POINT p = s.to_physical(1930, 10);
    EXPECT_EQ(p.x, 1935);
    EXPECT_EQ(p.y, 15);
    // Converting a double outside the range of int is undefined in C++, so the value is held at
    // the limits first.
    const POINT beyond = s.to_physical(1e12, -1e12);
    EXPECT_EQ(beyond.x, INT_MAX);
    EXPECT_EQ(beyond.y, INT_MIN);

    // Without any screen the point is merely rounded, at scale 1.
    const PhysicalPoint none = dip_to_physical(ScreenList{}, 10.4, -3.6);
    EXPECT_EQ(none.point.x, 10);
    EXPECT_EQ(none.point.y, -4);
    EXPECT_DOUBLE_EQ(none.scale, 1.0);
    const PhysicalPoint on = dip_to_physical(ScreenList{s}, 1930, 10);
    EXPECT_EQ(on.point.x, 1935);
    EXPECT_DOUBLE_EQ(on.scale, 1.5);

    // Halves round away from zero on both sides, and NaN gives 0.
    EXPECT_EQ(round_px(2.5), 3);
    EXPECT_EQ(round_px(-2.5), -3);
    EXPECT_EQ(round_px(5e9), INT_MAX);
    EXPECT_EQ(round_px(0.0 / 0.0), 0);
}

TEST(ScreenPlacement, CentringAndSettling) {
    const RECT work{100, 50, 1100, 850};   // 1000 x 800
    const RECT small = centered_in({0, 0, 401, 301}, work);
    // In the result, right and bottom hold the width and height, not edges. The free width is 1000
    // - 401 = 599, and half of it in whole pixels is 299, so left is 399.
    EXPECT_EQ(small.left, 100 + 599 / 2);
    EXPECT_EQ(small.top, 50 + 499 / 2);
    EXPECT_EQ(small.right, 401);
    EXPECT_EQ(small.bottom, 301);
    const RECT big = centered_in({-5, -5, 3000, 2000}, work);   // shrunk to the work area, at its corner
    EXPECT_EQ(big.left, 100);
    EXPECT_EQ(big.top, 50);
    EXPECT_EQ(big.right, 1000);
    EXPECT_EQ(big.bottom, 800);

    const RECT m{1920, 0, 3840, 1080};
    // A point is moved just far enough for the 400 x 300 window to fit in the monitor: at most
    // 3840 - 400 = 3440 across and 1080 - 300 = 780 down, and never before the left or top edge.
    const POINT inside = settle_point(m, {2000, 100}, 400, 300);
    EXPECT_EQ(inside.x, 2000);
    EXPECT_EQ(inside.y, 100);
    const POINT past = settle_point(m, {3700, 1000}, 400, 300);
    EXPECT_EQ(past.x, 3440);
    EXPECT_EQ(past.y, 780);
    const POINT before = settle_point(m, {0, -50}, 400, 300);
    EXPECT_EQ(before.x, 1920);
    EXPECT_EQ(before.y, 0);
}

TEST(ScreensJson, GoldenTexts) {
    Screen one = monitor({0, 0, 2880, 1800}, 1.5, true, L"\\\\.\\DISPLAY1");
    one.work_rect = {0, 0, 2880, 1740};
    Screen two = monitor({2880, 0, 4480, 1200}, 1.25, false, L"\\\\.\\DISPLAY2");
    // The work area starts 60 pixels in. In layout units that is 60 / 1.25 = 48, so "visible"
    // starts at 1920 + 48 = 1968; under "pixels" it stays 60, counted from the monitor's own
    // corner.
    two.work_rect = {2940, 0, 4480, 1200};
    Screen unread;   // its monitor information could not be read
    Screen three = monitor({0, -1050, 1400, 0}, 1.75, false, L"\\\\.\\DISPLAY3");
    ScreenList screens = {one, two, unread, three};
    layout_screens(screens);
    // Paths are matched by source name, not by order. The empty source name must not match the
    // unread screen, whose device name is empty too: its uid stays empty. An internal panel
    // without a name becomes "Built-in display", and a screen whose path has no texts uses its
    // device name for both uid and name.
    const std::vector<DisplayPath> paths = {
        {L"", L"\\\\?\\LOST", L"Lost", 0},   // a source request that failed
        {L"\\\\.\\DISPLAY2", L"\\\\?\\DISPLAY#INT#1", L"", 0x80000000u},
        {L"\\\\.\\DISPLAY2", L"\\\\?\\DISPLAY#MIRROR", L"Mirror", 10},   // mirrored: the first path wins
        {L"\\\\.\\DISPLAY1", L"\\\\?\\DISPLAY#ABC", L"DELL U2720Q", 10},
        {L"\\\\.\\DISPLAY3", L"", L"", 10},   // its target request failed
    };
    EXPECT_EQ(
        screens_json(screens, pair_display_paths(paths)),
        R"([{"id":0,"uid":"\\\\?\\DISPLAY#ABC","name":"DELL U2720Q","x":0,"y":0,"width":1920,"height":1200,)"
        R"("visible":{"x":0,"y":0,"width":1920,"height":1160},"scale":1.50,"primary":true,"internal":false,)"
        R"("pixels":{"width":2880,"height":1800,"visible":{"x":0,"y":0,"width":2880,"height":1740}}},)"
        R"({"id":1,"uid":"\\\\?\\DISPLAY#INT#1","name":"Built-in display","x":1920,"y":0,"width":1280,"height":960,)"
        R"("visible":{"x":1968,"y":0,"width":1232,"height":960},"scale":1.25,"primary":false,"internal":true,)"
        R"("pixels":{"width":1600,"height":1200,"visible":{"x":60,"y":0,"width":1540,"height":1200}}},)"
        R"({"id":2,"uid":"","name":"","x":0,"y":0,"width":0,"height":0,)"
        R"("visible":{"x":0,"y":0,"width":0,"height":0},"scale":1.00,"primary":false,"internal":false,)"
        R"("pixels":{"width":0,"height":0,"visible":{"x":0,"y":0,"width":0,"height":0}}},)"
        R"({"id":3,"uid":"\\\\.\\DISPLAY3","name":"\\\\.\\DISPLAY3","x":0,"y":-600,"width":800,"height":600,)"
        R"("visible":{"x":0,"y":-600,"width":800,"height":600},"scale":1.75,"primary":false,"internal":false,)"
        R"("pixels":{"width":1400,"height":1050,"visible":{"x":0,"y":0,"width":1400,"height":1050}}}])");
    EXPECT_EQ(screens_json({}, {}), "[]");
    // No text length is too long: the object stays whole.
    const std::wstring long_path(3000, L'p');
    const std::string long_json =
        screens_json({one}, pair_display_paths({{L"\\\\.\\DISPLAY1", long_path, L"Long", 10}}));
    EXPECT_NE(long_json.find(std::string(3000, 'p')), std::string::npos);
    // The last four characters close "visible", "pixels", the screen and the array, so nothing was
    // cut off after the long text.
    EXPECT_EQ(long_json.substr(long_json.size() - 4), "}}}]");
}

TEST(ScreensJson, InternalTechnologies) {
    // The values next to the internal ones, 10 and 12, are included to show that they are matched
    // singly and not as a range.
    for (uint32_t tech : {11u, 13u, 0x80000000u, 0u, 10u, 12u}) {
        const auto targets = pair_display_paths({{L"D", L"", L"", tech}});
        EXPECT_EQ(targets.at(L"D").internal, tech == 11 || tech == 13 || tech == 0x80000000u) << tech;
    }
}

TEST(ScreensSystem, ThisMachinesOneMonitor) {
    EXPECT_EQ(screens_json(),
              R"([{"id":0,"uid":"\\\\?\\DISPLAY#Default_Monitor#0000&0000#{E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}",)"
              R"("name":"Display1","x":0,"y":0,"width":1280,"height":1024,)"
              R"("visible":{"x":0,"y":0,"width":1280,"height":1024},"scale":1.00,"primary":true,"internal":false,)"
              R"("pixels":{"width":1280,"height":1024,"visible":{"x":0,"y":0,"width":1280,"height":1024}}}])");
    const ScreenList screens = list_screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].device_name, L"\\\\.\\DISPLAY1");
    // The point lies far outside the 1280 x 1024 monitor, and the nearest screen is still
    // returned, as a pointer into this same list.
    EXPECT_EQ(screen_from_point(screens, {5000, 5000}), &screens[0]);
    const PhysicalPoint p = dip_to_physical(100, 50);
    EXPECT_EQ(p.point.x, 100);
    EXPECT_EQ(p.point.y, 50);
}
